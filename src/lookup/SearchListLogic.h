// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the search page's result and history list, apart from its widgets: the rows the
// list builds itself, how an answer is arranged for the display mode, when the first row is
// chosen automatically, what choosing a row does, and when a word goes into the history.
// Display and search modes are their raw values ("normal", "normal_first_cell_super",
// "history", "supersearch", "stopdisplaying", …).
#include "dictionary/ResultModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumi {

class SearchListLogic {
public:
    static inline const QString kNoResultText = QStringLiteral("没有找到结果, 试试其它查词模式吧");
    static inline const QString kEmptyHistoryText = QStringLiteral("👻 无历史记录");

    static ResultModel superSearchRow(const QString& searchingText);
    static ResultModel noResultRow(const QString& searchingText);
    static ResultModel placeholderRow(const QString& typedText);
    static ResultModel historyRow(const std::optional<QString>& word, const std::optional<QString>& key,
                                  double historyID);
    static ResultModel emptyHistoryRow();

    struct Arranged {
        QList<ResultModel> rows;
        std::optional<QString> displayMode; // set when the answer changes the display mode
    };
    // The rows of an answer (records non-empty: in their order, with the deeper-search row first
    // when a normal look-up found no headword equal to the searched text; empty: one row).
    static Arranged arrangeResults(const QList<ResultModel>& records, bool offerSuperSearch,
                                   const QString& searchMode, const QString& displayMode,
                                   const QString& searchingText);

    // Whether the automatic (or Return key) choice of row 0 happens.
    static bool shouldSelectFirstRow(const QString& word, bool userClick, const QString& displayMode,
                                     const QString& searchingText, qsizetype rowCount);

    enum class Choice { Nothing, SuperSearch, Translate, Show };
    // What choosing row i does in the display mode.
    static Choice choiceForRow(qsizetype row, qsizetype rowCount, const QString& displayMode);
    // Whether a shown row goes into the history (never the same headword twice in a row).
    static bool shouldRecordChosenRow(qsizetype row, const ResultModel& record, const QString& displayMode,
                                      const std::optional<QString>& lastInserted);
    // The headword and meaning to record when the box is emptied after a look-up, or none.
    static std::optional<std::pair<QString, QString>>
    recordOnClearing(const QString& newText, const QString& previousText, const QString& displayMode,
                     const QList<ResultModel>& results, const std::optional<QString>& lastInserted);

    // The context of a full-text row: the line of the main part ("<br>"-separated, "(N)" marks
    // and the entry's own separator lines dropped) that first holds the searched text, with the
    // line before it (never the entry's first line) and the line after it, as plain text; lines
    // equal to the headword are left out. Empty outside the display mode "mainparte".
    static QStringList contextLines(const QString& index, const QString& mainPart, const QString& searching,
                                    const QString& displayMode);

    // Full-width rows with the formatted headword: "mainparte", "google_waiting", "google".
    static bool isFormattedMode(const QString& displayMode);
};

} // namespace lumi
