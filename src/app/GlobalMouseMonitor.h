// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Left mouse presses and releases anywhere on the X11 screen: XInput2 raw button events of the
// root window, read on a private X connection; and the reader of the PRIMARY selection, on a
// connection of its own. The X11 headers stay inside the .cpp.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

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
    // With the X server's time of the event in milliseconds (one clock for all events, however
    // late the program reads them).
    void leftMouseDown(qint64 serverTime);
    void leftMouseUp(qint64 serverTime);

private:
    void readEvents();
    struct Private;
    std::unique_ptr<Private> d;
};

// The text of the X11 PRIMARY selection (what the user last selected in any program), asked of
// its owner without blocking; and a count of the changes of owner (XFixes).
class PrimarySelectionReader : public QObject {
    Q_OBJECT
public:
    // A selection longer than this is no word: it is not read.
    static constexpr int kMaxBytes = 64 * 1024;
    struct Selection {
        QString text;
        // Changes whenever a program takes the selection (0: still the owner it had when the
        // reader started); none without XFixes.
        std::optional<quint64> ownerSerial;
        // The X server's time (milliseconds, wrapping at 32 bits) at which its owner took it;
        // none without XFixes or when it has not changed since the reader started.
        std::optional<quint32> ownerChangedAt;
    };
    // How many times a read asks again when the owner has not answered within its wait.
    static constexpr int kRetries = 1;
    explicit PrimarySelectionReader(QObject* parent = nullptr);
    ~PrimarySelectionReader() override;
    // False (with a console line) when there is no X display.
    bool start();
    bool isRunning() const;
    // Answers once, on the main thread: none when nobody holds the selection, the owner has no
    // text, does not answer within timeoutMs (twice: a missed wait is asked again once), or the
    // text is too long. A newer read answers the older one with none; an answer that comes
    // after its read gave up is dropped.
    void read(int timeoutMs, std::function<void(std::optional<Selection>)> done);

signals:
    // A program took the selection (or let it go).
    void ownerChanged();

public:
    // Asks the window manager to show the window on every desktop (the window must be shown).
    static void showOnAllDesktops(QWidget* window);

private:
    // Requestor windows of answers that never came are destroyed after this long.
    static constexpr int kForgetRequestMs = 30000;
    void request(unsigned long target);
    void readEvents();
    void finish(std::optional<Selection> selection);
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
