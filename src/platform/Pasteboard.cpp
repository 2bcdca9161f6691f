// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace lumi::platform {

// Moves plain text to and from the desktop clipboard through Qt; without an application object a
// write does nothing and a read gives a null string.
void Pasteboard::setString(const QString& text) {
    if (!QGuiApplication::instance()) return;
    auto* data = new QMimeData();
    data->setText(text);
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

QString Pasteboard::string() {
    if (!QGuiApplication::instance()) return {};
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

QString Pasteboard::selectionString() {
    if (!QGuiApplication::instance()) return {};
    auto* cb = QGuiApplication::clipboard();
    return cb->supportsSelection() ? cb->text(QClipboard::Selection) : QString();
}

} // namespace lumi::platform
