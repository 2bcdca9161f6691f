// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server translation: one GET of "/translate" with the text and its language pair.
#include "dictionary/SearchControllerTypes.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lumi {

class GoogleSearchController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // What one request ended with: the text to show (a translation, or a failure text), and
    // whether it failed on the way (no address, network error, no body, a body not in UTF-8).
    struct Answer {
        QString resultString;
        bool failed = false;
    };
    using Completion = std::function<void(const Answer&)>;

    // Sends one request. The completion runs exactly once, on the main thread, whatever happens.
    static void AskOneceWithWordString(const QString& wordString, const QString& sourceLan,
                                       const QString& targetLan, Completion completion);

    // How many requests have ended since the program started (for tests that wait for one).
    static int finishedRequestCount();

    // The address of one request; none when the base address gives no valid URL.
    static std::optional<QUrl> makeTranslateUrl(const QString& wordString, const QString& sourceLan,
                                                const QString& targetLan);
    // The text shown for a reply body.
    static QString classifyReply(const QString& body);

    // The pair of codes for a text: the user's pair when isCustomLan and one is chosen, else
    // Chinese to the study language or the study language to Chinese.
    struct Pair {
        QString source;
        QString target;
        bool operator==(const Pair&) const = default;
    };
    static Pair choosePair(const QString& text, bool isCustomLan, const std::optional<CustomLanguage>& custom,
                           const QString& studyLanguage);
};

} // namespace lumi
