// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/GlobalMouseMonitor.h"
#include "app/AppLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <map>

// X11 last: its macros (None, Bool, Status, ...) clash with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

namespace lumi {

struct GlobalMouseMonitor::Private {
    Display* display = nullptr;
    int xiOpcode = 0;
    QSocketNotifier* notifier = nullptr;
    // The server's 32-bit millisecond time, unwrapped.
    quint32 lastTime = 0;
    qint64 wraps = 0;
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
    // 2.1 and later deliver raw events also while another program holds a grab (every press
    // starts one), so the release after a press is seen too.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &d->xiOpcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        qCInfo(lcApp).noquote() << "the X server has no XInput 2; the screen-word capture is off";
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
    XSync(display, False); // every press from here on is seen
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
        const auto time = raw ? quint32(raw->time) : d->lastTime;
        XFreeEventData(d->display, cookie);
        if (!left) continue;
        if (time < d->lastTime && d->lastTime - time > 0x80000000u) d->wraps += qint64(1) << 32;
        d->lastTime = time;
        const qint64 serverTime = d->wraps + time;
        if (type == XI_RawButtonPress)
            emit leftMouseDown(serverTime);
        else if (type == XI_RawButtonRelease)
            emit leftMouseUp(serverTime);
    }
}

// ---- the PRIMARY selection ----

// Each request asks for the answer on a window of its own, so that an answer that comes too late
// (for a read that gave up, or an attempt that was retried) is never taken for a later one.
struct PrimarySelectionReader::Private {
    Display* display = nullptr;
    Window window = 0; // watches the owner changes
    Atom utf8 = 0;
    Atom incr = 0;
    Atom property = 0;
    int fixesEventBase = -1;
    quint64 ownerChanges = 0;
    std::optional<quint32> lastOwnerChange; // server time of the latest change seen
    QSocketNotifier* notifier = nullptr;
    // The read waiting for its answer.
    std::function<void(std::optional<Selection>)> done;
    quint64 number = 0;
    int timeoutMs = 0;
    int attempts = 0;   // requests after a missed wait
    int reRequests = 0; // requests after the owner changed under an answer
    // Requestor windows whose answer is still to come: the read they belong to and when they
    // were made; answers of older reads are dropped.
    struct Request {
        quint64 read = 0;
        Atom target = 0;
        quint64 ownerChangesAtRequest = 0;
        std::optional<quint32> ownerChangeAtRequest;
        QElapsedTimer age;
    };
    std::map<Window, Request> requests;
};

