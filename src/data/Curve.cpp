// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Curve.h"

#include "data/modern/Word.h"
#include "platform/ObjectStore.h"
#include "tools/MyDateFormatter.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/TimeController.h"

#include <QHash>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace lumi {

namespace {

// Models how well a word is remembered as a JSON curve: a start time and a list of points, each
// with a time, a distance in days, a value and a type. Reviews append points: the forget step
// measures what is left since the last memo point, and the memo step builds on that result. For
// classifying, a curve is first boiled down to CurveFacts, and memoTypeOf and todayReviewStateOf
// judge only those. Both add the start's day fraction, so their days change at midnight and not at
// the hour the curve began.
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
// Each row's floor and coefficient add up to 100, so every row starts at full retention and sinks
// towards its floor. Later rows have higher floors and scales that never grow, so forgetting slows
// down along the curve. The rows must join without gaps, each end being the next start, for
// curveFindIndexByDistance to find one row per distance.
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

// A start at 18:00 gives 0.75. One at 23:58 is 0.9986 of a day, which rounds to 1.00 and is
// clamped to 0.99.
std::optional<double> parseStartFraction(const QString& startTime) {
    const qsizetype blank = startTime.indexOf(QLatin1Char(' '));
    const QString midnight = (blank < 0 ? startTime : startTime.left(blank)) + QStringLiteral(" 00:00");
    const auto f = daysBetween(startTime, midnight);
    if (!f) return std::nullopt;
    return std::clamp(*f, 0.0, kMaxStartFraction);
}

// The fraction of its day at which the curve started, below 1; none when the start does not parse.
// Many words share a start, and the two local-time parses cost more than the rest of a count:
// each thread keeps the fractions it worked out (a bounded table).
std::atomic<int> gFractionGeneration{0};

std::optional<double> startFraction(const QString& startTime) {
    thread_local QHash<QString, std::optional<double>> known;
    thread_local int generation = -1;
    // A thread's generation starts at -1, so its first call takes over the current number. Relaxed
    // order is enough, as the counter guards no other data.
    if (generation != gFractionGeneration.load(std::memory_order_relaxed)) {
        known.clear();
        generation = gFractionGeneration.load(std::memory_order_relaxed);
    }
    const auto hit = known.constFind(startTime);
    // A start that does not parse is kept as well, as an empty value, so its failed parse is not
    // repeated at each count.
    if (hit != known.cend()) return hit.value();
    // The table is emptied whole at 50000 entries; a lost entry is just worked out again.
    if (known.size() >= 50000) known.clear();
    const auto f = parseStartFraction(startTime);
    known.insert(startTime, f);
    return f;
}

// Today's day text ("yyyy-MM-dd") for the given now, formatted once per thread and moment.
QString dayTextOf(const QDateTime& now) {
    thread_local QDateTime lastNow;
    thread_local QString lastText;
    // A batch that passes the same moment for all its words formats the day once.
    if (!lastNow.isValid() || lastNow != now) {
        lastText = MyDateFormatter(MyDateFormatter::kDayTime).stringFromDate(now);
        lastNow = now;
    }
    return lastText;
}

// What the memory state and today's review state need of a curve text.
struct CurveFacts {
    std::optional<QString> startTime; // set when "start_time" is a text
    bool pointsIsArray = false;
    qsizetype pointCount = 0;
    bool allPointsObjects = true;
    bool lastIsObject = false;
    std::optional<double> lastDistance, lastValue; // of the last point, when numbers
    bool hasMemo = false;                          // an object point of "type" "memo"
    std::optional<QString> memoTime;               // of the last such point, when a text
    std::optional<double> memoDistance;            // of the last such point, when a number
};

bool isMemo(const QJsonObject& p) {
    return p.value(kType) == kMemo;
}

CurveFacts factsOf(const QJsonObject& curve) {
    CurveFacts f;
    const QJsonValue start = curve.value(kStartTime);
    if (start.isString()) f.startTime = start.toString();
    const QJsonValue pointsValue = curve.value(kPoints);
    if (!pointsValue.isArray()) return f;
    f.pointsIsArray = true;
    const QJsonArray points = pointsValue.toArray();
    f.pointCount = points.size();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QJsonValue v = points.at(i);
        const bool last = i == points.size() - 1;
        if (!v.isObject()) {
            f.allPointsObjects = false;
            if (last) f.lastIsObject = false;
            continue;
        }
        const QJsonObject p = v.toObject();
        const QJsonValue distance = p.value(kDistance);
        if (last) {
            f.lastIsObject = true;
            const QJsonValue value = p.value(kValue);
            f.lastDistance = distance.isDouble() ? std::optional(distance.toDouble()) : std::nullopt;
            f.lastValue = value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
        }
        if (isMemo(p)) {
            f.hasMemo = true;
            const QJsonValue time = p.value(kTime);
            // Overwritten at every memo point, even with nothing: a last memo point without a text
            // time leaves memoTime empty instead of keeping an older one.
            f.memoTime = time.isString() ? std::optional(time.toString()) : std::nullopt;
            f.memoDistance = distance.isDouble() ? std::optional(distance.toDouble()) : std::nullopt;
        }
    }
    return f;
}

