// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/StudyPageRules.h"

#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "tools/MioColor.h"

#include <QJsonObject>

namespace lumi {

StudyListRows StudyListRows::ofModel(const StudyDataController& model) {
    return {model.studyLists.size(), model.studyBookChapters.size()};
}

std::optional<IndexPath> StudyListRows::convertRowToIndexPathWithRow(qsizetype row) const {
    if (row < 0) return std::nullopt;
    if (row < studyListCount) return IndexPath{0, int(row)};
    if (row < studyListCount + chapterCount) return IndexPath{1, int(row - studyListCount)};
    return std::nullopt;
}

std::optional<qsizetype> StudyListRows::rowOfIndexPath(const IndexPath& indexPath, qsizetype studyListCount) {
    if (indexPath.section == 0) return indexPath.item;
    if (indexPath.section == 1) return studyListCount + indexPath.item;
    return std::nullopt;
}

int StudyListRows::heightOfRow(qsizetype row) const {
    const auto path = convertRowToIndexPathWithRow(row);
    return path && path->item == 0 ? kHeaderRowHeight : kRowHeight;
}

QString studyListDisplayName(const std::optional<QString>& listName) {
    if (listName == QStringLiteral("Default")) return QStringLiteral("单词堆栈");
    return listName.value_or(QString());
}

int listNumFontSize(int total) {
    if (total < 10) return 10;
    if (total < 100) return 8;
    return 6;
}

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

MemoCountInput MemoCountInput::copyFromModel(const StudyDataController& model, bool curveMode) {
    MemoCountInput input;
    input.curveMode = curveMode;
    // A study list beyond the end of its words gets no stack.
    const qsizetype n = qMin(model.studyLists.size(), model.studyListWords.size());
    input.lists.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        input.lists.push_back(copyValues(model.studyListWords.at(i)));
    if (!model.studyBooks.isEmpty()) {
        input.chapters.reserve(model.studyBookChapterWords.size());
        for (const QList<Word*>& words : model.studyBookChapterWords)
            input.chapters.push_back(copyValues(words));
    }
    return input;
}

MemoStack countMemoStack(const std::vector<MemoWordValues>& words, bool curveMode) {
    MemoStack stack;
    stack.total = int(words.size());
    for (const MemoWordValues& w : words) {
        // A word never marked counts only in the total.
        if (!w.curve_points && w.memo == -1) continue;
        const QString state = Curve::curveFindMemoTypeWithValues(w.curve_points, w.memo, curveMode);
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

MemoStacks preMakeListsData(const MemoCountInput& input) {
    MemoStacks stacks;
    stacks.lists.reserve(qsizetype(input.lists.size()));
    for (const auto& words : input.lists)
        stacks.lists.append(countMemoStack(words, input.curveMode));
    stacks.chapters.reserve(qsizetype(input.chapters.size()));
    for (const auto& words : input.chapters)
        stacks.chapters.append(countMemoStack(words, input.curveMode));
    return stacks;
}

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
        out.append({s, f - gap >= 0 ? s + f - gap : s + f, color});
        s += f;
    }
    return out;
}

QJsonObject makePlanData(const QList<Word*>& allNewAddWords, bool curveMode, Settings::Value memoMode,
                         const QDateTime& now) {
    QHash<QString, int> stack = {{"memo_start", 0},
                                 {"memo_known", 0},
                                 {"memo_familiar", 0},
                                 {"memo_danger", 0},
                                 {"memo_untracked", 0}};
    int start = 0;
    int repeat = 0;
    for (const Word* w : allNewAddWords) {
        const QString state = Curve::curveFindMemoTypeWithValues(w->curve_points(), w->memo(), curveMode);
        ++stack[stack.contains(state) ? state : QStringLiteral("memo_untracked")];
        if (!w->curve_points()) continue;
        const int today = Curve::findTodayReviewStateWithCurveString(w->curve_points(), now);
        if (today == 1)
            ++repeat;
        else if (today == 0)
            ++start;
    }
    QJsonObject memoStack{{"total", int(allNewAddWords.size())}};
    for (auto it = stack.cbegin(); it != stack.cend(); ++it)
        memoStack.insert(it.key(), it.value());
    return QJsonObject{{"memo_stack", memoStack},
                       {"memo_behaviour", QJsonObject{{"start", start}, {"repeat", repeat}}},
                       {"memo_mode", Settings::rawValue(memoMode)}};
}

QList<TargetMenuItem> targetMenuItems(const QList<List*>& allNewAddLists, const QString& currentListUnicoID) {
    QList<TargetMenuItem> items;
    for (const List* list : allNewAddLists) {
        TargetMenuItem item;
        item.title = list->list_name().value_or(QString());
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
    return {{"memo_start", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_start)},
            {"memo_known", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_known)},
            {"memo_familiar", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_familiar)},
            {"memo_danger", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_danger)},
            {"memo_untracked", Settings::getMenuTitleWithDisplayingValue(V::curve_memo_untracked)},
            {"memo_update", QStringLiteral("模拟一次记忆")}};
}

QString visibilityNoticeText(const QString& wordString, const QString& memoType,
                             const QList<Settings::Value>& curveMemos) {
    for (Settings::Value v : curveMemos)
        if (Settings::rawValue(v) == memoType) return QStringLiteral("已修改记忆标记");
    return wordString + QStringLiteral(" 已隐藏显示");
}

} // namespace lumi