PrimarySelectionReader::PrimarySelectionReader(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {}

PrimarySelectionReader::~PrimarySelectionReader() {
    delete d->notifier;
    if (d->display) {
        for (const auto& [w, request] : d->requests)
            XDestroyWindow(d->display, w);
        XDestroyWindow(d->display, d->window);
        XCloseDisplay(d->display);
    }
}

bool PrimarySelectionReader::isRunning() const {
    return d->display != nullptr;
}

bool PrimarySelectionReader::start() {
    if (d->display) return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        qCInfo(lcApp).noquote() << "cannot open the X display; the selected text cannot be read";
        return false;
    }
    d->display = display;
    d->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    d->utf8 = XInternAtom(display, "UTF8_STRING", False);
    d->incr = XInternAtom(display, "INCR", False);
    d->property = XInternAtom(display, "LUMIVOCARE_SELECTION", False);
    int errorBase = 0;
    if (XFixesQueryExtension(display, &d->fixesEventBase, &errorBase)) {
        XFixesSelectSelectionInput(display, d->window, XA_PRIMARY,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        d->fixesEventBase = -1;
        qCInfo(lcApp).noquote() << "the X server has no XFixes; a new selection is told from the old one "
                                   "by its text only";
    }
    // A round trip: from here on every change of owner is reported.
    XSync(display, False);
    d->notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    connect(d->notifier, &QSocketNotifier::activated, this, &PrimarySelectionReader::readEvents);
    readEvents();
    return true;
}

void PrimarySelectionReader::read(int timeoutMs, std::function<void(std::optional<Selection>)> done) {
    finish(std::nullopt); // an older read that is still waiting
    if (!d->display) {
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
        return;
    }
    readEvents(); // owner changes that came before this read
    if (XGetSelectionOwner(d->display, XA_PRIMARY) == 0) {
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
        return;
    }
    d->done = std::move(done);
    d->timeoutMs = timeoutMs;
    d->attempts = 0;
    d->reRequests = 0;
    request(d->utf8);
}

void PrimarySelectionReader::request(unsigned long target) {
    // Requestor windows whose answer never came are let go after a while.
    for (auto it = d->requests.begin(); it != d->requests.end();) {
        if (it->second.age.elapsed() > kForgetRequestMs) {
            XDestroyWindow(d->display, it->first);
            it = d->requests.erase(it);
        } else {
            ++it;
        }
    }
    const Window w = XCreateSimpleWindow(d->display, DefaultRootWindow(d->display), 0, 0, 1, 1, 0, 0, 0);
    Private::Request& r = d->requests[w];
    r.read = d->number;
    r.target = target;
    r.ownerChangesAtRequest = d->ownerChanges;
    r.ownerChangeAtRequest = d->lastOwnerChange;
    r.age.start();
    XConvertSelection(d->display, XA_PRIMARY, target, d->property, w, CurrentTime);
    XFlush(d->display);
    const quint64 number = d->number;
    const int attempt = d->attempts;
    const int reRequest = d->reRequests;
    QTimer::singleShot(d->timeoutMs, this, [this, number, attempt, reRequest] {
        if (number != d->number || !d->done || attempt != d->attempts || reRequest != d->reRequests) return;
        // A busy program may have read nothing for a while: an answer may be waiting unread.
        readEvents();
        if (number != d->number || !d->done) return;
        if (d->attempts < kRetries) {
            ++d->attempts;
            qCInfo(lcApp).noquote()
                << "the program holding the selection did not answer in time; asking again";
            request(d->utf8);
            return;
        }
        qCInfo(lcApp).noquote() << "the program holding the selection did not answer in time; no word caught";
        finish(std::nullopt);
    });
}

void PrimarySelectionReader::finish(std::optional<Selection> selection) {
    if (!d->done) return;
    auto done = std::move(d->done);
    d->done = nullptr;
    ++d->number;
    done(std::move(selection));
}

void PrimarySelectionReader::readEvents() {
    if (!d->display) return;
    while (XPending(d->display) > 0) {
        XEvent ev;
        XNextEvent(d->display, &ev);
        if (d->fixesEventBase >= 0 && ev.type == d->fixesEventBase + XFixesSelectionNotify) {
            ++d->ownerChanges;
            d->lastOwnerChange = quint32(reinterpret_cast<XFixesSelectionNotifyEvent*>(&ev)->timestamp);
            emit ownerChanged();
            continue;
        }
        if (ev.type != SelectionNotify) continue;
        const Window w = ev.xselection.requestor;
        const auto found = d->requests.find(w);
        if (found == d->requests.end()) continue;
        const Private::Request r = found->second;
        d->requests.erase(found);
        const bool current = d->done && r.read == d->number;
        if (!current) { // the answer to a read that gave up or was replaced
            XDestroyWindow(d->display, w);
            continue;
        }
        if (ev.xselection.property == 0) {
            XDestroyWindow(d->display, w);
            // No UTF-8 text: older programs may still give Latin-1.
            if (r.target == d->utf8)
                request(XA_STRING);
            else
                finish(std::nullopt);
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(d->display, w, d->property, 0, kMaxBytes / 4, True,
                                              AnyPropertyType, &type, &format, &count, &after, &data);
        std::optional<Selection> got;
        if (status == Success && format == 8 && type != d->incr && after == 0 && data) {
            const auto bytes = QByteArray(reinterpret_cast<const char*>(data), int(count));
            Selection s;
            s.text = type == XA_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
            if (d->fixesEventBase >= 0) {
                s.ownerSerial = r.ownerChangesAtRequest;
                s.ownerChangedAt = r.ownerChangeAtRequest;
            }
            got = s;
        } else if (status == Success && (type == d->incr || after > 0)) {
            qCInfo(lcApp).noquote() << "the selection is too long to be a word; not read";
        }
        if (data) XFree(data);
        XDestroyWindow(d->display, w);
        // Another program took the selection while the old owner answered: the answer is the old
        // text; ask the new owner.
        if (got && d->ownerChanges != r.ownerChangesAtRequest && d->reRequests < kRetries) {
            ++d->reRequests;
            request(d->utf8);
            continue;
        }
        finish(std::move(got));
    }
}

void PrimarySelectionReader::showOnAllDesktops(QWidget* window) {
    if (!window || qEnvironmentVariableIsEmpty("DISPLAY")) return;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    // The window manager's own request (EWMH): desktop 0xFFFFFFFF is every desktop.
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(window->winId());
    ev.xclient.message_type = XInternAtom(display, "_NET_WM_DESKTOP", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 0xFFFFFFFFL;
    ev.xclient.data.l[1] = 2; // from a pager-like source: honoured as asked
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
    XFlush(display);
    XCloseDisplay(display);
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
