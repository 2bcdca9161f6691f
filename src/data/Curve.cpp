// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Curve.h"

#include "data/modern/Word.h"
#include "platform/ObjectStore.h"
#include "tools/MyDateFormatter.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/TimeController.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace lumi {

namespace {

const QString kStartTime = QStringLiteral("start_time");
const QString kPoints = QStringLiteral("points");
const QString kTime = QStringLiteral("time");
const QString kDistance = QStringLiteral("distance");
const QString kValue = QStringLiteral("value");
const QString kType = QStringLiteral("type");
const QString kMark = QStringLiteral("mark");
const QString kMemo = QStringLiteral("memo");
const QString kForget = QStringLiteral("forget");
const QString kForce = QStringLiteral("force");
const QString kRewind = QStringLiteral("rewind");

// The start's day fraction stays below a whole day: a curve started in the last minutes before
// midnight (which would round to 1.00) is still on its first day.
constexpr double kMaxStartFraction = 0.99;

struct Interval {
    double start;
    double end;
    double floor;
    double coefficient;
    double scale; // the days are multiplied by it
};
constexpr Interval kIntervals[] = {
    {0, 1, 21, 79, 1.0},
    {1, 2, 25, 75, 1.0},
    {2, 4, 29, 71, 0.5},
    {4, 7, 34, 66, 1.0 / 3.0},
    {7, 15, 38, 62, 1.0 / 7.3},
    {15, 30, 40, 60, 1.0 / 13.0},
    {30, 36500, 55, 45, 1.0 / 30.3},
};
constexpr int kIntervalCount = int(std::size(kIntervals));

double round2(double x) {
    return std::round(x * 100.0) / 100.0;
}

QString minuteText(const QDateTime& now) {
    return MyDateFormatter(MyDateFormatter::kMinuteTime).stringFromDate(now);
}

// Days from the start text to the current text (both "yyyy-MM-dd HH:mm"), two decimals; none when
// either does not parse.
std::optional<double> daysBetween(const QString& current, const QString& start) {
    const MyDateFormatter f(MyDateFormatter::kMinuteTime);
    const auto c = f.dateFromString(current);
    const auto s = f.dateFromString(start);
    if (!c || !s) return std::nullopt;
    return TimeController::countDistanceWithCurrent(*c, *s);
}

// Elapsed days never run backwards: a clock set back, or a curve written on a machine whose clock
// ran ahead, counts as no time passed instead of a retention above 100.
std::optional<double> elapsedDays(const QString& current, const QString& start) {
    const auto d = daysBetween(current, start);
    if (!d) return std::nullopt;
    return std::max(0.0, *d);
}

// The fraction of its day at which the curve started, below 1; none when the start does not parse.
std::optional<double> startFraction(const QString& startTime) {
    const qsizetype blank = startTime.indexOf(QLatin1Char(' '));
    const QString midnight = (blank < 0 ? startTime : startTime.left(blank)) + QStringLiteral(" 00:00");
    const auto f = daysBetween(startTime, midnight);
    if (!f) return std::nullopt;
    return std::clamp(*f, 0.0, kMaxStartFraction);
}

// The index of the last object point that satisfies the test, -1 when none does.
template <typename Test> qsizetype lastPointWhere(const QJsonArray& points, Test test) {
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        const QJsonValue p = points.at(i);
        if (p.isObject() && test(p.toObject())) return i;
    }
    return -1;
}

bool isMemo(const QJsonObject& p) {
    return p.value(kType) == kMemo;
}

} // namespace

QDateTime Curve::currentTime() {
    return TimeController::makeCurrentDate();
}

const QJsonArray& Curve::curves() {
    static const QJsonArray table = [] {
        QJsonArray rows;
        for (const Interval& i : kIntervals)
            rows.append(QJsonObject{{QStringLiteral("start"), i.start}, {QStringLiteral("end"), i.end}});
        return rows;
    }();
    return table;
}

int Curve::curveFindIndexByDistance(double distance) {
    int result = 0;
    for (int i = 0; i < kIntervalCount; ++i)
        if (distance >= kIntervals[i].start && kIntervals[i].end > distance) result = i;
    return result;
}

double Curve::curveCountValueByCurveIndex(int index, double currentDistance) {
    if (index < 0 || index >= kIntervalCount) return 100.0;
    const Interval& i = kIntervals[index];
    return i.coefficient / std::pow(5.0, currentDistance * i.scale) + i.floor;
}

std::optional<QJsonObject> Curve::decodeWithCurveString(const std::optional<QString>& curveString) {
    if (!curveString) return std::nullopt;
    return SupportTools::decodeJsonToDictionaryWithJsonString(*curveString);
}

QString Curve::encodeCurve(const QJsonObject& curve) {
    return QString::fromUtf8(QJsonDocument(curve).toJson(QJsonDocument::Compact));
}

