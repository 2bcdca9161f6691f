// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/StudyPageRules.h"

#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "tools/MioColor.h"

#include <QJsonObject>
#include <QMutex>

namespace lumi {

// Holds the study page's calculations apart from its widgets: row mapping, memory counts, ring
// arcs, plan data, menus and notices. For a count, copyFromModel first takes plain values out of
// the Word objects, then preMakeListsData turns them into one MemoStack per list and chapter and,
// if asked, the plan. Decoded curve states pass from one count to the next through a mutex-guarded
// cache, which each count reads at its start and extends at its end.
StudyListRows StudyListRows::ofModel(const StudyDataController& model) {
    return {model.studyLists.size(), model.studyBookChapters.size()};
}

// Lists come first, then chapters. With 3 lists and 2 chapters, row 2 is {0, 2}, row 3 is {1, 0}
// and row 5 is nullopt.
std::optional<IndexPath> StudyListRows::convertRowToIndexPathWithRow(qsizetype row) const {
    if (row < 0) return std::nullopt;
    if (row < studyListCount) return IndexPath{0, int(row)};
    if (row < studyListCount + chapterCount) return IndexPath{1, int(row - studyListCount)};
    return std::nullopt;
}

// Inverse of the mapping above, but the item is not checked against the section's size.
std::optional<qsizetype> StudyListRows::rowOfIndexPath(const IndexPath& indexPath, qsizetype studyListCount) {
    if (indexPath.section == 0) return indexPath.item;
    if (indexPath.section == 1) return studyListCount + indexPath.item;
    return std::nullopt;
}

// The first row of either section carries the title and is taller. With no lists, row 0 is already
// the first chapter and gets the header height; a row out of range gets the plain one.
int StudyListRows::heightOfRow(qsizetype row) const {
    const auto path = convertRowToIndexPathWithRow(row);
    return path && path->item == 0 ? kHeaderRowHeight : kRowHeight;
}

QString studyListDisplayName(const std::optional<QString>& listName) {
    if (listName == QStringLiteral("Default")) return QStringLiteral("单词堆栈");
    return listName.value_or(QString());
}

// More digits get a smaller size: 9 gives 10, 10 and 99 give 8, 100 gives 6.
int listNumFontSize(int total) {
    if (total < 10) return 10;
    if (total < 100) return 8;
    return 6;
}

// Null is an ordinary answer, since there can be fewer stacks than rows. The pointer refers into
// this object's lists and is valid only while they stay unchanged.
const MemoStack* MemoStacks::at(const IndexPath& indexPath) const {
    const QList<MemoStack>* section = indexPath.section == 0   ? &lists
                                      : indexPath.section == 1 ? &chapters
                                                               : nullptr;
    if (!section || indexPath.item < 0 || indexPath.item >= section->size()) return nullptr;
    return &section->at(indexPath.item);
}

namespace {
std::vector<MemoWordValues> copyValues(const QList<Word*>& words) {
    std::vector<MemoWordValues> out;
    out.reserve(words.size());
    for (const Word* w : words)
        out.push_back({w->curve_points(), w->memo()});
    return out;
}
} // namespace

// Leaves now and memoMode for the caller to set; preMakeListsData needs now for its day and both
// for a plan.
MemoCountInput MemoCountInput::copyFromModel(const StudyDataController& model, bool curveMode) {
    MemoCountInput input;
    input.curveMode = curveMode;
    // A study list beyond the end of its words gets no stack.
    const qsizetype n = qMin(model.studyLists.size(), model.studyListWords.size());
    input.lists.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        input.lists.push_back(copyValues(model.studyListWords.at(i)));
    input.allNewAddWords = copyValues(model.allNewAddWords);
    // Without a study book no chapter is copied, even if the model holds chapter words.
    if (!model.studyBooks.isEmpty()) {
        input.chapters.reserve(model.studyBookChapterWords.size());
        for (const QList<Word*>& words : model.studyBookChapterWords)
            input.chapters.push_back(copyValues(words));
    }
    return input;
}

namespace {
// The state of a curve depends on its text alone, so the states found by one count serve the
// next ones: a reload after a mark decodes only the curves that changed. Shared by the counts
// that run side by side; each works on its own copy and hands back what it found.
struct CurveStateCache {
    QMutex lock;
    QHash<QString, QString> states;
    // Today's review state of a curve text, for the day named.
    QString day;
    // Unlike states, these answers depend on the date too, so they may be used only while day
    // matches.
    QHash<QString, int> todays;
};
CurveStateCache& curveStateCache() {
    static CurveStateCache cache;
    return cache;
}
// Kept while it holds no more than this many texts beyond the words of the last count.
constexpr qsizetype kCacheSlack = 20000;

// Looks up states for one count without locking. The known tables are snapshots of the shared
// cache; the found tables collect only what this count had to decode, so only that needs merging
// afterwards. A text repeated within the count is decoded once.
struct StateFinder {
    bool curveMode = false;
    QHash<QString, QString> known;
    QHash<QString, QString> found;
    QDateTime now;
    QHash<QString, int> knownToday;
    QHash<QString, int> foundToday;
    // A miss is worked out from now, so whoever builds the finder must set it before asking for
    // today's state.
    int todayOf(const QString& curve) {
        const auto hit = knownToday.constFind(curve);
        if (hit != knownToday.cend()) return hit.value();
        const auto again = foundToday.constFind(curve);
        if (again != foundToday.cend()) return again.value();
        const int state = Curve::findTodayReviewStateWithCurveString(curve, now);
        foundToday.insert(curve, state);
        return state;
    }
    QString stateOf(const MemoWordValues& w) {
        // Here the memo value can decide the state, so the result must not be stored under the
        // curve text.
        if (!curveMode || !w.curve_points)
            return Curve::curveFindMemoTypeWithValues(w.curve_points, w.memo, curveMode);
        const auto hit = known.constFind(*w.curve_points);
        if (hit != known.cend()) return hit.value();
        const auto again = found.constFind(*w.curve_points);
        if (again != found.cend()) return again.value();
        const QString state = Curve::curveFindMemoTypeWithValues(w.curve_points, w.memo, true);
        found.insert(*w.curve_points, state);
        return state;
    }
};

// Words in a state other than the four below count only in the total, so the four need not add up
// to it.
MemoStack countWith(StateFinder& finder, const std::vector<MemoWordValues>& words) {
    MemoStack stack;
    stack.total = int(words.size());
    for (const MemoWordValues& w : words) {
        // A word never marked counts only in the total.
        if (!w.curve_points && w.memo == -1) continue;
        const QString state = finder.stateOf(w);
        if (state == QLatin1String("memo_start"))
            ++stack.memo_start;
        else if (state == QLatin1String("memo_known"))
            ++stack.memo_known;
        else if (state == QLatin1String("memo_familiar"))
            ++stack.memo_familiar;
        else if (state == QLatin1String("memo_danger"))
            ++stack.memo_danger;
    }
    return stack;
}
} // namespace

void resetCurveStateCacheForTests() {
    QMutexLocker l(&curveStateCache().lock);
    curveStateCache().states.clear();
}

// Works with a fresh finder and neither reads nor feeds the shared cache.
MemoStack countMemoStack(const std::vector<MemoWordValues>& words, bool curveMode) {
    StateFinder finder;
    finder.curveMode = curveMode;
    return countWith(finder, words);
}

namespace {
// Each word lands in exactly one of the five states, so these add up to the total; words never
// marked are not skipped as in countWith.
QJsonObject planDataWith(StateFinder& finder, const std::vector<MemoWordValues>& words,
                         Settings::Value memoMode) {
    int start = 0, known = 0, familiar = 0, danger = 0, untracked = 0;
    int begun = 0, repeat = 0;
    for (const MemoWordValues& w : words) {
        const QString state = finder.stateOf(w);
        if (state == QLatin1String("memo_start"))
            ++start;
        else if (state == QLatin1String("memo_known"))
            ++known;
        else if (state == QLatin1String("memo_familiar"))
            ++familiar;
        else if (state == QLatin1String("memo_danger"))
            ++danger;
        else
            ++untracked;
        // Only words with a curve enter the behaviour counts, and a result other than 0 or 1 is in
        // neither, so start plus repeat can be below the total.
        if (!w.curve_points) continue;
        const int today = finder.todayOf(*w.curve_points);
        if (today == 1)
            ++repeat;
        else if (today == 0)
            ++begun;
    }
    const QJsonObject memoStack{{"total", int(words.size())}, {"memo_start", start},
                                {"memo_known", known},        {"memo_familiar", familiar},
                                {"memo_danger", danger},      {"memo_untracked", untracked}};
    return QJsonObject{{"memo_stack", memoStack},
                       {"memo_behaviour", QJsonObject{{"start", begun}, {"repeat", repeat}}},
                       {"memo_mode", Settings::rawValue(memoMode)}};
}
} // namespace

MemoStacks preMakeListsData(const MemoCountInput& input, QJsonObject* plan) {
    StateFinder finder;
    finder.curveMode = input.curveMode;
    finder.now = input.now;
    const QString day = input.now.date().toString(Qt::ISODate);
    {
        // The lock is held just for taking the snapshots and, at the end, for merging. Counts
        // running side by side may decode the same text twice, but they do not wait for each
        // other's decoding.
        QMutexLocker l(&curveStateCache().lock);
        if (input.curveMode) finder.known = curveStateCache().states; // shared copies
        if (plan && curveStateCache().day == day) finder.knownToday = curveStateCache().todays;
    }
    MemoStacks stacks;
    stacks.lists.reserve(qsizetype(input.lists.size()));
    qsizetype counted = 0;
    for (const auto& words : input.lists) {
        stacks.lists.append(countWith(finder, words));
        counted += qsizetype(words.size());
    }
    stacks.chapters.reserve(qsizetype(input.chapters.size()));
    for (const auto& words : input.chapters) {
        stacks.chapters.append(countWith(finder, words));
        counted += qsizetype(words.size());
    }
    if (plan) *plan = planDataWith(finder, input.allNewAddWords, input.memoMode);

    // Releases the snapshots before the merge. QHash copies share their data until one is changed,
    // so while these exist, inserting into the cache would first copy the whole table.
    finder.known = {};
    finder.knownToday = {};
    QMutexLocker l(&curveStateCache().lock);
    CurveStateCache& cache = curveStateCache();
    // Texts of curves that have changed since stay behind: start over when they pile up.
    const qsizetype limit = counted + qsizetype(input.allNewAddWords.size()) + kCacheSlack;
    if (!finder.found.isEmpty()) {
        // With 1200 words counted the limit is 21200: 21000 cached plus 300 found exceeds it, so
        // the table is emptied and keeps just the 300.
        if (cache.states.size() + finder.found.size() > limit) cache.states.clear();
        cache.states.insert(finder.found);
    }
    if (plan && !finder.foundToday.isEmpty()) {
        // Answers for another day are worthless, so a change of day empties the table whatever its
        // size.
        if (cache.day != day || cache.todays.size() + finder.foundToday.size() > limit) {
            cache.todays.clear();
            cache.day = day;
        }
        cache.todays.insert(finder.foundToday);
    }
    return stacks;
}

// Takes the four shares as fractions of 1 and adds the grey remainder as a fifth part, so the
// parts go once around the ring.
QList<RingSegment> ringSegments(double a, double b, double c, double d) {
    const MioColor& colors = MioColor::shared();
    const QList<std::pair<double, QColor>> parts = {
        {a, colors.curveMemoColor(QStringLiteral("memo_start"))},
        {b, colors.curveMemoColor(QStringLiteral("memo_known"))},
        {c, colors.curveMemoColor(QStringLiteral("memo_familiar"))},
        {d, colors.curveMemoColor(QStringLiteral("memo_danger"))},
        {1 - (a + b + c + d), QColor(0, 0, 0, qRound(0.08 * 255))},
    };
    QList<RingSegment> out;
    double s = 0;
    for (const auto& [f, color] : parts) {
        const double gap = 0.07;
        // Each arc ends 0.07 early to leave room for the round caps, unless its share is smaller
        // than that. Shares 0.5 and 0.05 give 0 to 0.43 and 0.5 to 0.55, the second undiminished.
        out.append({s, f - gap >= 0 ? s + f - gap : s + f, color});
        // Advances by the full share, not the shortened arc, so gaps do not shift the later parts.
        s += f;
    }
    return out;
}

QJsonObject makePlanData(const std::vector<MemoWordValues>& allNewAddWords, bool curveMode,
                         Settings::Value memoMode, const QDateTime& now) {
    StateFinder finder;
    finder.curveMode = curveMode;
    finder.now = now;
    return planDataWith(finder, allNewAddWords, memoMode);
}

QJsonObject makePlanData(const QList<Word*>& allNewAddWords, bool curveMode, Settings::Value memoMode,
                         const QDateTime& now) {
    return makePlanData(copyValues(allNewAddWords), curveMode, memoMode, now);
}

QList<TargetMenuItem> targetMenuItems(const QList<List*>& allNewAddLists, const QString& currentListUnicoID) {
    QList<TargetMenuItem> items;
    for (const List* list : allNewAddLists) {
        TargetMenuItem item;
        item.title = list->list_name().value_or(QString());
        // The current list is shown checked but cannot be chosen, and its item gets no unicoID. A
        // list without an id never matches and gets an empty one.
        if (list->unico_id() == currentListUnicoID) {
            item.checked = true;
            item.enabled = false;
        } else {
            item.unicoID = list->unico_id().value_or(QString());
        }
        items.append(item);
    }
    return items;
}

QList<MarkMenuItem> markMenuItems() {
    using V = Settings::Value;
    // The first five keys are memory states; memo_update is not a state and has its own fixed
    // title.
    return {{"memo_start", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_start)},
            {"memo_known", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_known)},
            {"memo_familiar", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_familiar)},
            {"memo_danger", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_danger)},
            {"memo_untracked", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_untracked)},
            {"memo_update", QStringLiteral("模拟一次记忆")}};
}

QString visibilityNoticeText(const QString& wordString, const QString& memoType,
                             const QList<Settings::Value>& curveMemos) {
    // A type among curveMemos gives the notice that the mark was changed. Otherwise, and for an
    // empty list, the notice says the word is now hidden: "apple" gives "apple 已隐藏显示".
    for (Settings::Value v : curveMemos)
        if (Settings::rawValue(v) == memoType) return QStringLiteral("已修改记忆标记");
    return wordString + QStringLiteral(" 已隐藏显示");
}

} // namespace lumi
