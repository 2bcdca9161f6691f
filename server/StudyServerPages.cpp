// SPDX-License-Identifier: GPL-3.0-or-later
// The server's pages: discover ("/ciao"), the word-book store ("/coverlist") and a book's
// records ("/api/coverlist/item"), and the version check with its download page.
#include "HttpConnections.h"
#include "Pages.h"
#include "ServerReplies.h"
#include "StudyServer.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QUuid>
#include <httplib.h>

namespace lumi::server {

namespace {

// Joins the unpadded date, the time run together and the first twelve hex digits of a random UUID.
// 2024-03-05 09:07:02 gives "2024.3.5.972-" and those digits, so the time part can't be read back
// and two ids made in the same second differ by the random digits.
QString unicoId(const QDateTime& t) {
    const QStringList groups = QUuid::createUuid().toString(QUuid::WithoutBraces).split('-');
    return QStringLiteral("%1.%2.%3.%4%5%6-%7%8")
        .arg(t.date().year())
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour())
        .arg(t.time().minute())
        .arg(t.time().second())
        .arg(groups.value(0), groups.value(1));
}

// Nothing is padded and seconds are dropped: 09:07 on 5 March 2024 becomes "2024-3-5 9:7". These
// texts therefore don't sort in time order.
QString createdAt(const QDateTime& t) {
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(t.date().year())
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour())
        .arg(t.time().minute());
}

// A code the shelf doesn't list, or a missing parameter, falls back to "it", so the page builders
// work with a language that has a dictionary and not with free text from the address.
QString pageLanguage(const httplib::Request& req) {
    const QString lan = qs(req.get_param_value("language"));
    return DictionaryShelf::languages().contains(lan) ? lan : QStringLiteral("it");
}

} // namespace

// The handlers capture this object, so it must outlive the serving of requests, and mServer must
// exist before the routes are added.
void StudyServer::pageRoutes() {
    auto& s = *mServer;
    s.Get("/ciao", [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<QString> nick;
        // A login is optional here: without a valid session nick stays empty and the page is still
        // served.
        if (auto account = sessionOf(req)) nick = qs(account->nickName);
        // The Julian day number goes up by one at each local midnight (1 January 2000 is 2451545),
        // which gives the page a plain integer for the day.
        sendHtml(res, 200,
                 Pages::discover(mShelf, pageLanguage(req), nick, int(QDate::currentDate().toJulianDay())));
    });
    s.Get("/coverlist", [this](const httplib::Request& req, httplib::Response& res) {
        sendHtml(res, 200, Pages::store(mBooks, pageLanguage(req)));
    });
    s.Get("/api/coverlist/item",
          [this](const httplib::Request& req, httplib::Response& res) { handleCoverItem(req, res); });
    s.Get("/app/version_check",
          [this](const httplib::Request&, httplib::Response& res) { handleVersionCheck(res); });
    s.Get("/app/download", [this](const httplib::Request&, httplib::Response& res) {
        sendHtml(res, 200, Pages::download(mSettings.version));
    });
}

void StudyServer::handleVersionCheck(httplib::Response& res) {
    // The address comes from the settings, or from the address this server was started on;
    // never from the request, whose Host header anyone can write.
    QString url = mSettings.downloadUrl;
    if (url.isEmpty()) {
        QString host = qs(mHost);
        if (host == "0.0.0.0" || host.isEmpty()) host = QStringLiteral("127.0.0.1");
        if (host == "::") host = QStringLiteral("::1");
        if (host.contains(':')) host = '[' + host + ']';
        url = QStringLiteral("http://%1:%2/app/download").arg(host).arg(mPort);
    }
    sendJson(res, 200,
             {{"version", mSettings.version},
              {"update_description", mSettings.updateDescription},
              {"download_url", url},
              // The largest upload body this server takes; a client splits its uploads below it.
              {"max_body_bytes", double(mSettings.maxBodyBytes)}});
}

// Builds one list record and a record for each word of the book, in the shape of user data, and
// only sends them: nothing is stored here.
void StudyServer::handleCoverItem(const httplib::Request& req, httplib::Response& res) {
    const CoverItem* item = mBooks.find(qs(req.get_param_value("id")));
    if (!item) {
        sendJson(res, 404, {{"error", QStringLiteral("没有这个单词本")}});
        return;
    }
    // The owner written into the records: the session's account, or the user the program
    // names (an address may carry it unencoded, so a "+" arrives as a blank).
    QString owner;
    // The session goes before the address, so a logged-in user gets records under the account's
    // own e-mail whatever "user_email" says.
    if (auto account = sessionOf(req))
        owner = qs(account->email);
    else
        owner = qs(req.get_param_value("user_email")).trimmed().replace(' ', '+');
    if (owner.isEmpty()) owner = QStringLiteral("unknown_user");
    // The clock is read once, so the id and the creation time of the list and of all its words
    // agree even if a minute ends meanwhile.
    const QDateTime now = QDateTime::currentDateTime();
    const QString listId = unicoId(now);
    const QString created = createdAt(now);
    // The id is new on each request, so fetching a book twice gives two separate lists; the book's
    // own id is kept in "parent_cover_list_id".
    QJsonObject list{{"unico_id", listId},
                     {"parent_user_email", owner},
                     {"parent_cover_list_id", item->id},
                     {"list_name", item->name},
                     {"being", "NewAdd"},
                     {"likes", ""},
                     {"preferred_language", item->lan},
                     {"created_at", created},
                     {"order_id", 999},
                     {"is_sharing", false},
                     {"is_book", item->isBook},
                     {"is_fresh", true}};
    QJsonArray words;
    for (size_t i = 0; i < item->words.size(); ++i) {
        // "parent_list_unico_id" ties the word to the list above, and "order_id" is its position
        // in the book, counted from 0.
        words.append(QJsonObject{{"parent_user_email", owner},
                                 {"parent_list_unico_id", listId},
                                 {"word_string", item->words[i].word},
                                 {"word_key", item->words[i].meaning},
                                 {"being", "NewAdd"},
                                 {"preferred_language", item->lan},
                                 {"created_at", created},
                                 {"memo", 0},
                                 {"order_id", int(i)},
                                 {"is_fresh", true}});
    }
    sendJson(res, 200, {{"list", list}, {"words", words}});
}

} // namespace lumi::server
