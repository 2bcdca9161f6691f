// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HttpClient.h"
#include "platform/PlatformLog.h"

#include "platform/Dispatch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace lumi::platform {

// ---- PersistentCookieJar ----

PersistentCookieJar::PersistentCookieJar(QString filePath, QObject* parent)
    : QNetworkCookieJar(parent), mFilePath(std::move(filePath)) {
    // Loading goes through setAllCookies, so restoring the jar neither rewrites the file nor emits
    // cookieInserted.
    load();
}

// Fills the jar from the file, one cookie per line in the full Set-Cookie form that save() writes.
// A file that cannot be opened, such as on a first run, leaves the jar empty.
void PersistentCookieJar::load() {
    QFile f(mFilePath);
    if (!f.open(QIODevice::ReadOnly)) return;
    QList<QNetworkCookie> kept;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) continue;
        for (const QNetworkCookie& c : QNetworkCookie::parseCookies(line)) {
            // Drops cookies that ran out since the last save. They stay in the file until the next
            // change makes save() rewrite it.
            if (!c.isSessionCookie() && c.expirationDate() > now) kept.append(c);
        }
    }
    setAllCookies(kept);
}

// Writes the whole jar again after each successful change. An empty path makes the jar
// memory-only, and session cookies are left out, so they end with the program.
void PersistentCookieJar::save() const {
    if (mFilePath.isEmpty()) return;
    QDir().mkpath(QFileInfo(mFilePath).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a write that
    // breaks off leaves the earlier cookies in place.
    QSaveFile f(mFilePath);
    if (!f.open(QIODevice::WriteOnly)) return;
    // Set before the first cookie is written, so the contents are readable by the owner alone from
    // the start.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QNetworkCookie& c : allCookies()) {
        if (c.isSessionCookie()) continue;
        f.write(c.toRawForm(QNetworkCookie::Full));
        f.write("\n");
    }
    if (!f.commit()) qCWarning(lcPlatform).noquote() << "cookies: cannot write" << mFilePath;
}

bool PersistentCookieJar::insertCookie(const QNetworkCookie& cookie) {
    const bool ok = QNetworkCookieJar::insertCookie(cookie);
    if (ok) {
        save();
        emit cookieInserted(cookie);
    }
    return ok;
}

// The base class updates only a cookie it already holds and otherwise returns false.
// setCookiesFromUrl relies on that false to fall back to insertCookie.
bool PersistentCookieJar::updateCookie(const QNetworkCookie& cookie) {
    const bool ok = QNetworkCookieJar::updateCookie(cookie);
    if (ok) {
        save();
        emit cookieInserted(cookie);
    }
    return ok;
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie& cookie) {
    const bool ok = QNetworkCookieJar::deleteCookie(cookie);
    if (ok) {
        save();
        emit cookieRemoved(cookie);
    }
    return ok;
}

// Routes each cookie of a server's answer through the overrides above, so that every stored or
// removed one is saved and signalled. Returns true when at least one cookie passed validation for
// the URL.
bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) {
    bool any = false;
    for (QNetworkCookie c : cookieList) {
        // Fills in a missing domain and path from the URL; validation and the match against stored
        // cookies both depend on them.
        c.normalize(url);
        if (!validateCookie(c, url)) continue;
        // An expired cookie deletes the stored one of the same name.
        if (!c.isSessionCookie() && c.expirationDate() < QDateTime::currentDateTimeUtc()) {
            deleteCookie(c);
        } else if (!updateCookie(c)) {
            insertCookie(c);
        }
        any = true;
    }
    return any;
}

void PersistentCookieJar::clear() {
    // The list is taken before the jar is emptied because the signals need it. The file is written
    // once, and listeners hear of the removals only when jar and file are already empty.
    const QList<QNetworkCookie> all = allCookies();
    setAllCookies({});
    save();
    for (const QNetworkCookie& c : all)
        emit cookieRemoved(c);
}

// ---- HttpClient ----

namespace {
// Null until shared() is first called, and null again once the application object is destroyed or
// a test resets it.
HttpClient* gShared = nullptr;
}

QString HttpClient::defaultCookieFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/lumivocare/cookies.txt";
}

HttpClient& HttpClient::shared() {
    // Guards creation, so first calls from several threads at once still build one client.
    static QMutex creation;
    QMutexLocker lock(&creation);
    if (!gShared) {
        gShared = new HttpClient(defaultCookieFilePath());
        if (auto* app = QCoreApplication::instance()) {
            // The first caller may be a worker thread. The move carries the manager along as a
            // child, so that send() sees the application's thread as the client's own. With no
            // application object the client stays on the thread that made it.
            gShared->moveToThread(app->thread());
            QObject::connect(app, &QObject::destroyed, [] { gShared = nullptr; });
        }
    }
    return *gShared;
}

// A reference obtained from shared() earlier ends here; the next shared() call builds a new
// client. Works also when none was ever made.
void HttpClient::resetSharedForTests() {
    delete gShared;
    gShared = nullptr;
}

