// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One HTTP client for the whole program: a single QNetworkAccessManager on the main thread,
// a persistent cookie jar (shared with the web profile), a transfer time-out on every
// request, and a completion that runs exactly once, on the main thread.
#include <QByteArray>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lumi::platform {

// Cookies that outlive the program are kept in a file; session cookies stay in memory.
class PersistentCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    explicit PersistentCookieJar(QString filePath, QObject* parent = nullptr);
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;
    QList<QNetworkCookie> cookies() const { return allCookies(); }
    void clear();
    QString filePath() const { return mFilePath; }

signals:
    void cookieInserted(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);

private:
    void load();
    void save() const;
    QString mFilePath;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    struct Reply {
        std::optional<QByteArray> body; // set whenever the server answered, whatever the status
        int status = 0;                 // HTTP status, 0 when no answer came
        QString error;                  // transport error text, empty when the server answered
        bool tooLarge = false;          // the reply passed the request's limit and was dropped unread
        int networkError = 0;           // QNetworkReply::NetworkError of a transport failure, else 0
    };
    using Completion = std::function<void(const Reply&)>;

    static constexpr int kDefaultTimeoutMs = 30000;

    // Reply limits by kind of request. A reply that announces or brings more bytes than its limit
    // is aborted at once and answered with `tooLarge` and kReplyTooLarge as its error.
    static constexpr qint64 kSyncReplyLimit = qint64(256) * 1024 * 1024;
    static constexpr qint64 kVersionCheckReplyLimit = qint64(64) * 1024;
    static constexpr qint64 kTranslationReplyLimit = qint64(1) * 1024 * 1024;
    static constexpr qint64 kDefaultReplyLimit = qint64(16) * 1024 * 1024;
    static const QString kReplyTooLarge;

    static HttpClient& shared();
    static void resetSharedForTests();
    static QString defaultCookieFilePath();

    explicit HttpClient(QString cookieFile, QObject* parent = nullptr);
    ~HttpClient() override;

    // Sends the request; may be called from any thread. The completion runs once on the main thread.
    // The request's own transfer time-out applies when it has one, else the client's.
    // At most maxReplyBytes of the reply are read.
    void send(QNetworkRequest request, QByteArray method, QByteArray body, Completion completion,
              qint64 maxReplyBytes = kDefaultReplyLimit);
    void get(const QUrl& url, Completion completion, qint64 maxReplyBytes = kDefaultReplyLimit);

    void setTransferTimeout(int ms) { mTimeoutMs = ms; }
    int transferTimeout() const { return mTimeoutMs; }
    QNetworkAccessManager& manager();
    PersistentCookieJar& cookieJar();

private:
    void sendOnMain(QNetworkRequest request, QByteArray method, QByteArray body, Completion completion,
                    qint64 maxReplyBytes);
    QNetworkAccessManager* mManager = nullptr; // a child: it moves with the client to the main thread
    PersistentCookieJar* mJar = nullptr;       // owned by the manager
    int mTimeoutMs = kDefaultTimeoutMs;
};

} // namespace lumi::platform