QJsonObject Curve::makeNewCurve(const std::optional<QString>& wordString,
                                const std::optional<QString>& parentListUnicoID, const QDateTime& now) {
    const QString time = minuteText(now);
    QJsonObject curve;
    curve.insert(QStringLiteral("word"), wordString.value_or(QString()));
    curve.insert(QStringLiteral("parent_list_unico_id"),
                 parentListUnicoID ? QJsonValue(*parentListUnicoID) : QJsonValue());
    curve.insert(kStartTime, time);
    curve.insert(kPoints,
                 QJsonArray{QJsonObject{{kTime, time}, {kDistance, 0}, {kValue, 100}, {kType, kMemo}}});
    return curve;
}

bool Curve::tryInitCurveWithWord(Word* word, const QDateTime& now) {
    if (!word) return false;
    const auto text = word->curve_points();
    if (text && !text->isEmpty()) return false;
    word->setCurve_points(encodeCurve(makeNewCurve(word->word_string(), word->parent_list_unico_id(), now)));
    // A failed save leaves the new curve pending; the next successful save writes it.
    if (platform::ObjectStore* context = word->context()) context->save();
    return true;
}

QJsonObject Curve::curveAddForgetPointWithWordCurve(const QJsonObject& curve, const QDateTime& now) {
    if (curve.isEmpty() || !curve.value(kStartTime).isString() || !curve.value(kPoints).isArray())
        return curve;
    QJsonArray points = curve.value(kPoints).toArray();
    const qsizetype ri =
        lastPointWhere(points, [](const QJsonObject& p) { return isMemo(p) || p.value(kMark) == kForce; });
    if (ri < 0) return curve;
    const QJsonObject reference = points.at(ri).toObject();
    const QJsonValue refTime = reference.value(kTime);
    const QJsonValue refDistance = reference.value(kDistance);
    const QJsonValue refValue = reference.value(kValue);
    // Without a time, a place on the curve and a value there is nothing to measure from.
    if (!refTime.isString() || !refDistance.isDouble() || !refValue.isDouble()) return curve;

    const QString nowText = minuteText(now);
    const auto t = elapsedDays(nowText, refTime.toString());
    if (!t) return curve;
    const int index = curveFindIndexByDistance(refDistance.toDouble());
    const double retention = curveCountValueByCurveIndex(index, *t);
    const double floor = curveCountValueByCurveIndex(index, 1000);
    const double value = std::max(floor, refValue.toDouble() - (100.0 - retention));

    if (!points.isEmpty() && points.last().isObject() && points.last().toObject().value(kType) == kForget)
        points.removeLast();
    points.append(QJsonObject{{kTime, nowText},
                              {kDistance, round2(refDistance.toDouble() + *t)},
                              {kValue, value},
                              {kType, kForget}});
    QJsonObject out = curve;
    out.insert(kPoints, points);
    return out;
}

QJsonObject Curve::curveAddMemoPointWithWordCurve(const QJsonObject& curve, const QDateTime& now) {
    QJsonObject out = curveAddForgetPointWithWordCurve(curve, now);
    const QJsonValue start = out.value(kStartTime);
    if (!start.isString() || !out.value(kPoints).isArray()) return out;
    QJsonArray points = out.value(kPoints).toArray();
    if (points.isEmpty() || !points.last().isObject()) return out;
    const QJsonObject last = points.last().toObject();
    const qsizetype ri = lastPointWhere(points, isMemo);
    const std::optional<QJsonObject> reference =
        ri < 0 ? std::nullopt : std::optional<QJsonObject>(points.at(ri).toObject());

    const QString nowText = minuteText(now);
    std::optional<double> distance;
    if (reference && reference->value(kTime).isString() && reference->value(kDistance).isDouble()) {
        if (const auto t = elapsedDays(nowText, reference->value(kTime).toString()))
            distance = round2(reference->value(kDistance).toDouble() + *t);
    } else {
        distance = elapsedDays(nowText, start.toString());
    }
    if (!distance) return out;

    const QJsonValue lastValue = last.value(kValue);
    if (lastValue.isDouble() && lastValue.toDouble() > 50.0) {
        points.append(QJsonObject{{kTime, nowText}, {kDistance, *distance}, {kValue, 100}, {kType, kMemo}});
    } else {
        if (!reference || !reference->value(kDistance).isDouble()) return out;
        const int next = curveFindIndexByDistance(reference->value(kDistance).toDouble() + 1.0);
        const double s = kIntervals[next].start;
        points.append(QJsonObject{{kTime, nowText},
                                  {kDistance, *distance < s ? *distance : s},
                                  {kValue, 100},
                                  {kType, kMemo},
                                  {kMark, kRewind}});
    }
    out.insert(kPoints, points);
    return out;
}

