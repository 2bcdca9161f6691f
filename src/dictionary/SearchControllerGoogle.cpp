// SPDX-License-Identifier: GPL-3.0-or-later
// Translation requests of the look-up controller and the routing of their answers.
#include "dictionary/DictionaryLog.h"
#include "dictionary/GoogleSearchController.h"
#include "dictionary/SearchController.h"
#include "platform/Dispatch.h"
#include "tools/Settings.h"

#include <QDebug>

namespace lumi {

void SearchController::trigerGoogleSearchWithSeachText(const QString& seachText, bool isCustomLan,
                                                       QObject* context) {
    // The fast search's answers go to its own view; everything else to the result list.
    const bool fast = context && context == mFastSearchContext.data();
    const quint64 number = fast ? mFastNumber : mSearchNumber;
    if (seachText.isEmpty()) {
        // Nothing to send, but the search ends here: the page must not look busy for ever.
        if (!fast && number == mSearchNumber) endOfListRequest();
        return;
    }
    const auto pair = GoogleSearchController::choosePair(seachText, isCustomLan, mCustomLanguage,
                                                         Settings::mPreferredLanguage());
    QPointer<SearchController> self(this);
    QPointer<QObject> target(fast ? context : nullptr);
    GoogleSearchController::AskOneceWithWordString(
        seachText, pair.source, pair.target,
        [self, target, seachText, pair, number, fast](const GoogleSearchController::Answer& answer) {
            qCDebug(lcDictionary).noquote()
                << "Google translation:" << pair.source << pair.target << answer.resultString;
            if (!self) return;
            // A view that went away takes nothing; a list answer still ends its search.
            if (fast && !target) return;
            self->googleSearchCallBackWithContext(fast ? target.data() : nullptr, seachText,
                                                  answer.resultString, number);
        });
}

void SearchController::googleSearchCallBackWithContext(QObject* context, const QString& searching,
                                                       const QString& resultString, quint64 number) {
    if (context) {
        // The fast search's answer: shown only while it is the panel's latest and its view is current.
        if (number != mFastNumber || context != mFastSearchContext.data()) return;
        emit fastSearchResult(context, searching, resultString);
        return;
    }
    if (number != mSearchNumber) return; // a newer search owns the list and the busy flag
    stopLoadingAimation();
    // An emptied box shows the history, and the display mode stays the history's.
    if (isEmptyTypedText()) return;
    setMDisplayingMode(DisplayingMode::google);
    QPointer<SearchController> self(this);
    platform::dispatchMain([self, searching, resultString, number] {
        if (!self || number != self->mSearchNumber) return;
        if (self->isEmptyTypedText()) return;
        self->setMDisplayingMode(DisplayingMode::google);
        ResultModel r;
        r.dizio_name = QString();
        r.searching = QString();
        r.result_index = searching; // the text that was translated, not whatever is typed now
        r.result_mean = resultString;
        r.result_mainpart = QString();
        self->deliverSearchResults({r}, false, number);
    });
}

void SearchController::fastSearchCallBackWithSearching(const QString& searching,
                                                       const QString& resultString) {
    if (mFastSearchContext) emit fastSearchResult(mFastSearchContext.data(), searching, resultString);
}

} // namespace lumi