// A small reader of curve texts as the program writes them: it walks the JSON once and keeps
// only the facts above, building no document. It gives up (and the caller parses the text as
// JSON) on anything unusual: escapes in texts, a key met twice, deep nesting, numbers it does not
// take whole, or any syntax error.
class CurveReader {
public:
    // Only pointers into the text are kept, and the views cut from it share its memory, so the
    // text must outlive the reader.
    explicit CurveReader(const QString& text) : p(text.constData()), end(text.constData() + text.size()) {}

    // Any failure in a helper ends the read without facts, so helpers need not step back after a
    // partial match, and facts filled in so far are dropped.
    std::optional<CurveFacts> read() {
        CurveFacts f;
        ws();
        if (!eat('{')) return std::nullopt;
        bool seenStart = false, seenPoints = false;
        ws();
        if (!eat('}')) {
            for (;;) {
                ws();
                QStringView key;
                if (!string(key)) return std::nullopt;
                ws();
                if (!eat(':')) return std::nullopt;
                ws();
                if (key == kStartTime) {
                    // Which of two equal keys counts is left to the JSON parser. Repeats of keys
                    // the reader does not use go unnoticed, as they change no fact.
                    if (seenStart) return std::nullopt;
                    seenStart = true;
                    if (peek('"')) {
                        QStringView v;
                        if (!string(v)) return std::nullopt;
                        f.startTime = v.toString();
                    } else if (!skipValue(1)) {
                        return std::nullopt;
                    }
                } else if (key == kPoints) {
                    if (seenPoints) return std::nullopt;
                    seenPoints = true;
                    if (peek('[')) {
                        if (!points(f)) return std::nullopt;
                    } else if (!skipValue(1)) {
                        return std::nullopt;
                    }
                } else if (!skipValue(1)) {
                    return std::nullopt;
                }
                ws();
                if (eat(',')) continue;
                if (eat('}')) break;
                return std::nullopt;
            }
        }
        ws();
        if (p != end) return std::nullopt;
        return f;
    }

private:
    static constexpr int kMaxDepth = 32;
    const QChar* p;
    const QChar* end;