HttpClient::HttpClient(QString cookieFile, QObject* parent)
    : QObject(parent), mManager(new QNetworkAccessManager(this)) {
    mJar = new PersistentCookieJar(std::move(cookieFile));
    mManager->setCookieJar(mJar); // the manager owns the jar
    // Follows redirects except those from https down to http.
    mManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

QNetworkAccessManager& HttpClient::manager() {
    return *mManager;
}
PersistentCookieJar& HttpClient::cookieJar() {
    return *mJar;
}

const QString HttpClient::kReplyTooLarge = QStringLiteral("reply too large");

void HttpClient::get(const QUrl& url, Completion completion, qint64 maxReplyBytes) {
    send(QNetworkRequest(url), "GET", {}, std::move(completion), maxReplyBytes);
}

// Starts the request directly when called on the client's own thread. From any other thread the
// arguments are copied into a queued call, because the network manager may only be used on the
// thread it lives on.
void HttpClient::send(QNetworkRequest request, QByteArray method, QByteArray body, Completion completion,
                      qint64 maxReplyBytes) {
    if (QThread::currentThread() == thread()) {
        sendOnMain(std::move(request), std::move(method), std::move(body), std::move(completion),
                   maxReplyBytes);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, request, method, body, completion, maxReplyBytes]() mutable {
            sendOnMain(std::move(request), std::move(method), std::move(body), std::move(completion),
                       maxReplyBytes);
        },
        Qt::QueuedConnection);
}

namespace {
// What one request has read so far; the reply's own buffer is drained as data arrives, so
// memory stays near the size of the reply.
struct Reading {
    QByteArray bytes;
    bool done = false;
    bool tooLarge = false;
};
} // namespace

// Starts the request and ties its reply to three handlers that share one Reading. The first
// compares the announced length with the limit, the second drains data as it comes, and the last
// builds the Reply and calls the completion.
void HttpClient::sendOnMain(QNetworkRequest request, QByteArray method, QByteArray body,
                            Completion completion, qint64 maxReplyBytes) {
    if (!request.url().isValid() || request.url().scheme().isEmpty()) {
        Reply r;
        r.error = QStringLiteral("invalid URL");
        // Posted, not called here, so that a caller never sees its completion run before send()
        // has returned.
        dispatchMain([completion, r] { completion(r); });
        return;
    }
    // A request that carries its own time-out keeps it.
    if (request.transferTimeout() == 0) request.setTransferTimeout(mTimeoutMs);
    QNetworkReply* reply = nullptr;
    if (body.isEmpty() && (method == "GET" || method == "HEAD"))
        reply = mManager->sendCustomRequest(request, method);
    else
        reply = mManager->sendCustomRequest(request, method, body);
    // The reply holds at most this much unread, so that the network thread waits for the reads
    // below instead of buffering a large reply whole before its limit is seen.
    reply->setReadBufferSize(std::min<qint64>(maxReplyBytes + 1, qint64(1) << 20));
    auto state = std::make_shared<Reading>();
    const auto refuse = [reply, state, maxReplyBytes]() {
        if (state->tooLarge) return;
        // Set before abort(), which can emit finished from inside the call; that handler must
        // already see the reply as too large.
        state->tooLarge = true;
        state->bytes = QByteArray();
        qCWarning(lcPlatform).noquote() << "reply of" << reply->url().toDisplayString(QUrl::RemoveQuery)
                                        << "passes its limit of" << maxReplyBytes << "bytes: refused";
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, state, refuse, maxReplyBytes]() {
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        // Without a usable Content-Length there is nothing to compare, and the readyRead handler
        // enforces the limit alone.
        if (!ok || state->tooLarge) return;
        // With a limit of 65536, an announced 70000 is refused before any of the body is kept. A
        // smaller announcement only reserves room, since the true size is still checked as data
        // arrives.
        if (announced > maxReplyBytes)
            refuse();
        else if (announced > state->bytes.size())
            state->bytes.reserve(qsizetype(announced));
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, state, refuse, maxReplyBytes]() {
        if (state->tooLarge) return;
        const qint64 available = reply->bytesAvailable();
        // Checked before reading, so the kept bytes never pass the limit. With 60000 held and a
        // limit of 65536, 5536 more are taken and 5537 are refused.
        if (state->bytes.size() + available > maxReplyBytes) {
            refuse();
            return;
        }
        state->bytes.append(reply->read(available));
    });
    connect(reply, &QNetworkReply::finished, this, [reply, completion, state, refuse, maxReplyBytes]() {
        reply->deleteLater();
        // Marked done before refuse() can run below, so a second finished signal cannot call the
        // completion again.
        if (state->done) return;
        state->done = true;
        Reply r;
        if (!state->tooLarge) {
            // Data may have arrived since the last readyRead, so the remainder is held to the same
            // limit.
            const qint64 rest = reply->bytesAvailable();
            if (state->bytes.size() + rest > maxReplyBytes)
                refuse();
            else if (rest > 0)
                state->bytes.append(reply->readAll());
        }
        if (state->tooLarge) {
            r.tooLarge = true;
            r.error = kReplyTooLarge;
            completion(r);
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A status code means the server answered. A 404 therefore counts as an answer, with its
        // body and status 404 and an empty error; without a code the transport error is reported
        // and body stays unset.
        if (status.isValid()) {
            r.status = status.toInt();
            r.body = std::move(state->bytes);
        } else {
            r.error = reply->errorString();
            r.networkError = int(reply->error());
        }
        completion(r);
    });
}

} // namespace lumi::platform
