// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/SupportTools.h"

#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/Pasteboard.h"
#include "platform/Toast.h"
#include "platform/Workspace.h"
#include "tools/Alert.h"
#include "tools/ServerInfo.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QMenu>
#include <QScreen>
#include <QStringDecoder>
#include <QUrlQuery>

namespace lumi {

// Gathers helpers for the interface and the network: delayed calls, links, toasts, menus, JSON and
// HTTP requests. The interface part reaches the application through two static holders, a table of
// widget factories and a set of main-view callbacks, which are filled at run time and read without
// a lock. Until they are filled, lookups give null or a fallback. A request is built from its
// parts, sent, and its body decoded as strict UTF-8, so the completion receives either text or
// nothing.
void SupportTools::delay(double seconds, std::function<void()> closure) {
    platform::dispatchAfter(seconds, std::move(closure));
}

void SupportTools::openUrlWithUrlString(const QString& urlString) {
    const auto url = ServerInfo::makeQueryURL(urlString);
    if (url && platform::Workspace::isOpenableWebUrl(*url)) {
        platform::Workspace::openUrl(*url);
        return;
    }
    // Text that gives no URL and a URL the platform check refuses both end here, and the alert
    // shows the text as it was passed in.
    Alert::showWarningAlertByTitle(QStringLiteral("链接解析失败"), urlString, QStringLiteral("好的"));
}

void SupportTools::setPasteboardStringWithContent(const QString& content) {
    platform::Pasteboard::setString(content);
}

// Being local to the function, the table is built on first use, so a factory may be registered
// even during static initialisation.
static QHash<QString, SupportTools::ControllerFactory>& factories() {
    static QHash<QString, SupportTools::ControllerFactory> f;
    return f;
}

void SupportTools::registerStoryBoardController(const QString& identifier, ControllerFactory factory) {
    // Registering an identifier again replaces its earlier factory.
    factories().insert(identifier, std::move(factory));
}

QWidget* SupportTools::getStoryBoardControllerByIDWithIdentifier(const QString& identifier) {
    auto it = factories().constFind(identifier);
    // An unknown identifier and an empty factory both give null; otherwise each call runs the
    // factory anew.
    if (it == factories().constEnd() || !*it) return nullptr;
    return (*it)();
}

static SupportTools::MainViewHost& mainViewHost() {
    static SupportTools::MainViewHost h;
    return h;
}

void SupportTools::setMainViewHost(MainViewHost host) {
    // Replaces the whole set, so a callback left empty in the new host is gone even if the old one
    // had it.
    mainViewHost() = std::move(host);
}

QWidget* SupportTools::topViewController() {
    return mainViewHost().topViewController ? mainViewHost().topViewController() : nullptr;
}

void SupportTools::showToastByMessage(const QString& message, QWidget* view, double /*duration*/) {
    QWidget* target = view;
    // The host is asked only when the caller names no view; if that gives none either, the message
    // is dropped.
    if (!target) {
        if (mainViewHost().toastHost) target = mainViewHost().toastHost();
    }
    if (!target) return;
    platform::Toast::showMessage(target, message);
}

void SupportTools::showCenterToastByMessage(const QString& message, QWidget* view, double duration) {
    showToastByMessage(message, view, duration);
}

void SupportTools::addSeparatorWithMenu(QMenu* menu, bool isLine) {
    if (!menu) return;
    // Without a line the gap is an action with empty text, disabled below so that it cannot be
    // chosen.
    QAction* item = isLine ? menu->addSeparator() : menu->addAction(QString());
    item->setEnabled(false);
}

bool SupportTools::menuHasItemToShow(const QMenu* menu) {
    if (!menu) return false;
    // The blank gaps made by addSeparatorWithMenu have neither text nor icon, so a menu holding
    // only gaps and lines counts as having nothing to show.
    for (const QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator() && (!a->text().isEmpty() || !a->icon().isNull())) return true;
    return false;
}

QPoint SupportTools::menuPositionInWindow(QMenu* menu, const QPoint& wanted, const QWidget* view) {
    if (!menu || !view) return wanted;
    const QSize size = menu->sizeHint();
    const QWidget* window = view->window();
    QRect area = window->geometry(); // the client area: the title bar lies above it
    // A menu too large for the window in either direction is kept within the screen's available
    // area instead.
    if (size.height() > area.height() || size.width() > area.width()) {
        if (const QScreen* screen = view->screen()) area = screen->availableGeometry();
    }
    QPoint at = wanted;
    // QRect::right() is left + width - 1, hence the + 1. With a left edge of 100 and a width of
    // 800, a menu 200 wide may start at 899 + 1 - 200 = 700 at most, so a wanted 850 becomes 700.
    // The outer qMax comes last, so a menu larger than the area keeps its left and top edges
    // inside.
    at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - size.width())));
    at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - size.height())));
    return at;
}

