// SPDX-License-Identifier: GPL-3.0-or-later
// The version check: once a day (60 s after start-up) and when the user asks.
#include "app/AppLog.h"
#include "app/LimitFunction.h"

#include "data/StudyDataController.h"
#include "platform/Bundle.h"
#include "platform/HttpClient.h"
#include "tools/Alert.h"
#include "tools/MyDateFormatter.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QDateTime>
#include <QDebug>
#include <QVersionNumber>

namespace lumi {

namespace {

// Asks the server for its newest version and offers an update when that is higher than the running
// one. A daily check first compares the stored skip day with today's text from here, then joins
// the path of a manual check. The reply is checked field by field, and a refused one ends in
// checkFailed, which leaves the skip day alone, so a later daily check asks again. The skip day is
// written when the program is current or the user declines.
QString todayText() {
    return MyDateFormatter(QString::fromLatin1(MyDateFormatter::kDayTime))
        .stringFromDate(QDateTime::currentDateTime());
}

// A dotted version ("1.10"), compared part by part; none for anything else.
std::optional<QVersionNumber> versionOf(const QString& text) {
    qsizetype suffix = 0;
    const QVersionNumber v = QVersionNumber::fromString(text.trimmed(), &suffix);
    // The whole trimmed text must be used up: "1.10-beta" parses as 1.10 but stops at index 4 of
    // 9, so it gives none, as empty text does.
    if (v.isNull() || suffix != text.trimmed().size()) return std::nullopt;
    return v;
}

void checkFailed(bool isManual, const QString& why) {
    qCWarning(lcApp).noquote() << "version check:" << why << "; no update is offered";
    // A daily check fails with the log line alone; a manual one has a progress alert open, which
    // must be closed before the notification.
    if (!isManual) return;
    Alert::hideProgressingAlert();
    Alert::showNotificationByTitle(QStringLiteral("检查更新失败"),
                                   QStringLiteral("暂时无法连接服务器, 请稍后再试"), 3.0);
}

void handleReply(bool isManual, const platform::HttpClient::Reply& reply) {
    if (!reply.body || reply.status != 200) {
        checkFailed(isManual,
                    reply.error.isEmpty() ? QStringLiteral("status %1").arg(reply.status) : reply.error);
        return;
    }
    const auto answer = SupportTools::decodeJsonToDictionaryWithJsonData(*reply.body);
    if (!answer) {
        checkFailed(isManual, QStringLiteral("the reply is no JSON object"));
        return;
    }
    // The server's upload limit, for the sync's requests.
    if (const QJsonValue limit = answer->value(QStringLiteral("max_body_bytes"));
        limit.isDouble() && limit.toDouble() >= 1024)
        StudyDataController::setServerBodyLimit(qsizetype(std::min(limit.toDouble(), 1e12)));
    // The upload limit is already stored here, so a reply refused below for its version fields
    // still updates it.
    const QJsonValue version = answer->value(QStringLiteral("version"));
    const QJsonValue description = answer->value(QStringLiteral("update_description"));
    const QJsonValue downloadUrl = answer->value(QStringLiteral("download_url"));
    if (!version.isString() || !description.isString() || !downloadUrl.isString()) {
        checkFailed(isManual,
                    QStringLiteral("the reply lacks a text version, update_description or download_url"));
        return;
    }
    const auto latest = versionOf(version.toString());
    const auto current = versionOf(platform::Bundle::shortVersion());
    if (!latest || !current) {
        checkFailed(isManual,
                    QStringLiteral("the version \"%1\" is no dotted version").arg(version.toString()));
        return;
    }
    if (isManual) Alert::hideProgressingAlert();
    const QString descriptionText = description.toString();
    const QString urlText = downloadUrl.toString();
    const QVersionNumber latestVersion = *latest;
    const QVersionNumber currentVersion = *current;
    // The reply is only borrowed during the callback, so the delayed step captures its own copies
    // of the texts and versions.
    SupportTools::delay(1.0, [isManual, latestVersion, currentVersion, descriptionText, urlText] {
        // Parts compare as numbers: 1.10 is above 1.9 because 10 > 9, where a text comparison
        // would say the opposite.
        if (latestVersion > currentVersion) {
            LimitFunction::showUpdateAlert(descriptionText, urlText);
            return;
        }
        // Being current counts as today's check done: checkUpdateDaily now returns early until the
        // date text changes.
        Settings::setLatestSkipDayWithDateString(todayText());
        Settings::setSkipedDaysWithDaysString(QString());
        if (isManual) SupportTools::showToastByMessage(QStringLiteral("当前版本是最新的"));
    });
}

} // namespace

void LimitFunction::checkUpdateDaily() {
    const auto skipDay = Settings::getLatestSkipDay();
    if (skipDay && *skipDay == todayText()) return;
    checkUpdate(false);
}

void LimitFunction::checkUpdate(bool isManual) {
    if (isManual)
        Alert::showProgressingAlertWithTitle(QStringLiteral("正在检查更新"),
                                             QStringLiteral("澜图的最新动态, 请留意我们的网站"));
    // The progress alert is already open for a manual check, so a bad address must also leave
    // through checkFailed.
    const auto url = ServerInfo::versionCheckURL();
    if (!url) {
        checkFailed(isManual, QStringLiteral("the server address is no URL"));
        return;
    }
    platform::HttpClient::shared().get(
        *url, [isManual](const platform::HttpClient::Reply& reply) { handleReply(isManual, reply); },
        platform::HttpClient::kVersionCheckReplyLimit);
}

void LimitFunction::showUpdateAlert(const QString& description, const QString& downloadUrl) {
    Alert::Spec spec;
    spec.messageText = QStringLiteral("澜图可以更新啦");
    spec.informativeText = description + QStringLiteral("\n\n安装新版本之前请记得同步单词本数据哦\n");
    spec.style = Alert::Style::Warning;
    // The order is tied to the switch below: the first button declines, the second downloads.
    spec.buttons = {QStringLiteral("不再提醒"), QStringLiteral("下载更新")};
    switch (Alert::runModal(spec)) {
    case Alert::kFirstButton:
        // Silences the daily check for the rest of today; a manual check does not read this day.
        Settings::setLatestSkipDayWithDateString(todayText());
        break;
    case Alert::kSecondButton: {
        // Only a web address is opened; anything else the server names is refused with a word.
        const QUrl url(downloadUrl.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            SupportTools::openUrlWithUrlString(downloadUrl.trimmed());
        else
            Alert::showWarningAlertByTitle(QStringLiteral("链接解析失败"), downloadUrl,
                                           QStringLiteral("好的"));
        break;
    }
    // Any other result stores nothing, so the next daily check may offer the update again.
    default:
        break;
    }
}

} // namespace lumi
