// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ZMRWKProcessPool.h"

#include "platform/HttpClient.h"
#include "web/MddSchemeHandler.h"
#include "web/MyUserAgent.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

namespace lumi {

// ---- CookieBridge ----

CookieBridge::CookieBridge(platform::PersistentCookieJar* jar, QWebEngineCookieStore* store, QObject* parent)
    : QObject(parent), mJar(jar), mStore(store) {
    // The signals are connected before the store is asked for its cookies, so that each one it
    // reports passes through storeAdded and is noted in mStoreHolds.
    connect(jar, &platform::PersistentCookieJar::cookieInserted, this, &CookieBridge::jarInserted);
    connect(jar, &platform::PersistentCookieJar::cookieRemoved, this, &CookieBridge::jarRemoved);
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieBridge::storeAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieBridge::storeRemoved);
    store->loadAllCookies();
    copyJarIntoStore();
}

// Builds the name, domain and path into one key, joined by line feeds. The leading dot is dropped
// and an empty path becomes "/", so that both sides' spellings match: ".example.com" and
// "example.com" give the same key.
QString CookieBridge::keyOf(const QNetworkCookie& c) {
    QString domain = c.domain();
    if (domain.startsWith('.')) domain.remove(0, 1);
    const QString path = c.path().isEmpty() ? QStringLiteral("/") : c.path();
    return QString::fromUtf8(c.name()) + '\n' + domain + '\n' + path;
}

QString CookieBridge::identityOf(const QNetworkCookie& c) {
    return keyOf(c) + '\n' + QString::fromUtf8(c.value());
}

bool CookieBridge::jarHolds(const QNetworkCookie& cookie) const {
    if (!mJar) return false;
    const QString id = identityOf(cookie);
    for (const QNetworkCookie& c : mJar->cookies())
        if (identityOf(c) == id) return true;
    return false;
}

// Builds the URL that the store takes as the cookie's origin. A secure cookie needs an https
// origin to be accepted. A cookie without a domain gives an empty URL.
static QUrl originOf(const QNetworkCookie& c) {
    QString host = c.domain();
    if (host.startsWith('.')) host.remove(0, 1);
    if (host.isEmpty()) return {};
    QUrl url;
    url.setScheme(c.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPath(c.path().isEmpty() ? QStringLiteral("/") : c.path());
    return url;
}

void CookieBridge::copyJarIntoStore() {
    if (!mJar || !mStore) return;
    for (const QNetworkCookie& c : mJar->cookies())
        jarInserted(c);
}

void CookieBridge::jarInserted(const QNetworkCookie& cookie) {
    // While mApplyingToJar is set, the change came from the store and must not be sent back to it.
    if (mApplyingToJar || !mStore) return;
    // An unknown key yields an empty string here, which equals no identity, since every identity
    // holds line feeds.
    if (mStoreHolds.value(keyOf(cookie)) == identityOf(cookie)) return;
    mStoreHolds.insert(keyOf(cookie), identityOf(cookie));
    mStore->setCookie(cookie, originOf(cookie));
}

void CookieBridge::jarRemoved(const QNetworkCookie& cookie) {
    if (mApplyingToJar || !mStore) return;
    // A cookie the store was not seen holding needs no deletion there.
    if (!mStoreHolds.contains(keyOf(cookie))) return;
    mStoreHolds.remove(keyOf(cookie));
    mStore->deleteCookie(cookie, originOf(cookie));
}

void CookieBridge::storeAdded(const QNetworkCookie& cookie) {
    // Noted even when the jar already has the cookie, because jarRemoved passes on only the keys
    // found here.
    mStoreHolds.insert(keyOf(cookie), identityOf(cookie));
    if (!mJar || jarHolds(cookie)) return;
    mApplyingToJar = true;
    QNetworkCookie copy = cookie;
    // updateCookie replaces a cookie of the same name, domain and path and returns false when
    // there is none; only then is the cookie inserted.
    if (!mJar->updateCookie(copy)) mJar->insertCookie(copy);
    mApplyingToJar = false;
}

void CookieBridge::storeRemoved(const QNetworkCookie& cookie) {
    // The store reports an overwrite as a removal followed by an addition of the new value.
    if (mStoreHolds.value(keyOf(cookie)) == identityOf(cookie)) mStoreHolds.remove(keyOf(cookie));
    // jarHolds compares the value too. When the jar has changed a cookie from 1 to 2, the store's
    // removal of 1 finds only 2 in the jar and deletes nothing.
    if (!mJar || !jarHolds(cookie)) return;
    mApplyingToJar = true;
    mJar->deleteCookie(cookie);
    mApplyingToJar = false;
}

void CookieBridge::clearAll() {
    if (mStore) mStore->deleteAllCookies();
    mStoreHolds.clear();
    if (mJar) {
        // Without the flag, the jar's removal signals would come back through jarRemoved while
        // both sides are being emptied.
        mApplyingToJar = true;
        mJar->clear();
        mApplyingToJar = false;
    }
}

// ---- the shared profile ----

namespace {
// The application object owns the profile and the profile owns the bridge; these pointers turn
// null when their objects are deleted.
QPointer<QWebEngineProfile> gProfile;
QPointer<CookieBridge> gBridge;
} // namespace

QString ZMRWKProcessPool::storagePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/lumivocare/web";
}

QWebEngineProfile* ZMRWKProcessPool::sharedProcessPool() {
    if (gProfile) return gProfile;
    // A profile with a name keeps its data on disk; one without a name would be off the record.
    auto* profile = new QWebEngineProfile(QStringLiteral("lumivocare"), QCoreApplication::instance());
    QDir().mkpath(storagePath());
    profile->setPersistentStoragePath(storagePath());
    profile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          "/lumivocare/web");
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    const QString agent = MyUserAgent::makeUserAgent();
    // An empty agent string leaves the engine's own user agent in place.
    if (!agent.isEmpty()) profile->setHttpUserAgent(agent);

    QWebEngineSettings* s = profile->settings();
    // Local pages come through the lumipage scheme; nothing may read files directly.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);

    // Every scheme handler is installed now (the packs' one when its scheme is registered),
    // before any page opens: installing one later cuts the pages already open off the
    // network (their requests fail until they reload).
    PageSchemes::installHandlers(profile);
    // For an unregistered scheme schemeByName returns an empty scheme, whose name differs from
    // kScheme.
    if (QWebEngineUrlScheme::schemeByName(MddSchemeHandler::kScheme).name() == MddSchemeHandler::kScheme)
        MddSchemeHandler::installOn(profile);
    QWebEngineScript links;
    links.setName(QStringLiteral("lumivocare-lookup-links"));
    // Runs before the page's own scripts. The application world shares the document with the page
    // but keeps the script's variables apart from the page's.
    links.setInjectionPoint(QWebEngineScript::DocumentCreation);
    links.setWorldId(QWebEngineScript::ApplicationWorld);
    links.setRunsOnSubFrames(true);
    links.setSourceCode(MyWKWebView::lookupLinkScript());
    profile->scripts()->insert(links);
    gProfile = profile;
    gBridge = new CookieBridge(&platform::HttpClient::shared().cookieJar(), profile->cookieStore(), profile);
    return profile;
}

CookieBridge* ZMRWKProcessPool::cookieBridge() {
    // Called for its side effect: making the profile also makes the bridge, so the pointer below
    // is set on a first call too.
    sharedProcessPool();
    return gBridge;
}

} // namespace lumi