QScreen* SupportTools::getScreen() {
    // The primary screen is the answer when no main window can be had or it has no screen.
    if (QWidget* w = mainViewHost().mainWindow ? mainViewHost().mainWindow() : nullptr) {
        if (QScreen* s = w->screen()) return s;
    }
    return QGuiApplication::primaryScreen();
}

QString SupportTools::makeTimeStringByTimeIntervalSince1970(double seconds) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0)).toLocalTime();
    // Month comes before day, in local time, and nothing is padded with zeros: 5 March, 09:07
    // reads "3-5 9:7".
    return QStringLiteral("%1-%2 %3:%4")
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().hour())
        .arg(t.time().minute());
}

std::optional<QString> SupportTools::encodeJsonFrom(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default: {
        // A plain value: write it inside an array and take the element's text.
        QString s = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
        // Drops the two brackets: the text hi is written as ["hi"], six characters, and the middle
        // four, quotes included, are returned.
        return s.mid(1, s.size() - 2);
    }
    }
}

std::optional<QJsonObject> SupportTools::decodeJsonToDictionaryWithJsonString(const QString& json) {
    return decodeJsonToDictionaryWithJsonData(json.toUtf8());
}

std::optional<QJsonObject> SupportTools::decodeJsonToDictionaryWithJsonData(const QByteArray& data) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    // Valid JSON with another top level, such as an array, is refused just like a syntax error.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QJsonArray> SupportTools::decodeJsonToArrayWithJsonData(const QByteArray& data) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    return doc.array();
}

std::optional<HttpRequest> SupportTools::makeHttpRequestWithMethod(const QString& method,
                                                                   const QString& urlString,
                                                                   const std::optional<TextDict>& parms,
                                                                   const std::optional<TextDict>& dataDicts) {
    QUrl url(urlString, QUrl::StrictMode);
    // Relative addresses and those without a host are refused here, before anything is sent.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    if (parms) {
        // Starts from the query already in the URL, so parameters are added to it: "a=1" with b =
        // 2 becomes "a=1&b=2". A name that is already present is not replaced.
        QUrlQuery query(url);
        for (auto it = parms->begin(); it != parms->end(); ++it)
            query.addQueryItem(it.key(), it.value());
        url.setQuery(query);
        if (!url.isValid()) return std::nullopt;
    }
    HttpRequest r;
    r.request = QNetworkRequest(url);
    r.method = method.toUtf8();
    // An empty dictionary still sends the body "{}" with its content type; only an absent one
    // leaves both unset.
    if (dataDicts) {
        QJsonObject o;
        for (auto it = dataDicts->begin(); it != dataDicts->end(); ++it)
            o.insert(it.key(), it.value());
        if (auto text = encodeJsonFrom(o)) {
            r.body = text->toUtf8();
            r.request.setHeader(QNetworkRequest::ContentTypeHeader,
                                QByteArray("application/json; charset=utf-8"));
        }
    }
    return r;
}

std::optional<QString> SupportTools::decodeUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to a QString, so hasError means something
    // only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void SupportTools::sendHttpRequest(HttpRequest request,
                                   std::function<void(std::optional<QString>)> completion) {
    platform::HttpClient::shared().send(std::move(request.request), std::move(request.method),
                                        std::move(request.body),
                                        [completion](const platform::HttpClient::Reply& reply) {
                                            // A reply without a body and a body that is not valid
                                            // UTF-8 look the same to the caller. The completion is
                                            // called unchecked, so it must hold a function.
                                            if (!reply.body) {
                                                completion(std::nullopt);
                                                return;
                                            }
                                            completion(decodeUtf8(*reply.body));
                                        });
}

void SupportTools::sendHttpRequestWithMethod(const QString& method, const QString& urlString,
                                             const std::optional<TextDict>& parms,
                                             const std::optional<TextDict>& dataDicts,
                                             std::function<void(std::optional<QString>)> completion) {
    // A refused address also reports nothing to the completion, so the caller cannot tell it from
    // a failed request. Since the completion may run before this returns, a caller must not hold a
    // lock that the completion takes.
    auto request = makeHttpRequestWithMethod(method, urlString, parms, dataDicts);
    if (!request) {
        // Without a request the answer is known at once: on the main thread it comes before
        // this returns; from another thread it is handed to the main queue.
        if (platform::isMainThread())
            completion(std::nullopt);
        else
            platform::dispatchMain([completion] { completion(std::nullopt); });
        return;
    }
    sendHttpRequest(std::move(*request), std::move(completion));
}

} // namespace lumi
