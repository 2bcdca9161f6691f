// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SearchListLogic.h"

#include "lookup/SearchDetagliRenderer.h"
#include "tools/SupportTools.h"

#include <QRegularExpression>

namespace lumi {

namespace {
// With emptyTexts the three texts are present but empty, not absent. The difference counts:
// shouldRecordChosenRow and recordOnClearing reject a row whose result_mean is absent, but not one
// where it is empty.
ResultModel row(std::optional<QString> searching, std::optional<QString> index, bool emptyTexts) {
    ResultModel r;
    if (emptyTexts) {
        r.dizio_name = QString();
        r.result_mean = QString();
        r.result_mainpart = QString();
    }
    r.searching = std::move(searching);
    r.result_index = std::move(index);
    return r;
}
} // namespace

ResultModel SearchListLogic::superSearchRow(const QString& s) {
    return row(s, s, true);
}
// The fixed message takes the place of the headword, while searching keeps what was typed.
ResultModel SearchListLogic::noResultRow(const QString& s) {
    return row(s, kNoResultText, true);
}
// The reverse of noResultRow: the typed text is shown as the headword and searching is empty.
ResultModel SearchListLogic::placeholderRow(const QString& typed) {
    return row(QString(), typed, true);
}

// Reuses the result fields for history: the stored key goes into result_mean and the time, made
// from historyID as seconds since 1970, into result_mainpart. An absent word or key stays absent.
ResultModel SearchListLogic::historyRow(const std::optional<QString>& word, const std::optional<QString>& key,
                                        double historyID) {
    ResultModel r;
    r.result_index = word;
    r.result_mean = key;
    r.result_mainpart = SupportTools::makeTimeStringByTimeIntervalSince1970(historyID);
    return r;
}

ResultModel SearchListLogic::emptyHistoryRow() {
    ResultModel r;
    r.result_index = kEmptyHistoryText;
    r.result_mean = QString();
    r.result_mainpart = QString();
    return r;
}

// Decides the rows and, where needed, a new display mode, which must be used together because
// choiceForRow reads the row's meaning from the mode. When the records are shown unchanged,
// displayMode keeps its initial value.
SearchListLogic::Arranged SearchListLogic::arrangeResults(const QList<ResultModel>& records,
                                                          bool offerSuperSearch, const QString& searchMode,
                                                          const QString& displayMode,
                                                          const QString& searchingText) {
    Arranged a;
    if (!records.isEmpty()) {
        a.rows = records;
        // The extra row is offered only in the normal modes and without an exact match, ignoring
        // case. Typing "cas" with records "casa" and "caso" gives three rows, the first being the
        // super search; typing "Casa" leaves the two records as they are.
        if (searchMode == QLatin1String("normal") && displayMode == QLatin1String("normal")) {
            const QString wanted = searchingText.toLower();
            bool exact = false;
            for (const ResultModel& r : records)
                if (r.result_index && r.result_index->toLower() == wanted) exact = true;
            if (!exact) {
                a.displayMode = QStringLiteral("normal_first_cell_super");
                a.rows.prepend(superSearchRow(searchingText));
            }
        }
    } else if (offerSuperSearch) {
        a.displayMode = QStringLiteral("supersearch");
        a.rows = {superSearchRow(searchingText)};
    } else {
        a.displayMode = QStringLiteral("stopdisplaying");
        a.rows = {noResultRow(searchingText)};
    }
    return a;
}

// Without a user click, modes whose first row would start a super search or a translation are
// ruled out first. Otherwise the single row of "supersearch" would pass the rowCount == 1 test and
// start by itself.
bool SearchListLogic::shouldSelectFirstRow(const QString& word, bool userClick, const QString& displayMode,
                                           const QString& searchingText, qsizetype rowCount) {
    if (!userClick &&
        (displayMode == QLatin1String("google_waiting") || displayMode == QLatin1String("supersearch") ||
         displayMode == QLatin1String("normal_first_cell_super")))
        return false;
    return word.toLower() == searchingText.toLower() || rowCount == 1;
}

// The bounds come first, so a stale or negative row gives Nothing. In "normal_first_cell_super"
// only row 0 means super search and row 1 is an ordinary result, while in "supersearch" any valid
// row does.
SearchListLogic::Choice SearchListLogic::choiceForRow(qsizetype row, qsizetype rowCount,
                                                      const QString& displayMode) {
    if (row < 0 || row >= rowCount) return Choice::Nothing;
    if (displayMode == QLatin1String("stopdisplaying")) return Choice::Nothing;
    if ((row == 0 && displayMode == QLatin1String("normal_first_cell_super")) ||
        displayMode == QLatin1String("supersearch"))
        return Choice::SuperSearch;
    if (displayMode == QLatin1String("google_waiting")) return Choice::Translate;
    return Choice::Show;
}

bool SearchListLogic::shouldRecordChosenRow(qsizetype row, const ResultModel& record,
                                            const QString& displayMode,
                                            const std::optional<QString>& lastInserted) {
    if (!record.result_index || !record.result_mean) return false;
    // Row 0 is recorded only in "google" mode; later rows are recorded in any mode but "history".
    // So row 2 in "normal" is eligible and row 0 is not.
    const bool eligible =
        (row > 0 && displayMode != QLatin1String("history")) || displayMode == QLatin1String("google");
    // With nothing inserted yet lastInserted is empty and differs from any headword. The
    // comparison is case-sensitive.
    return eligible && record.result_index != lastInserted;
}

// Gives the first result's headword and meaning when the text goes from filled to empty, and none
// in other cases or when that headword was the last one inserted.
std::optional<std::pair<QString, QString>>
SearchListLogic::recordOnClearing(const QString& newText, const QString& previousText,
                                  const QString& displayMode, const QList<ResultModel>& results,
                                  const std::optional<QString>& lastInserted) {
    if (!newText.isEmpty() || previousText.isEmpty() || displayMode == QLatin1String("stopdisplaying"))
        return std::nullopt;
    if (results.isEmpty() || !results.first().result_index || !results.first().result_mean)
        return std::nullopt;
    if (results.first().result_index == lastInserted) return std::nullopt;
    return std::make_pair(*results.first().result_index, *results.first().result_mean);
}

// Picks the lines around the first hit of the searched text inside an entry, for main-part
// searches only. Returns an empty list when nothing matches.
QStringList SearchListLogic::contextLines(const QString& index, const QString& mainPart,
                                          const QString& searching, const QString& displayMode) {
    if (displayMode != QLatin1String("mainparte") || searching.isEmpty()) return {};
    static const QRegularExpression numbered(QStringLiteral("\\(\\d+\\)"));
    // Drops sense numbers such as "(1)" or "(12)" before the text is split, so they appear neither
    // in the match nor in the output.
    QString text = mainPart;
    text.remove(numbered);
    // Heading and separator lines are left out before the search, so the neighbours picked later
    // are neighbours among the kept lines, not necessarily in the entry.
    QStringList lines;
    for (const QString& line : text.split(QStringLiteral("<br>"))) {
        if (line.contains(QStringLiteral("★《意汉词典》★")) ||
            line.contains(QStringLiteral("★　自反动词与副词：")) ||
            line.contains(QStringLiteral("★　常用短语：")) || line.contains(QStringLiteral("[P]")) ||
            line.contains(QStringLiteral("--------------------")))
            continue;
        lines.append(line);
    }
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Compares plain text, so a search for "b" is not satisfied by a <b> tag.
        if (SearchDetagliRenderer::plainKeyText(lines[i]).contains(searching, Qt::CaseInsensitive)) {
            at = i;
            break;
        }
    }
    if (at < 0) return {};
    QStringList picked;
    if (at >= 2) picked.append(lines[at - 1]);
    picked.append(lines[at]);
    if (at + 1 < lines.size()) picked.append(lines[at + 1]);
    QStringList out;
    for (const QString& line : picked) {
        // Shown as text: tags dropped, blanks collapsed (words keep their spaces).
        const QString plain = SearchDetagliRenderer::plainKeyText(line);
        // Empty lines and lines that only repeat the headword are dropped after picking and not
        // replaced, so the result can hold fewer than three lines or none.
        if (plain.isEmpty() || plain.toLower() == index.toLower()) continue;
        out.append(plain);
    }
    return out;
}

// The comparison is exact and case-sensitive; any other mode, including an empty one, gives false.
bool SearchListLogic::isFormattedMode(const QString& displayMode) {
    return displayMode == QLatin1String("mainparte") || displayMode == QLatin1String("google_waiting") ||
           displayMode == QLatin1String("google");
}

} // namespace lumi
