// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences of the window frames: the main window and the floating panel.
#include "tools/Settings.h"
#include "tools/SettingsState.h"

#include "platform/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>

namespace lumi {

using namespace settings_detail;

// ---- window frames ----

static QByteArray archiveRect(const QRectF& r) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Pins the stream format, so that stored bytes stay readable when the program runs with
    // another Qt version. The reader must set the same one.
    out.setVersion(QDataStream::Qt_6_0);
    // The tag and the four numbers must be read back in this order by getWindowSize.
    out << QByteArray("rect") << r.x() << r.y() << r.width() << r.height();
    return data;
}

void Settings::setWindowSizeWithSize(const QRectF& frame) {
    defaults().setBytes(kWindowSize, archiveRect(frame));
}
void Settings::setExWindowSizeWithSize(const QRectF& frame) {
    defaults().setBytes(kExWindowSize, archiveRect(frame));
}

std::optional<QRectF> Settings::getWindowSize() {
    const auto data = defaults().bytes(kWindowSize);
    if (!data) return std::nullopt;
    QDataStream in(*data);
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray tag;
    double x = 0, y = 0, w = 0, h = 0;
    in >> tag >> x >> y >> w >> h;
    // Checking once after all the reads is enough, because the stream keeps its first error:
    // truncated data fails on the status and foreign data on the tag.
    if (in.status() != QDataStream::Ok || tag != "rect") return std::nullopt;
    return QRectF(x, y, w, h);
}

} // namespace lumi
