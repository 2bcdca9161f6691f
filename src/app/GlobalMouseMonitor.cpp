// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GlobalMouseMonitor.h"
#include "app/AppLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWindow>

// X11 last: its macros (None, Bool, Status, ...) clash with Qt names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace lumi {

struct GlobalMouseMonitor::Private {
    Display* display = nullptr;
    int xiOpcode = 0;
    QSocketNotifier* notifier = nullptr;
};

GlobalMouseMonitor::GlobalMouseMonitor(QObject* parent) : QObject(parent), d(std::make_unique<Private>()) {}

GlobalMouseMonitor::~GlobalMouseMonitor() {
    delete d->notifier;
    if (d->display) XCloseDisplay(d->display);
}

bool GlobalMouseMonitor::isRunning() const {
    return d->display != nullptr;
}

bool GlobalMouseMonitor::start() {
    if (d->display) return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qCInfo(lcApp).noquote() << "no X display; the screen-word capture sees this program's clicks only";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        qCInfo(lcApp).noquote()
            << "cannot open the X display; the screen-word capture sees this program's clicks only";
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &d->xiOpcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        qCInfo(lcApp).noquote() << "the X server has no XInput 2";
        XCloseDisplay(display);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
    d->display = display;
    d->notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    connect(d->notifier, &QSocketNotifier::activated, this, &GlobalMouseMonitor::readEvents);
    readEvents();
    return true;
}

void GlobalMouseMonitor::readEvents() {
    if (!d->display) return;
    while (XPending(d->display) > 0) {
        XEvent ev;
        XNextEvent(d->display, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != d->xiOpcode) continue;
        if (!XGetEventData(d->display, cookie)) continue;
        const int type = cookie->evtype;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const bool left = raw && raw->detail == 1;
        XFreeEventData(d->display, cookie);
        if (!left) continue;
        if (type == XI_RawButtonPress)
            emit leftMouseDown();
        else if (type == XI_RawButtonRelease)
            emit leftMouseUp();
    }
}

// ---- local ----

LocalMouseMonitor::LocalMouseMonitor(QObject* parent) : QObject(parent) {}

bool LocalMouseMonitor::eventFilter(QObject* watched, QEvent* event) {
    // Each press reaches its window once; the widgets it is then passed to are not counted.
    if (qobject_cast<QWindow*>(watched)) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                if (event->type() == QEvent::MouseButtonPress)
                    emit leftMouseDown();
                else
                    emit leftMouseUp();
            }
        }
    }
    return false;
}

} // namespace lumi