    void ws() {
        while (p < end && (*p == u' ' || *p == u'\n' || *p == u'\r' || *p == u'\t'))
            ++p;
    }
    bool peek(char16_t c) const { return p < end && *p == c; }
    bool eat(char16_t c) {
        if (!peek(c)) return false;
        ++p;
        return true;
    }
    // A text without escapes or control characters.
    bool string(QStringView& out) {
        if (!eat('"')) return false;
        const QChar* begin = p;
        while (p < end && *p != u'"') {
            if (*p == u'\\' || p->unicode() < 0x20) return false;
            ++p;
        }
        if (p == end) return false;
        out = QStringView(begin, p - begin);
        ++p;
        return true;
    }
    // A JSON number in its strict grammar, taken when it converts to a finite double.
    bool number(double& out) {
        const QChar* begin = p;
        eat('-');
        // A zero may not be followed by more digits: for 01 the number ends after 0, and the
        // caller then finds 1 where it needs a comma or a bracket and gives up.
        if (eat('0')) {
        } else if (p < end && *p >= u'1' && *p <= u'9') {
            // isDigit also accepts digits of other scripts; the limit keeps to ASCII, which the
            // narrowing to char below relies on.
            while (p < end && p->isDigit() && p->unicode() < 0x80)
                ++p;
        } else {
            return false;
        }
        if (eat('.')) {
            if (!(p < end && *p >= u'0' && *p <= u'9')) return false;
            while (p < end && *p >= u'0' && *p <= u'9')
                ++p;
        }
        if (peek('e') || peek('E')) {
            ++p;
            if (!eat('+')) eat('-');
            if (!(p < end && *p >= u'0' && *p <= u'9')) return false;
            while (p < end && *p >= u'0' && *p <= u'9')
                ++p;
        }
        // At most 40 characters go into the 48-byte buffer, which leaves room for the closing
        // zero.
        if (p - begin > 40) return false;
        char buffer[48];
        qsizetype n = 0;
        for (const QChar* c = begin; c < p; ++c)
            buffer[n++] = char(c->unicode());
        buffer[n] = 0;
        char* stop = nullptr;
        // strtod follows the process's locale: where the decimal sign is a comma it stops at the
        // dot, stop falls short of the end, and the text goes to the JSON parser instead. A number
        // such as 1e999 becomes infinite and is refused too.
        out = std::strtod(buffer, &stop);
        return stop == buffer + n && std::isfinite(out);
    }
    bool literal(const char* word) {
        for (; *word; ++word)
            if (!eat(char16_t(*word))) return false;
        return true;
    }
    bool skipValue(int depth) {
        // The limit bounds the recursion. Callers begin at the depth they have reached, 1 for a
        // curve's value, 2 for a point and 3 for a point's value, and every container adds one.
        if (depth > kMaxDepth || p >= end) return false;
        if (peek('"')) {
            QStringView ignored;
            return string(ignored);
        }
        if (eat('{')) {
            ws();
            if (eat('}')) return true;
            for (;;) {
                ws();
                QStringView ignored;
                if (!string(ignored)) return false;
                ws();
                if (!eat(':')) return false;
                ws();
                if (!skipValue(depth + 1)) return false;
                ws();
                if (eat(',')) continue;
                return eat('}');
            }
        }
        if (eat('[')) {
            ws();
            if (eat(']')) return true;
            for (;;) {
                ws();
                if (!skipValue(depth + 1)) return false;
                ws();
                if (eat(',')) continue;
                return eat(']');
            }
        }
        if (peek('t')) return literal("true");
        if (peek('f')) return literal("false");
        if (peek('n')) return literal("null");
        double ignored = 0;
        return number(ignored);
    }
    bool points(CurveFacts& f) {
        f.pointsIsArray = true;
        eat('[');
        ws();
        if (eat(']')) return true;
        for (;;) {
            ws();
            if (!point(f)) return false;
            ws();
            if (eat(',')) continue;
            if (!eat(']')) return false;
            break;
        }
        return true;
    }
    bool point(CurveFacts& f) {
        ++f.pointCount;
        // A point that is no object clears the last-point facts, which would otherwise still
        // describe the point before it.
        if (!peek('{')) {
            f.allPointsObjects = false;
            f.lastIsObject = false;
            f.lastDistance.reset();
            f.lastValue.reset();
            return skipValue(2);
        }
        eat('{');
        std::optional<double> distance, value;
        std::optional<QStringView> time;
        bool isMemoPoint = false;
        bool seenTime = false, seenDistance = false, seenValue = false, seenType = false;
        ws();
        if (!eat('}')) {
            for (;;) {
                ws();
                QStringView key;
                if (!string(key)) return false;
                ws();
                if (!eat(':')) return false;
                ws();
                // The pointer tells which of the four keys is being read and also where its repeat
                // is noted; it is null for other keys, whose values are skipped.
                bool* seen = key == kTime       ? &seenTime
                             : key == kDistance ? &seenDistance
                             : key == kValue    ? &seenValue
                             : key == kType     ? &seenType
                                                : nullptr;
                if (seen) {
                    if (*seen) return false;
                    *seen = true;
                }
                // A text under distance or value is read but not kept, so the fact stays empty,
                // just as factsOf leaves it for anything but a number.
                if (seen && peek('"')) {
                    QStringView v;
                    if (!string(v)) return false;
                    if (seen == &seenTime) time = v;
                    if (seen == &seenType) isMemoPoint = v == kMemo;
                } else if ((seen == &seenDistance || seen == &seenValue) &&
                           (peek('-') || (p < end && *p >= u'0' && *p <= u'9'))) {
                    double d = 0;
                    if (!number(d)) return false;
                    (seen == &seenDistance ? distance : value) = d;
                } else if (!skipValue(3)) {
                    return false;
                }
                ws();
                if (eat(',')) continue;
                if (!eat('}')) return false;
                break;
            }
        }
        // Set for each object point in turn, so that after the list ends these facts belong to the
        // final one.
        f.lastIsObject = true;
        f.lastDistance = distance;
        f.lastValue = value;
        // Decided only after the whole object is read, because the type may stand after the time
        // and the distance.
        if (isMemoPoint) {
            f.hasMemo = true;
            f.memoTime = time ? std::optional(time->toString()) : std::nullopt;
            f.memoDistance = distance;
        }
        return true;
    }
};

