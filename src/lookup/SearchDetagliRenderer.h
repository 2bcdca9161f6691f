// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns what is known about the displayed word (headword, key text, the dictionaries' entries and
// the user's note) into the HTML of the word detail page, and hands it to the page's
// displayContent().
//
// Every text that is not a pack's own HTML (the headword, the key text, the note, a pack title in
// an attribute) is escaped before it goes into the page: the headword can be text caught from any
// program, and the page may ask the native side to open addresses.
#include "dictionary/ResultModel.h"
#include "dictionary/WordShell.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumi {

class SearchDetagliVCor;

class SearchDetagliRenderer {
public:
    static SearchDetagliRenderer& shared();

    // The title of the main Italian-Chinese pack: entries of a pack with this title get the
    // structured layout. A preference, so that a user's pack of that kind can be named.
    static inline const QString kMainDizioTitleKey = QStringLiteral("MAIN-DIZIO-TITLE");
    static inline const QString kDefaultMainDizioTitle = QStringLiteral("意汉词典");
    static inline const QString kProverbsDizioTitle = QStringLiteral("1000 Italian Proverbs");
    static QString mMainDizioTitle();
    static void setMMainDizioTitle(const QString& title);

    // Each render goes into the view it is given (nothing without one): the view that shows the
    // word, or the one whose engine call is answered.
    void doFastRenderWithResultIndex(SearchDetagliVCor* view, const QString& resultIndex,
                                     const QString& resultMean);
    void doPlainRenderWithResults(SearchDetagliVCor* view, const QList<ResultModel>& results);
    // May replace the view's key text with the keys of the parsed main-dictionary entry.
    void doFullRenderWithResults(SearchDetagliVCor* view, const QList<ResultModel>& results);

    // ---- pure page building ----

    // The note block: the first note's content, lines joined by <br>, escaped; empty without a note.
    static QString makeAppuntoBlock(const std::optional<QString>& noteContent, bool touchAction);
    static QString fastRenderHTML(const QString& index, const QString& key,
                                  const std::optional<QString>& note);
    static QString plainRenderHTML(const QList<ResultModel>& results, const std::optional<QString>& note);

    using EntryParser = std::function<WordShell::oneword(const QString& index, const QString& mainpart)>;
    struct FullRender {
        QString html;
        QString keyText; // the key text after the render
    };
    // The parser defaults to WordShell::shared(); the main title to mMainDizioTitle().
    static FullRender fullRenderHTML(const QString& index, const QString& key,
                                     const QList<ResultModel>& results, const std::optional<QString>& note,
                                     const QString& mainDizioTitle, const EntryParser& parser = {});

    // The structured entry; keyText is the view's key text at that moment.
    static QString MakeItalianHTMLStringWithOneWord(const WordShell::oneword& oneWord,
                                                    const QString& keyText);
    static QString MakeOriginHTMLStringWithOriginString(const QString& originString);
    static QString MakeNormalDizioHtmlStringWithTitleString(const QString& titleString,
                                                            const QString& contentString);
    // The text of the detail page file, empty when it cannot be read.
    static QString MakeDizioCSSAndJS();

    // "displayContent([html]);", or none when the JSON cannot be made.
    static std::optional<QString> makeDisplayContentScript(const QString& html);

    // Text safe inside HTML content and attribute values (& < > " ').
    static QString escapeHtml(const QString& text);
    // The plain text of an HTML fragment: tags dropped (a <br> or block tag reads as a blank),
    // the common entities decoded, blanks collapsed and trimmed.
    static QString plainKeyText(const QString& html);

    // The note on a word in the study data, or none.
    static std::optional<QString> appuntoContentOfWord(const QString& word);

private:
    SearchDetagliRenderer() = default;
    static void send(SearchDetagliVCor* view, const QString& html);
};

} // namespace lumi