QString Curve::curveForceAddMemoPointWithCurveString(const std::optional<QString>& curveString,
                                                     const QString& memoType,
                                                     const std::optional<QString>& wordString,
                                                     const std::optional<QString>& parentListUnicoID,
                                                     const QDateTime& now) {
    double distance = 0;
    double value = 100;
    if (memoType == QLatin1String("memo_start")) {
        distance = 0;
    } else if (memoType == QLatin1String("memo_known")) {
        distance = 1.99;
    } else if (memoType == QLatin1String("memo_danger")) {
        distance = 3.99;
        value = 49;
    } else if (memoType == QLatin1String("memo_familiar")) {
        distance = 30.99;
    } else {
        return curveString.value_or(QString());
    }
    // A curve that cannot be read holds no usable history: the chosen state starts a new one.
    QJsonObject curve =
        decodeWithCurveString(curveString).value_or(makeNewCurve(wordString, parentListUnicoID, now));
    QJsonArray points = curve.value(kPoints).toArray();
    points.append(QJsonObject{
        {kTime, minuteText(now)}, {kDistance, distance}, {kValue, value}, {kType, kMemo}, {kMark, kForce}});
    curve.insert(kPoints, points);
    return encodeCurve(curve);
}

QString Curve::curveForceAddMemoPointWithWord(Word* word, const QString& memoType, const QDateTime& now) {
    tryInitCurveWithWord(word, now);
    return curveForceAddMemoPointWithCurveString(word->curve_points(), memoType, word->word_string(),
                                                 word->parent_list_unico_id(), now);
}

QString Curve::curveFindMemoTypeWithWordCurve(const std::optional<QJsonObject>& curve) {
    const QString untracked = QStringLiteral("memo_untracked");
    if (!curve) return untracked;
    const QJsonValue start = curve->value(kStartTime);
    const QJsonValue points = curve->value(kPoints);
    if (!start.isString() || !points.isArray() || points.toArray().isEmpty()) return untracked;
    const QJsonValue lastPoint = points.toArray().last();
    if (!lastPoint.isObject()) return untracked;
    const QJsonObject last = lastPoint.toObject();
    if (!last.value(kDistance).isDouble() || !last.value(kValue).isDouble()) return untracked;
    const auto f = startFraction(start.toString());
    if (!f) return untracked;
    const double d = last.value(kDistance).toDouble() + *f;
    if (d < 1) return QStringLiteral("memo_start");
    if (last.value(kValue).toDouble() < 50) return QStringLiteral("memo_danger");
    if (d < 7) return QStringLiteral("memo_known");
    return QStringLiteral("memo_familiar");
}

QString Curve::curveFindMemoTypeWithMemo(qint16 memo) {
    if (memo > 4) return QStringLiteral("memo_familiar");
    if (memo >= 3) return QStringLiteral("memo_known");
    if (memo >= 1) return QStringLiteral("memo_start");
    if (memo == 0) return QStringLiteral("memo_danger");
    return QStringLiteral("memo_untracked");
}

QString Curve::curveFindMemoTypeWithValues(const std::optional<QString>& curveString, qint16 memo,
                                           bool curveMode) {
    if (curveMode) return curveFindMemoTypeWithWordCurve(decodeWithCurveString(curveString));
    return curveFindMemoTypeWithMemo(memo);
}

QString Curve::curveFindMemoTypeWithWord(const Word* word) {
    const bool curveMode =
        Settings::getDisplayingValueWithKey(Settings::Key::MemoMode) == Settings::Value::memo_mode_curve;
    return curveFindMemoTypeWithValues(word->curve_points(), word->memo(), curveMode);
}

int Curve::findTodayReviewStateWithCurveString(const std::optional<QString>& curveString,
                                               const QDateTime& now) {
    const auto curve = decodeWithCurveString(curveString);
    if (!curve || !curve->value(kStartTime).isString() || !curve->value(kPoints).isArray()) return 2;
    const QJsonArray points = curve->value(kPoints).toArray();
    for (const QJsonValue& p : points)
        if (!p.isObject()) return 2;
    const qsizetype ri = lastPointWhere(points, isMemo);
    if (ri < 0) return 2;
    const QJsonObject reference = points.at(ri).toObject();
    if (!reference.value(kTime).isString() || !reference.value(kDistance).isDouble()) return 2;
    const QString today = MyDateFormatter(MyDateFormatter::kDayTime).stringFromDate(now);
    if (!reference.value(kTime).toString().contains(today)) return 2;
    const auto f = startFraction(curve->value(kStartTime).toString());
    if (!f) return 2;
    return reference.value(kDistance).toDouble() + *f > 1 ? 1 : 0;
}

int Curve::findTodayReviewState(const Word* word, const QDateTime& now) {
    return findTodayReviewStateWithCurveString(word->curve_points(), now);
}

} // namespace lumi