// The facts of a curve text: read directly, or through the JSON parse when the reader gives up;
// none when the text is absent or no JSON object.
std::optional<CurveFacts> factsOfText(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    if (auto f = CurveReader(*text).read()) return f;
    const auto curve = SupportTools::decodeJsonToDictionaryWithJsonString(*text);
    if (!curve) return std::nullopt;
    return factsOf(*curve);
}

QString memoTypeOf(const std::optional<CurveFacts>& f) {
    const QString untracked = QStringLiteral("memo_untracked");
    if (!f || !f->startTime || !f->pointsIsArray || f->pointCount == 0 || !f->lastIsObject) return untracked;
    if (!f->lastDistance || !f->lastValue) return untracked;
    const auto fraction = startFraction(*f->startTime);
    if (!fraction) return untracked;
    // Days are counted from the midnight of the start day. A start at 18:00 (0.75) and a last
    // point at 0.3 give 1.05, which is past the first day.
    const double d = *f->lastDistance + *fraction;
    // The order matters: on the first day a low value still reads memo_start, and later a value
    // below 50 is memo_danger however long the curve is. A value of exactly 50 goes on to the day
    // test.
    if (d < 1) return QStringLiteral("memo_start");
    if (*f->lastValue < 50) return QStringLiteral("memo_danger");
    if (d < 7) return QStringLiteral("memo_known");
    return QStringLiteral("memo_familiar");
}

// 2 means no usable memo point of today, 1 one made today beyond the curve's first day, 0 one made
// today on that first day. Unlike in memoTypeOf, which needs only the last point to be an object,
// a single other point makes the whole curve count as 2.
int todayReviewStateOf(const std::optional<CurveFacts>& f, const QDateTime& now) {
    if (!f || !f->startTime || !f->pointsIsArray || !f->allPointsObjects || !f->hasMemo) return 2;
    if (!f->memoTime || !f->memoDistance) return 2;
    if (!f->memoTime->contains(dayTextOf(now))) return 2;
    const auto fraction = startFraction(*f->startTime);
    if (!fraction) return 2;
    // With a start fraction of 0.75, a memo point at 0.5 gives 1.25 and so 1; one at 0.2 gives
    // 0.95 and so 0.
    return *f->memoDistance + *fraction > 1 ? 1 : 0;
}

// The index of the last object point that satisfies the test, -1 when none does.
template <typename Test> qsizetype lastPointWhere(const QJsonArray& points, Test test) {
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        const QJsonValue p = points.at(i);
        if (p.isObject() && test(p.toObject())) return i;
    }
    return -1;
}

} // namespace

// One thread cannot reach the tables of the others, so the generation is raised and each thread
// clears its own at its next startFraction call.
void Curve::forgetWorkedOutStartsForTests() {
    gFractionGeneration.fetch_add(1, std::memory_order_relaxed);
}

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

