// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the study page that need no widget: the lists table's rows and index paths, row
// heights, the count label's font size, the ring segments, the counting of memory stacks over
// values copied from the words, the plan chart's data, and the menus of the batch actions.
#include "tools/IndexPath.h"
#include "tools/Settings.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace lumi {

class List;
class Word;
class StudyDataController;

// Rows of the lists table: study lists (section 0) first, then the chapters (section 1).
struct StudyListRows {
    qsizetype studyListCount = 0; // L
    qsizetype chapterCount = 0;   // C

    static StudyListRows ofModel(const StudyDataController& model);
    std::optional<IndexPath> convertRowToIndexPathWithRow(qsizetype row) const;
    // Section 0: item; section 1: L + item; the special lists have no row.
    static std::optional<qsizetype> rowOfIndexPath(const IndexPath& indexPath, qsizetype studyListCount);
    std::optional<qsizetype> rowOfIndexPath(const IndexPath& indexPath) const {
        return rowOfIndexPath(indexPath, studyListCount);
    }
    // 75 for the first row of a section, 35 for every other row (also one without a list).
    int heightOfRow(qsizetype row) const;
    static constexpr int kHeaderRowHeight = 75;
    static constexpr int kRowHeight = 35;
};

// "单词堆栈" for the list named "Default", otherwise the name (empty when it has none).
QString studyListDisplayName(const std::optional<QString>& listName);
// Point size of the word count: 10 below 10 words, 8 up to 99, 6 from 100 on.
int listNumFontSize(int total);

// One list's memory stack: "total", "memo_start", "memo_known", "memo_familiar", "memo_danger".
struct MemoStack {
    int total = 0;
    int memo_start = 0;
    int memo_known = 0;
    int memo_familiar = 0;
    int memo_danger = 0;
    bool operator==(const MemoStack&) const = default;
};

// The stacks of one count: one per study list, one per chapter.
struct MemoStacks {
    QList<MemoStack> lists;
    QList<MemoStack> chapters;
    const MemoStack* at(const IndexPath& indexPath) const;
};

// The values of the words that the count reads, copied on the main thread.
struct MemoWordValues {
    std::optional<QString> curve_points;
    qint16 memo = -1;
};
struct MemoCountInput {
    bool curveMode = false;
    std::vector<std::vector<MemoWordValues>> lists;
    std::vector<std::vector<MemoWordValues>> chapters;
    // For the plan chart: every live word of the language, the mode its titles follow, now.
    std::vector<MemoWordValues> allNewAddWords;
    Settings::Value memoMode = Settings::Value::memo_mode_normal;
    QDateTime now;

    // The study model's arrays, copied (main thread). Chapters only when there are word books.
    static MemoCountInput copyFromModel(const StudyDataController& model, bool curveMode);
};

// Counts the stacks (and the plan chart's data in `plan`); a pure function of its input, safe
// on any thread.
MemoStacks preMakeListsData(const MemoCountInput& input, QJsonObject* plan = nullptr);
MemoStack countMemoStack(const std::vector<MemoWordValues>& words, bool curveMode);
// Forgets the curve states that the counts keep between them (tests and benchmarks).
void resetCurveStateCacheForTests();

// One segment of the ring: a share of the circle from start to end (0…1), and its colour.
struct RingSegment {
    double start = 0;
    double end = 0;
    QColor color; // invalid: no stroke
};
// Start, known, familiar, danger, then the grey remainder; a segment of at least 0.07 stops 0.07
// early and leaves a gap.
QList<RingSegment> ringSegments(double memoStart, double memoKnow, double memoFamiliar, double memoDager);

// The plan chart's data: the stacks of every live word and what was studied today.
// curveMode: the states come from the curves (the stored memory mode); memoMode: what the page
// titles its stacks by (the word list's cached mode).
QJsonObject makePlanData(const QList<Word*>& allNewAddWords, bool curveMode, Settings::Value memoMode,
                         const QDateTime& now);
QJsonObject makePlanData(const std::vector<MemoWordValues>& allNewAddWords, bool curveMode,
                         Settings::Value memoMode, const QDateTime& now);

// Issues numbers for requests and accepts only the answer to the latest one.
class LatestRequestGate {
public:
    quint64 begin() { return ++mLatest; }
    bool isLatest(quint64 generation) const { return generation == mLatest; }
    // Marks the latest request answered.
    void finish(quint64 generation) {
        if (generation == mLatest) mAnswered = generation;
    }
    bool isWaiting() const { return mAnswered != mLatest; }

private:
    quint64 mLatest = 0;
    quint64 mAnswered = 0;
};

// The target menu of copy and move: every live list and word book of the language; the current
// list (for a chapter, the first word book) checked and disabled.
struct TargetMenuItem {
    QString title;
    QString unicoID;
    bool checked = false;
    bool enabled = true;
};
QList<TargetMenuItem> targetMenuItems(const QList<List*>& allNewAddLists, const QString& currentListUnicoID);

// The memory-mark menu: five states by the current memory mode, then "模拟一次记忆".
struct MarkMenuItem {
    QString identifier;
    QString title;
};
QList<MarkMenuItem> markMenuItems();

// What the toast says after one word's mark: whether the word stays under the memory filter.
QString visibilityNoticeText(const QString& wordString, const QString& memoType,
                             const QList<Settings::Value>& curveMemos);

} // namespace lumi
