// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tiny "/translate" on loopback: it records what arrives and answers by the text it gets.
//   "错误…"  → the text itself (a server-side failure)
//   "blank"  → two blanks
//   "latin1" → a body that is not UTF-8
//   "huge"   → 2 MiB of text
//   "hold…"  → waits until release() is called, then answers as below
//   anything else → "<source>><target>:<text>"
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace lumi::test {

// Runs an HTTP server on its own thread and lets a test control and inspect its answers. The
// handler records each request before it answers, so hits() can show one that is still being held.
// mMutex guards the records and both flags, which the handler and the test's thread share, and mCv
// wakes held requests when release() or the destructor sets a flag. The constructor returns once
// the server is running, so base() can be used at once; reset() prepares for the next test.
class TranslateServer {
public:
    // Holds the decoded query values; a parameter absent from the request leaves its string empty.
    struct Hit {
        QString text, source, target;
    };
    TranslateServer() {
        mServer.Get("/translate", [this](const httplib::Request& req, httplib::Response& res) {
            const QString text = QString::fromStdString(req.get_param_value("text"));
            const QString source = QString::fromStdString(req.get_param_value("source_lan"));
            const QString target = QString::fromStdString(req.get_param_value("target_lan"));
            {
                std::lock_guard<std::mutex> l(mMutex);
                mHits.append({text, source, target});
                mRawQueries.append(QString::fromStdString(req.target));
            }
            if (text.startsWith("hold")) {
                std::unique_lock<std::mutex> l(mMutex);
                // Waiting frees the mutex, so hits() and release() still work meanwhile. mReleased
                // stays true until reset(), so later "hold" texts pass straight through. Once
                // released, "hold on" from it to zh answers "it>zh:hold on".
                mCv.wait(l, [this] { return mReleased || mStopping; });
            }
            if (text == "blank") return res.set_content("  ", "text/plain; charset=utf-8");
            // Byte 0xE9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence that never
            // follows here, so decoding as UTF-8 must fail.
            if (text == "latin1") return res.set_content(std::string("caf\xe9", 4), "text/plain");
            if (text == "huge")
                return res.set_content(std::string(2 << 20, 'x'), "text/plain; charset=utf-8");
            if (text.startsWith(QStringLiteral("错误")))
                return res.set_content(text.toStdString(), "text/plain; charset=utf-8");
            res.set_content((source + ">" + target + ":" + text).toStdString(), "text/plain; charset=utf-8");
        });
        // Port 0 is never handed out: the system picks a free port here, before the thread starts,
        // so mPort is set before base() can be called.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        // Without this wait a first request, or an early stop(), could come before the server is
        // running.
        while (!mServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~TranslateServer() {
        {
            std::lock_guard<std::mutex> l(mMutex);
            // Set before stop() and join(): a handler still held would keep the server thread from
            // ending, and join() would hang.
            mStopping = true;
        }
        mCv.notify_all();
        mServer.stop();
        mThread.join();
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(mPort); }
    QList<Hit> hits() {
        std::lock_guard<std::mutex> l(mMutex);
        return mHits;
    }
    int hitCount() {
        std::lock_guard<std::mutex> l(mMutex);
        return int(mHits.size());
    }
    // Call it once held requests have been answered, because a waiter checks mReleased again on
    // waking and would go on waiting.
    void reset() {
        std::lock_guard<std::mutex> l(mMutex);
        mHits.clear();
        mRawQueries.clear();
        mReleased = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> l(mMutex);
            mReleased = true;
        }
        mCv.notify_all();
    }

private:
    httplib::Server mServer;
    std::thread mThread;
    int mPort = 0;
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mReleased = false;
    bool mStopping = false;
    QList<Hit> mHits;
    QStringList mRawQueries;
};

} // namespace lumi::test