// Ranges include their start and exclude their end: 1.99 gives row 1, 2 gives row 2. A distance
// outside all of them gives 0.
int Curve::curveFindIndexByDistance(double distance) {
    int result = 0;
    for (int i = 0; i < kIntervalCount; ++i)
        if (distance >= kIntervals[i].start && kIntervals[i].end > distance) result = i;
    return result;
}

double Curve::curveCountValueByCurveIndex(int index, double currentDistance) {
    if (index < 0 || index >= kIntervalCount) return 100.0;
    const Interval& i = kIntervals[index];
    // Row 2 after 2 days: the scale 0.5 makes that one unit, so 71 / 5 + 29 = 43.2. In the forget
    // step currentDistance is the time since the reference point, not the distance that chose the
    // row.
    return i.coefficient / std::pow(5.0, currentDistance * i.scale) + i.floor;
}

std::optional<QJsonObject> Curve::decodeWithCurveString(const std::optional<QString>& curveString) {
    if (!curveString) return std::nullopt;
    return SupportTools::decodeJsonToDictionaryWithJsonString(*curveString);
}

QString Curve::encodeCurve(const QJsonObject& curve) {
    return QString::fromUtf8(QJsonDocument(curve).toJson(QJsonDocument::Compact));
}

// The first point carries the same time text as the start, distance 0 and the memo type, which
// gives the next forget step a reference to measure from.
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
    // Text already there is kept, even if it does not decode; false says that nothing was created.
    if (text && !text->isEmpty()) return false;
    word->setCurve_points(encodeCurve(makeNewCurve(word->word_string(), word->parent_list_unico_id(), now)));
    // A failed save leaves the new curve pending; the next successful save writes it.
    if (platform::ObjectStore* context = word->context()) context->save();
    return true;
}

// Hands the curve back unchanged whenever the start, the points, a usable reference or a readable
// time is missing.
QJsonObject Curve::curveAddForgetPointWithWordCurve(const QJsonObject& curve, const QDateTime& now) {
    if (curve.isEmpty() || !curve.value(kStartTime).isString() || !curve.value(kPoints).isArray())
        return curve;
    QJsonArray points = curve.value(kPoints).toArray();
    // Plain forget points are passed over, because loss is measured from the last review and not
    // from an earlier measurement.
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
    // The row comes from how far along the curve the reference lies; the elapsed time only sets
    // how far down that row the retention has sunk.
    const int index = curveFindIndexByDistance(refDistance.toDouble());
    const double retention = curveCountValueByCurveIndex(index, *t);
    // After 1000 days the power term has shrunk to practically nothing in every row, so this is
    // the row's floor.
    const double floor = curveCountValueByCurveIndex(index, 1000);
    // A reference at day 2 with value 100, measured 2 days later: retention is 43.2, so 56.8 is
    // lost and 43.2 stays. From a value of 49 the same loss would give -7.8, and the floor of 29
    // holds instead.
    const double value = std::max(floor, refValue.toDouble() - (100.0 - retention));

    // A forget point at the end is replaced, so repeated measuring between two reviews leaves one
    // such point. The reference was copied out above and is not touched by the removal.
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

// Measures first, through the forget step, so that the last point's value tells what is remembered
// now; that value then decides between going on and going back. The forget point stays in the list
// ahead of the memo point.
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
    // Without a memo point that has a text time and a numeric distance, the days are counted from
    // the curve's start. A time that is text but does not parse gives no distance, and no memo
    // point is added.
    if (reference && reference->value(kTime).isString() && reference->value(kDistance).isDouble()) {
        if (const auto t = elapsedDays(nowText, reference->value(kTime).toString()))
            distance = round2(reference->value(kDistance).toDouble() + *t);
    } else {
        distance = elapsedDays(nowText, start.toString());
    }
    if (!distance) return out;

    const QJsonValue lastValue = last.value(kValue);
    // From a memo point at 0 with value 100, half a day later 56.33 is left, so the new point goes
    // in at 0.5. After a full day 36.8 is left and the branch below runs. Exactly 50 goes there
    // too.
    if (lastValue.isDouble() && lastValue.toDouble() > 50.0) {
        points.append(QJsonObject{{kTime, nowText}, {kDistance, *distance}, {kValue, 100}, {kType, kMemo}});
    } else {
        if (!reference || !reference->value(kDistance).isDouble()) return out;
        // Going back caps the distance at the start of the row that holds the reference plus one
        // day. A reference at 2 with value 100, reviewed 3 days later, stands at 5 with 35.35
        // left; 2 + 1 falls in row 2, so the new point is set to 2.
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
    // Each chosen state reads back as itself in memoTypeOf for every start fraction from 0 to
    // 0.99: 0 + 0.99 stays below 1, 1.99 + 0.99 = 2.98 stays below 7, 3.99 comes with the value
    // 49, below 50, and 30.99 is past 7.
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
        // An unknown type adds nothing: the text comes back as it was, or empty when there was
        // none.
        return curveString.value_or(QString());
    }
    // A curve that cannot be read holds no usable history: the chosen state starts a new one.
    QJsonObject curve =
        decodeWithCurveString(curveString).value_or(makeNewCurve(wordString, parentListUnicoID, now));
    QJsonArray points = curve.value(kPoints).toArray();
    // No retention is measured here and older points stay in place; as the newest memo point this
    // one becomes the reference of the next steps.
    points.append(QJsonObject{
        {kTime, minuteText(now)}, {kDistance, distance}, {kValue, value}, {kType, kMemo}, {kMark, kForce}});
    curve.insert(kPoints, points);
    return encodeCurve(curve);
}

