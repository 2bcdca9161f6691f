// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Class-level utilities that every part of the program reaches for: delays on the main queue,
// JSON texts, one HTTP request with a JSON body, links, the pasteboard, toasts and screens.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QScreen;
class QWidget;

namespace lumi {

using TextDict = QMap<QString, QString>;

struct HttpRequest {
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
};

class SupportTools {
public:
    static void delay(double seconds, std::function<void()> closure);
    // Opens an http or https link in the browser; anything else shows "链接解析失败".
    static void openUrlWithUrlString(const QString& urlString);
    static void setPasteboardStringWithContent(const QString& content);

    // The main window as the support tools see it, installed by app at start-up (LayerSeams).
    // Unset, there is no top controller, toasts need a view, and screens are the primary one.
    struct MainViewHost {
        std::function<QWidget*()> topViewController; // the main view controller, null before it
        std::function<QWidget*()> toastHost;         // the main window's content, null before it
        std::function<QWidget*()> mainWindow;        // the main window, null before it
    };
    static void setMainViewHost(MainViewHost host);

    // Controllers of the main window by identifier (the window layouts register factories).
    using ControllerFactory = std::function<QWidget*()>;
    static void registerStoryBoardController(const QString& identifier, ControllerFactory factory);
    static QWidget* getStoryBoardControllerByIDWithIdentifier(const QString& identifier);
    static QWidget* topViewController();

    static void showToastByMessage(const QString& message, QWidget* view = nullptr, double duration = 2.0);
    static void showCenterToastByMessage(const QString& message, QWidget* view = nullptr,
                                         double duration = 2.0);
    static void addSeparatorWithMenu(QMenu* menu, bool isLine);
    // Whether the menu would show anything: a visible item with a caption. A menu without one
    // must not be opened (it would pop up invisible and take the next click).
    static bool menuHasItemToShow(const QMenu* menu);
    // Where a menu wanted at the global point goes so that it lies inside the window of the
    // view, as far as it fits there (else inside the view's screen).
    static QPoint menuPositionInWindow(QMenu* menu, const QPoint& wanted, const QWidget* view);
    static QScreen* getScreen();
    // "M-d H:m" of the moment in local time, numbers without leading zeros.
    static QString makeTimeStringByTimeIntervalSince1970(double seconds);

    // Compact JSON of an object, array or plain value; none for an undefined value.
    static std::optional<QString> encodeJsonFrom(const QJsonValue& value);
    static std::optional<QJsonObject> decodeJsonToDictionaryWithJsonString(const QString& json);
    static std::optional<QJsonObject> decodeJsonToDictionaryWithJsonData(const QByteArray& data);
    static std::optional<QJsonArray> decodeJsonToArrayWithJsonData(const QByteArray& data);

    static std::optional<HttpRequest> makeHttpRequestWithMethod(const QString& method,
                                                                const QString& urlString,
                                                                const std::optional<TextDict>& parms,
                                                                const std::optional<TextDict>& dataDicts);
    // The completion runs exactly once, on the main thread: the body as UTF-8 whenever the
    // server answered (whatever the status), none on any failure or a body that is not UTF-8.
    static void sendHttpRequestWithMethod(const QString& method, const QString& urlString,
                                          const std::optional<TextDict>& parms,
                                          const std::optional<TextDict>& dataDicts,
                                          std::function<void(std::optional<QString>)> completion);
    // The same completion rules for a prepared request.
    static void sendHttpRequest(HttpRequest request, std::function<void(std::optional<QString>)> completion);
    static std::optional<QString> decodeUtf8(const QByteArray& bytes);
};

} // namespace lumi
