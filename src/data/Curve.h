// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The forgetting curve of a word: the JSON text kept in Word.curve_points.
//
//   {"word": …, "parent_list_unico_id": …, "start_time": "yyyy-MM-dd HH:mm",
//    "points": [{"time": "yyyy-MM-dd HH:mm", "distance": days, "value": 0…100,
//                "type": "memo" | "forget", "mark": "force" | "rewind" (optional)}, …]}
//
// Curve alone reads and extends that text. Every operation that only reads or builds a curve is
// a pure function of its arguments and of "now" (passed in, the current time by default), so the
// study page's counts can run them on a worker thread over texts copied from the words. Only the
// operations taking a Word touch the store, on the main thread.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lumi {

class Word;

class Curve {
public:
    // The seven day intervals of the retention model, each {"start", "end"} (start inclusive,
    // end exclusive). Built once, safe to read from any thread.
    static const QJsonArray& curves();
    // The index of the interval holding the distance; 0 for anything outside every interval.
    static int curveFindIndexByDistance(double distance);
    // The retention (percent) after d days in the interval; 100 for an index outside 0…6.
    static double curveCountValueByCurveIndex(int index, double currentDistance);

    // The curve object of a text; none for an absent text or one that is not a JSON object.
    static std::optional<QJsonObject> decodeWithCurveString(const std::optional<QString>& curveString);
    static QString encodeCurve(const QJsonObject& curve);

    // A new curve: one memo point at distance 0 with value 100, started now.
    static QJsonObject makeNewCurve(const std::optional<QString>& wordString,
                                    const std::optional<QString>& parentListUnicoID, const QDateTime& now);
    // Creates the curve of a word that has none (absent or empty text) and saves the store;
    // true when it created one. An unreadable text is left in place (false).
    static bool tryInitCurveWithWord(Word* word, const QDateTime& now = currentTime());

    // Appends the retention left now as a forget point, replacing a trailing forget point.
    static QJsonObject curveAddForgetPointWithWordCurve(const QJsonObject& curve,
                                                        const QDateTime& now = currentTime());
    // A review: the forget step, then a memo point (a rewind when half or less was left).
    static QJsonObject curveAddMemoPointWithWordCurve(const QJsonObject& curve,
                                                      const QDateTime& now = currentTime());
    // A memory state set by hand, as a forced memo point appended to the curve text. A text that
    // cannot be read starts a new curve for the word; an unknown state answers the text as it is.
    static QString curveForceAddMemoPointWithCurveString(const std::optional<QString>& curveString,
                                                         const QString& memoType,
                                                         const std::optional<QString>& wordString,
                                                         const std::optional<QString>& parentListUnicoID,
                                                         const QDateTime& now = currentTime());
    // The same for a word: creates its curve first when it has none (which saves); the word's
    // curve_points is not changed further, the caller stores the answer.
    static QString curveForceAddMemoPointWithWord(Word* word, const QString& memoType,
                                                  const QDateTime& now = currentTime());

    // "memo_start", "memo_known", "memo_familiar", "memo_danger" or "memo_untracked".
    static QString curveFindMemoTypeWithWordCurve(const std::optional<QJsonObject>& curve);
    // The state of the 16-bit memo number (plain memory mode).
    static QString curveFindMemoTypeWithMemo(qint16 memo);
    // The state from copied values: the curve in curve mode, else the memo number.
    static QString curveFindMemoTypeWithValues(const std::optional<QString>& curveString, qint16 memo,
                                               bool curveMode);
    // The state of a word under the current memory mode (main thread: reads the option).
    static QString curveFindMemoTypeWithWord(const Word* word);

    // 0 started today, 1 reviewed today, 2 not studied today.
    // The text forms read the curve without building a JSON document (the count calls them for
    // every word); they answer as the object forms do on the parsed text.
    static int findTodayReviewStateWithCurveString(const std::optional<QString>& curveString,
                                                   const QDateTime& now = currentTime());
    static int findTodayReviewStateWithWordCurve(const std::optional<QJsonObject>& curve,
                                                 const QDateTime& now = currentTime());
    static int findTodayReviewState(const Word* word, const QDateTime& now = currentTime());

    // The current time (TimeController's clock, pinned in tests).
    static QDateTime currentTime();
    // Drops the start fractions every thread has worked out (as at the start of the program).
    static void forgetWorkedOutStartsForTests();
};

} // namespace lumi
