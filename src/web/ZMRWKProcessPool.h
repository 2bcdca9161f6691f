// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one web state of every visible page: a persistent QWebEngineProfile (cookies, cache and
// stored website data under $XDG_DATA_HOME/lumivocare/web), the program's user agent, the custom
// schemes, and cookies kept equal in both directions with the native HTTP client's jar.
#include <QHash>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QSet>

class QWebEngineProfile;
class QWebEngineCookieStore;

namespace lumi {

namespace platform {
class PersistentCookieJar;
}

// Mirrors cookies between the HTTP client's jar and the profile's cookie store. Each side
// remembers what the other holds, so a cookie copied across is not echoed back.
class CookieBridge : public QObject {
    Q_OBJECT
public:
    CookieBridge(platform::PersistentCookieJar* jar, QWebEngineCookieStore* store, QObject* parent = nullptr);
    // Sets every cookie of the jar into the store (the ones the store already holds are skipped).
    void copyJarIntoStore();
    // Deletes every cookie on both sides.
    void clearAll();

    static QString keyOf(const QNetworkCookie& cookie);      // name, domain, path
    static QString identityOf(const QNetworkCookie& cookie); // the key and the value

private:
    void jarInserted(const QNetworkCookie& cookie);
    void jarRemoved(const QNetworkCookie& cookie);
    void storeAdded(const QNetworkCookie& cookie);
    void storeRemoved(const QNetworkCookie& cookie);
    bool jarHolds(const QNetworkCookie& cookie) const;

    QPointer<platform::PersistentCookieJar> mJar;
    QPointer<QWebEngineCookieStore> mStore;
    QHash<QString, QString> mStoreHolds; // key → identity of what the store was last seen holding
    bool mApplyingToJar = false;
};

class ZMRWKProcessPool {
public:
    // The shared profile, made on first use (needs the QApplication) and kept for the run.
    static QWebEngineProfile* sharedProcessPool();
    static CookieBridge* cookieBridge();
    static QString storagePath(); // $XDG_DATA_HOME/lumivocare/web
};

} // namespace lumi
