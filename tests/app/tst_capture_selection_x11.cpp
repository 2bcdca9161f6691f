// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the PRIMARY selection on a real X server (run under xvfb-run), against an owner
// that this test holds on a connection of its own and that answers only when the test says:
// a read whose owner misses the wait asks again, a late answer is never taken for a later read,
// and each owner change is reported with the server's time.
#include "app/GlobalMouseMonitor.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace lumi;

namespace {

// Owns PRIMARY and keeps every request until answer() is called.
class HeldOwner {
public:
    bool open() {
        mDisplay = XOpenDisplay(nullptr);
        if (!mDisplay) return false;
        mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 1, 1, 0, 0, 0);
        mUtf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
        mNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(mDisplay), QSocketNotifier::Read);
        QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
        return true;
    }
    ~HeldOwner() {
        mNotifier.reset();
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    void take() {
        XSetSelectionOwner(mDisplay, XA_PRIMARY, mWindow, CurrentTime);
        XFlush(mDisplay);
    }
    int requestCount() {
        readEvents();
        return int(mRequests.size());
    }
    // Answers request i with the text (the requests stay counted).
    void answer(int i, const QByteArray& text) {
        const XSelectionRequestEvent& r = mRequests.at(i);
        XChangeProperty(mDisplay, r.requestor, r.property, mUtf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()));
        XEvent ev = {};
        ev.xselection.type = SelectionNotify;
        ev.xselection.requestor = r.requestor;
        ev.xselection.selection = r.selection;
        ev.xselection.target = r.target;
        ev.xselection.property = r.property;
        ev.xselection.time = r.time;
        XSendEvent(mDisplay, r.requestor, False, 0, &ev);
        XSync(mDisplay, False); // a window that is gone by now is no fault of the owner
    }

private:
    void readEvents() {
        while (XPending(mDisplay) > 0) {
            XEvent ev;
            XNextEvent(mDisplay, &ev);
            if (ev.type == SelectionRequest) mRequests.push_back(ev.xselectionrequest);
        }
    }
    Display* mDisplay = nullptr;
    Window mWindow = 0;
    Atom mUtf8 = 0;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::vector<XSelectionRequestEvent> mRequests;
};

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

struct Answer {
    bool came = false;
    std::optional<PrimarySelectionReader::Selection> selection;

    // Asks the reader for the selection; its answer lands here.
    void ask(PrimarySelectionReader& reader, int wait) {
        reader.read(wait, [this](std::optional<PrimarySelectionReader::Selection> s) {
            came = true;
            selection = s;
        });
    }
};

} // namespace

class CaptureSelectionX11Tests : public QObject {
    Q_OBJECT
    // A wait the held owner misses on purpose; the tests wait for the reader's answer, never
    // for this time.
    static constexpr int kWait = 2000;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (xvfb-run)");
        XSetErrorHandler(ignoreErrors);
    }

    void missedWaitIsAskedAgain() {
        HeldOwner owner;
        QVERIFY(owner.open());
        PrimarySelectionReader reader;
        QVERIFY(reader.start());
        QSignalSpy changes(&reader, &PrimarySelectionReader::ownerChanged);
        owner.take();
        QVERIFY(changes.wait(10000));

        Answer got;
        got.ask(reader, kWait);
        // The first request goes unanswered; the reader asks once more, and that answer counts.
        QTRY_COMPARE_WITH_TIMEOUT(owner.requestCount(), 2, 10000);
        QVERIFY(!got.came);
        owner.answer(1, "casa");
        QTRY_VERIFY_WITH_TIMEOUT(got.came, 10000);
        QVERIFY(got.selection);
        QCOMPARE(got.selection->text, QString("casa"));
        QCOMPARE(got.selection->ownerSerial, std::optional<quint64>(1));
        QVERIFY(got.selection->ownerChangedAt);

        // Both requests unanswered: the read gives up, after two.
        Answer none;
        none.ask(reader, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(none.came, 10000);
        QVERIFY(!none.selection);
        QCOMPARE(owner.requestCount(), 4);
    }

    void lateAnswerIsNotTakenForTheNextRead() {
        HeldOwner owner;
        QVERIFY(owner.open());
        PrimarySelectionReader reader;
        QVERIFY(reader.start());
        QSignalSpy changes(&reader, &PrimarySelectionReader::ownerChanged);
        owner.take();
        QVERIFY(changes.wait(10000));

        Answer first;
        first.ask(reader, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(first.came, 10000);
        QVERIFY(!first.selection);
        const int old = owner.requestCount();
        QVERIFY(old >= 1);

        Answer second;
        second.ask(reader, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(owner.requestCount() > old, 10000);
        // The old requests are answered first, with the text the owner had then.
        for (int i = 0; i < old; ++i)
            owner.answer(i, "vecchio");
        owner.answer(old, "nuovo");
        QTRY_VERIFY_WITH_TIMEOUT(second.came, 10000);
        QVERIFY(second.selection);
        QCOMPARE(second.selection->text, QString("nuovo"));
    }
};

LUMI_TEST_MAIN(CaptureSelectionX11Tests)
#include "tst_capture_selection_x11.moc"
