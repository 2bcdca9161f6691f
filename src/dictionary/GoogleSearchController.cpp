// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/GoogleSearchController.h"

#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "tools/Alert.h"
#include "tools/Extensions.h"
#include "tools/ServerInfo.h"
#include "tools/SupportTools.h"

#include <QDebug>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

namespace lumi {

namespace {
// Fetches one translation per call and reports it through a single Answer. AskOneceWithWordString
// takes the language codes as given, so a caller picks them beforehand, for example with
// choosePair; it then builds the address with makeTranslateUrl and passes a decoded reply through
// classifyReply. Each ending raises this shared counter before the completion runs, so a
// completion already finds its own request counted.
std::atomic<int> sFinished{0};
} // namespace

int GoogleSearchController::finishedRequestCount() {
    return sFinished.load();
}

GoogleSearchController::Pair GoogleSearchController::choosePair(const QString& text, bool isCustomLan,
                                                                const std::optional<CustomLanguage>& custom,
                                                                const QString& studyLanguage) {
    const bool chinese = containsChinese(text);
    // Both conditions are needed: with the custom mode on but no pair chosen, the study language
    // decides below.
    if (isCustomLan && custom) {
        // For pairs with Chinese the text sets the direction: YiHan gives zh to it for a Chinese
        // text and it to zh otherwise. Pairs without Chinese keep their fixed direction.
        auto both = [chinese](const char* other) {
            return chinese ? Pair{"zh", QString::fromLatin1(other)} : Pair{QString::fromLatin1(other), "zh"};
        };
        switch (*custom) {
        case CustomLanguage::YingHan:
            return both("en");
        case CustomLanguage::YiHan:
            return both("it");
        case CustomLanguage::FaHan:
            return both("fr");
        case CustomLanguage::YiYing:
            return {"it", "en"};
        case CustomLanguage::YingYi:
            return {"en", "it"};
        case CustomLanguage::FaYing:
            return {"fr", "en"};
        case CustomLanguage::YingFa:
            return {"en", "fr"};
        }
    }
    return chinese ? Pair{"zh", studyLanguage} : Pair{studyLanguage, "zh"};
}

std::optional<QUrl> GoogleSearchController::makeTranslateUrl(const QString& wordString,
                                                             const QString& sourceLan,
                                                             const QString& targetLan) {
    QUrl url(ServerInfo::serverBaseAddress() + QStringLiteral("/translate"), QUrl::StrictMode);
    // An empty base address would leave "/translate", which is a valid relative URL, so validity
    // alone is not enough; scheme and host must be present too.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    // Each value is encoded whole, so "+", "&", "=" and "#" in the text stay part of the text.
    auto encode = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    // For "a+b" from en to zh the query is "text=a%2Bb&source_lan=en&target_lan=zh".
    url.setQuery(QStringLiteral("text=") + encode(wordString) + QStringLiteral("&source_lan=") +
                     encode(sourceLan) + QStringLiteral("&target_lan=") + encode(targetLan),
                 QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QString GoogleSearchController::classifyReply(const QString& body) {
    if (body.contains(QStringLiteral("错误"))) return QStringLiteral("😰 此时无法进行Google翻译 - ") + body;
    // Works on a copy and removes plain spaces only, so an empty body or "   " counts as no
    // result, while a line break counts as content.
    if (QString(body).remove(u' ').isEmpty()) return QStringLiteral("😰 似乎没有找到合适的结果 ") + body;
    return body;
}

void GoogleSearchController::AskOneceWithWordString(const QString& wordString, const QString& sourceLan,
                                                    const QString& targetLan, Completion completion) {
    const QString failTitle = QStringLiteral("😰 Google翻译失败");
    const auto url = makeTranslateUrl(wordString, sourceLan, targetLan);
    if (!url) {
        // Still on the caller's turn: answer on a later one, as a reply would.
        platform::dispatchMain([completion, failTitle] {
            ++sFinished;
            completion({failTitle, true});
        });
        return;
    }
    QNetworkRequest request(*url);
    platform::HttpClient::shared().send(
        request, "GET", {},
        [completion, failTitle](const platform::HttpClient::Reply& reply) {
            ++sFinished;
            // Tests for a missing body, not an empty one; an empty body goes on to classifyReply.
            // Only this ending also shows an alert.
            if (!reply.body) {
                Alert::showWarningAlertByTitle(failTitle, reply.error, QStringLiteral("好的"));
                completion(
                    {reply.error.isEmpty() ? failTitle : failTitle + QStringLiteral(" - ") + reply.error,
                     true});
                return;
            }
            const auto text = SupportTools::decodeUtf8(*reply.body);
            if (!text) {
                completion({failTitle, true});
                return;
            }
            // Not marked as failed even when classifyReply returns a failure text, because the
            // request itself got a readable reply.
            completion({classifyReply(*text), false});
        },
        platform::HttpClient::kTranslationReplyLimit);
}

} // namespace lumi
