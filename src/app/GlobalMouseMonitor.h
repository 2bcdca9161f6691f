// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Left mouse presses and releases anywhere on the X11 screen: XInput2 raw button events of the
// root window, read on a private X connection. The X11 headers stay inside the .cpp.
#include <QObject>
#include <memory>

namespace lumi {

class GlobalMouseMonitor : public QObject {
    Q_OBJECT
public:
    explicit GlobalMouseMonitor(QObject* parent = nullptr);
    ~GlobalMouseMonitor() override;
    // Opens the connection and selects the events; false (with a console line) when there is
    // no X display or no XInput 2 on it. Nothing is watched then.
    bool start();
    bool isRunning() const;

signals:
    void leftMouseDown();
    void leftMouseUp();

private:
    void readEvents();
    struct Private;
    std::unique_ptr<Private> d;
};

// Left mouse presses and releases of this program's own windows; never swallows an event.
class LocalMouseMonitor : public QObject {
    Q_OBJECT
public:
    explicit LocalMouseMonitor(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void leftMouseDown();
    void leftMouseUp();
};

} // namespace lumi