// The word must not be null. One without a curve gets a new one stored on it first, but the forced
// point is only in the returned text, which this method does not write to the word.
QString Curve::curveForceAddMemoPointWithWord(Word* word, const QString& memoType, const QDateTime& now) {
    tryInitCurveWithWord(word, now);
    return curveForceAddMemoPointWithCurveString(word->curve_points(), memoType, word->word_string(),
                                                 word->parent_list_unico_id(), now);
}

QString Curve::curveFindMemoTypeWithWordCurve(const std::optional<QJsonObject>& curve) {
    return memoTypeOf(curve ? std::optional(factsOf(*curve)) : std::nullopt);
}

// Values from 5 up are familiar, 3 and 4 known, 1 and 2 start, 0 danger; negative ones are
// untracked.
QString Curve::curveFindMemoTypeWithMemo(qint16 memo) {
    if (memo > 4) return QStringLiteral("memo_familiar");
    if (memo >= 3) return QStringLiteral("memo_known");
    if (memo >= 1) return QStringLiteral("memo_start");
    if (memo == 0) return QStringLiteral("memo_danger");
    return QStringLiteral("memo_untracked");
}

QString Curve::curveFindMemoTypeWithValues(const std::optional<QString>& curveString, qint16 memo,
                                           bool curveMode) {
    // One source decides: in curve mode memo is ignored, otherwise the curve text is not read.
    if (curveMode) return memoTypeOf(factsOfText(curveString));
    return curveFindMemoTypeWithMemo(memo);
}

QString Curve::curveFindMemoTypeWithWord(const Word* word) {
    const bool curveMode =
        Settings::getDisplayingValueWithKey(Settings::Key::MemoMode) == Settings::Value::memo_mode_curve;
    return curveFindMemoTypeWithValues(word->curve_points(), word->memo(), curveMode);
}

// Goes by the curve alone, whatever the memo mode setting says.
int Curve::findTodayReviewStateWithCurveString(const std::optional<QString>& curveString,
                                               const QDateTime& now) {
    return todayReviewStateOf(factsOfText(curveString), now);
}

int Curve::findTodayReviewStateWithWordCurve(const std::optional<QJsonObject>& curve, const QDateTime& now) {
    return todayReviewStateOf(curve ? std::optional(factsOf(*curve)) : std::nullopt, now);
}

int Curve::findTodayReviewState(const Word* word, const QDateTime& now) {
    return findTodayReviewStateWithCurveString(word->curve_points(), now);
}

} // namespace lumi
