// SPDX-License-Identifier: GPL-3.0-or-later
// The forgetting curve: the interval and retention tables, the worked reviews as whole curve
// texts, the boundaries of the memory and review states, and the clock cases (midnight, a clock
// set back). "Now" is passed in; nothing here depends on the machine's clock.
#include "data/Curve.h"
#include "data/modern/Word.h"
#include "support/TestHome.h"

#include <QJsonDocument>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace lumi;

namespace {

// The texts are read as local time to the minute, the same form in which curves store their times.
// Every "now" in these tests goes through here.
QDateTime at(const QString& text) {
    QDateTime d = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    d.setTimeSpec(Qt::LocalTime);
    return d;
}

QJsonObject parse(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A curve started at the time, with one memo point there at the given place and value.
QJsonObject curveWithMemo(const QString& start, double distance = 0, double value = 100) {
    // The first arg() fills both places marked %1, so the curve's start and its only point share
    // one time. The distance and the value then go in as bare JSON numbers.
    return parse(QStringLiteral(
                     R"({"start_time":"%1","points":[{"time":"%1","distance":%2,"value":%3,"type":"memo"}]})")
                     .arg(start)
                     .arg(distance)
                     .arg(value));
}

QJsonObject lastPoint(const QJsonObject& curve) {
    return curve.value("points").toArray().last().toObject();
}

// The state depends on D, the last point's distance plus f, the part of its day that had passed
// when the curve started. Noon gives f = 0.5 and midnight gives 0.
QString stateAfterLast(const QString& start, double distance, double value) {
    return Curve::curveFindMemoTypeWithWordCurve(curveWithMemo(start, distance, value));
}

} // namespace

// The curve functions take a curve or its text and hand back a new one, so the steps can be
// chained and compared without a store. Only the last test needs a Word object.
class TestCurve : public QObject {
    Q_OBJECT
private slots:
    // A row includes its start and excludes its end, so 4 belongs to the row from 4 to 7 and 3.99
    // to the one before. A distance that fits no row, such as 36500, a negative one or NaN,
    // answers 0, the same as the first row.
    void intervalLookup_data() {
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("index");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("0.99") << 0.99 << 0;
        QTest::newRow("1") << 1.0 << 1;
        QTest::newRow("3.99") << 3.99 << 2;
        QTest::newRow("4") << 4.0 << 3;
        QTest::newRow("7") << 7.0 << 4;
        QTest::newRow("15") << 15.0 << 5;
        QTest::newRow("29.99") << 29.99 << 5;
        QTest::newRow("30") << 30.0 << 6;
        QTest::newRow("just below 36500") << 36499.99 << 6;
        QTest::newRow("36500") << 36500.0 << 0;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    }
    void intervalLookup() {
        QFETCH(double, distance);
        QFETCH(int, index);
        QCOMPARE(Curve::curveFindIndexByDistance(distance), index);
    }

    void intervalTable() {
        const QJsonArray& rows = Curve::curves();
        QCOMPARE(rows.size(), 7);
        // Each end is the next row's start, so the table has no gap between 0 and 36500. A changed
        // bound also moves the lookups tested above and the distances that a rewind goes back to.
        const double bounds[][2] = {{0, 1}, {1, 2}, {2, 4}, {4, 7}, {7, 15}, {15, 30}, {30, 36500}};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(rows.at(i).toObject().value("start").toDouble(), bounds[i][0]);
            QCOMPARE(rows.at(i).toObject().value("end").toDouble(), bounds[i][1]);
        }
    }

    void retention_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("days");
        QTest::addColumn<double>("value");
        for (int i = 0; i < 7; ++i)
            QTest::addRow("R(%d, 0)", i) << i << 0.0 << 100.0;
        QTest::newRow("R(0, 1)") << 0 << 1.0 << 36.8;
        QTest::newRow("R(1, 1)") << 1 << 1.0 << 40.0;
        QTest::newRow("R(2, 2)") << 2 << 2.0 << 43.2;
        QTest::newRow("R(3, 3)") << 3 << 3.0 << 47.2;
        QTest::newRow("R(4, 7.3)") << 4 << 7.3 << 50.4;
        QTest::newRow("R(5, 13)") << 5 << 13.0 << 52.0;
        QTest::newRow("R(6, 30.3)") << 6 << 30.3 << 64.0;
        // An index outside the table counts as nothing forgotten and gives 100 whatever the days
        // are, so a wrong index does not read past the rows.
        QTest::newRow("index 7") << 7 << 3.0 << 100.0;
        QTest::newRow("index -1") << -1 << 3.0 << 100.0;
        // After 1000 days each row has reached its lowest value. The floors rise with the index: a
        // word known over longer intervals is never taken as forgotten below its own row's floor.
        const double floors[] = {21, 25, 29, 34, 38, 40, 55};
        for (int i = 0; i < 7; ++i)
            QTest::addRow("floor of %d", i) << i << 1000.0 << floors[i];
    }
    void retention() {
        QFETCH(int, index);
        QFETCH(double, days);
        QFETCH(double, value);
        // The absolute tolerance of 1e-9 allows for rounding in the calculation, and the message
        // prints 17 digits so that a tiny difference can be seen.
        QVERIFY2(std::abs(Curve::curveCountValueByCurveIndex(index, days) - value) < 1e-9,
                 qPrintable(QString::number(Curve::curveCountValueByCurveIndex(index, days), 'g', 17)));
    }

    void newCurveHoldsOneMemoPoint() {
        const QJsonObject c =
            Curve::makeNewCurve(QStringLiteral("casa"), QStringLiteral("L1"), at("2026-03-01 18:00"));
        // The whole text is compared, so key order and number form count too. QJsonObject keeps
        // its keys sorted, which is why "distance" comes before "time" and the word comes last.
        QCOMPARE(Curve::encodeCurve(c),
                 QStringLiteral(
                     R"({"parent_list_unico_id":"L1","points":[{"distance":0,"time":"2026-03-01 18:00",)"
                     R"("type":"memo","value":100}],"start_time":"2026-03-01 18:00","word":"casa"})"));
        QCOMPARE(Curve::curveFindMemoTypeWithWordCurve(c), QStringLiteral("memo_start"));
    }

    // The two reviews of a curve started at 18:00: a plain memo point, then a rewind.
    void workedReviews() {
        QJsonObject c =
            Curve::makeNewCurve(QStringLiteral("casa"), QStringLiteral("L1"), at("2026-03-01 18:00"));
        // From 18:00 to 08:00 is 14 hours, 14 / 24 = 0.583, stored as 0.58. A review writes two
        // points with the same time: a forget point with what was still retained, then a memo
        // point back at 100. At 52.06 retained the distance is kept and there is no mark.
        c = Curve::curveAddMemoPointWithWordCurve(c, at("2026-03-02 08:00"));
        const QString head =
            QStringLiteral(R"({"parent_list_unico_id":"L1","points":[)"
                           R"({"distance":0,"time":"2026-03-01 18:00","type":"memo","value":100},)");
        const QString tail = QStringLiteral(R"(],"start_time":"2026-03-01 18:00","word":"casa"})");
        // The long digits are part of the expected text. Even a reordering of the arithmetic that
        // changes only the last digit makes this comparison fail.
        const QString firstReview = QStringLiteral(
            R"({"distance":0.58,"time":"2026-03-02 08:00","type":"forget","value":52.061647638007386},)"
            R"({"distance":0.58,"time":"2026-03-02 08:00","type":"memo","value":100})");
        QCOMPARE(Curve::encodeCurve(c), head + firstReview + tail);
        QCOMPARE(Curve::curveFindMemoTypeWithWordCurve(c), QStringLiteral("memo_known")); // D = 1.33

        // Another 36 hours add 1.5 to 0.58, giving 2.08. Only 28.07 is retained, so the review
        // rewinds: 2.08 lies in the row from 2 to 4, and the new memo point is set to 1, the start
        // of the row below it.
        c = Curve::curveAddMemoPointWithWordCurve(c, at("2026-03-03 20:00"));
        const QString secondReview = QStringLiteral(
            R"(,{"distance":2.08,"time":"2026-03-03 20:00","type":"forget","value":28.06597480889934},)"
            R"({"distance":1,"mark":"rewind","time":"2026-03-03 20:00","type":"memo","value":100})");
        QCOMPARE(Curve::encodeCurve(c), head + firstReview + secondReview + tail);
    }

    void reviewThreshold_data() {
        QTest::addColumn<QString>("review");
        QTest::addColumn<double>("forgetValue");
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("rewind");
        // 893 minutes: t = 0.62, R ≈ 50.12; 907 minutes: t = 0.63, R ≈ 49.66.
        QTest::newRow("893 minutes") << "2026-03-01 14:53" << 50.12 << 0.62 << false;
        // 907 / 1440 = 0.6299 is stored as 0.63, and 893 / 1440 = 0.6201 as 0.62. The limit of 50
        // lies between these two neighbouring steps. The rewound point stays at 0.63 because it is
        // already in the first row and has none below it.
        QTest::newRow("907 minutes") << "2026-03-01 15:07" << 49.66 << 0.63 << true;
    }
    void reviewThreshold() {
        QFETCH(QString, review);
        QFETCH(double, forgetValue);
        QFETCH(double, distance);
        QFETCH(bool, rewind);
        const QJsonObject c =
            Curve::curveAddMemoPointWithWordCurve(curveWithMemo("2026-03-01 00:00"), at(review));
        const QJsonArray points = c.value("points").toArray();
        // The points are the original memo, the forget point that shows what was retained, and the
        // new memo point, in that order.
        QCOMPARE(points.size(), 3);
        QCOMPARE(std::round(points.at(1).toObject().value("value").toDouble() * 100) / 100, forgetValue);
        const QJsonObject memo = points.at(2).toObject();
        QCOMPARE(memo.value("distance").toDouble(), distance);
        QCOMPARE(memo.value("mark").toString(), rewind ? QStringLiteral("rewind") : QString());
    }

    void retentionOfExactlyFiftyRewinds() {
        // The last memo value scales the retention: no time has passed, so 100 percent of 50 is
        // 50. A review rewinds at 50 or less, whereas the memory state becomes "memo_danger" only
        // below 50, so the two limits must not be merged.
        const QJsonObject c = Curve::curveAddMemoPointWithWordCurve(curveWithMemo("2026-03-01 10:00", 0, 50),
                                                                    at("2026-03-01 10:00"));
        QCOMPARE(lastPoint(c).value("mark").toString(), QStringLiteral("rewind"));
        QCOMPARE(lastPoint(c).value("distance").toDouble(), 0.0);
    }

    void memoryStateBoundaries_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("state");
        // The test for D below 1 comes before the one for the value: on the first day even a value
        // of 10 reads "memo_start" and not "memo_danger".
        QTest::newRow("D below 1") << "2026-03-01 00:00" << 0.99 << 10.0 << "memo_start";
        QTest::newRow("D exactly 1") << "2026-03-01 00:00" << 1.0 << 100.0 << "memo_known";
        // 0.5 from the distance and 0.5 from the noon start make exactly 1, which already counts
        // as known.
        QTest::newRow("D exactly 1 with f 0.5") << "2026-03-01 12:00" << 0.5 << 100.0 << "memo_known";
        QTest::newRow("value exactly 50") << "2026-03-01 00:00" << 2.0 << 50.0 << "memo_known";
        // D = 8 with a value of exactly 50 is not in danger, so D alone decides, and 7 or more is
        // familiar.
        QTest::newRow("value exactly 50, far") << "2026-03-01 00:00" << 8.0 << 50.0 << "memo_familiar";
        QTest::newRow("value below 50") << "2026-03-01 00:00" << 2.0 << 49.99 << "memo_danger";
        QTest::newRow("D exactly 7") << "2026-03-01 00:00" << 7.0 << 100.0 << "memo_familiar";
        QTest::newRow("D just below 7") << "2026-03-01 00:00" << 6.99 << 100.0 << "memo_known";
        // 23:53 is 0.995 of its day: without the cap the first day would read "memo_known".
        QTest::newRow("started at 23:53") << "2026-03-01 23:53" << 0.0 << 100.0 << "memo_start";
        QTest::newRow("started at 23:59") << "2026-03-01 23:59" << 0.0 << 100.0 << "memo_start";
    }
    void memoryStateBoundaries() {
        QFETCH(QString, start);
        QFETCH(double, distance);
        QFETCH(double, value);
        QFETCH(QString, state);
        QCOMPARE(stateAfterLast(start, distance, value), state);
    }

    void reviewState_data() {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("state");
        const QString memo =
            R"({"start_time":"%1","points":[{"time":"%2","distance":%3,"value":100,"type":"memo"}]})";
        // The expected states are 0 for a last memo point of today with D up to 1, 1 for one of
        // today with D above 1, and 2 when there is no memo point of today or the curve cannot be
        // used.
        QTest::newRow("started today")
            << memo.arg("2026-03-01 10:00", "2026-03-01 10:00", "0") << "2026-03-01 20:00" << 0;
        // Here the limit itself belongs to the lower state: 0.5 + 0.5 = 1 gives 0, and 0.51 in the
        // next row gives 1. The memory state draws the line the other way, since D = 1 is already
        // known there.
        QTest::newRow("sum exactly 1")
            << memo.arg("2026-03-01 12:00", "2026-03-02 09:00", "0.5") << "2026-03-02 10:00" << 0;
        QTest::newRow("sum above 1") << memo.arg("2026-03-01 12:00", "2026-03-02 09:00", "0.51")
                                     << "2026-03-02 10:00" << 1;
        // D is only 0.5 here, but the memo point is from the day before, so the day is what
        // decides.
        QTest::newRow("not today") << memo.arg("2026-03-01 12:00", "2026-03-01 12:00", "0")
                                   << "2026-03-02 10:00" << 2;
        QTest::newRow("midnight start, same day")
            << memo.arg("2026-03-01 23:53", "2026-03-01 23:53", "0") << "2026-03-01 23:58" << 0;
        QTest::newRow("empty text") << ""
                                    << "2026-03-01 10:00" << 2;
        QTest::newRow("not JSON") << "memo"
                                  << "2026-03-01 10:00" << 2;
        QTest::newRow("an array") << "[1,2]"
                                  << "2026-03-01 10:00" << 2;
        // One point that is not an object spoils the whole curve: the second point is a valid memo
        // of today, and the answer is still 2.
        QTest::newRow("a point that is no object")
            << R"({"start_time":"2026-03-01 10:00","points":[1,{"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo"}]})"
            << "2026-03-01 10:00" << 2;
        // A forget point of today is no review, so the day still counts as not reviewed.
        QTest::newRow("only forget points")
            << R"({"start_time":"2026-03-01 10:00","points":[{"time":"2026-03-01 10:00","distance":0,"value":100,"type":"forget"}]})"
            << "2026-03-01 10:00" << 2;
    }
    void reviewState() {
        QFETCH(QString, curve);
        QFETCH(QString, now);
        QFETCH(int, state);
        QCOMPARE(Curve::findTodayReviewStateWithCurveString(curve, at(now)), state);
    }

    // The count reads curve texts without a JSON document; on every text, well-formed or not,
    // it must answer what the parsed curve answers.
    void textReaderAgreesWithTheParse_data() {
        // No expected result is listed: the parsed curve is the measure. A new row only has to be
        // a text that the two ways of reading could take differently.
        QTest::addColumn<QString>("text");
        const QString p1 = R"({"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo"})";
        const QString p2 = R"({"time":"2026-03-03 09:00","distance":2.5,"value":40,"type":"forget"})";
        const QString p3 =
            R"({"time":"2026-03-03 09:30","distance":2.52,"value":100,"type":"memo","mark":"rewind"})";
        const QString start = R"("start_time":"2026-03-01 10:00")";
        // Wraps points in an otherwise normal curve, so a row differs only in its points. Both
        // texts are filled in by one arg() call, so a percent sign inside the points would not be
        // taken for a marker.
        auto curve = [&](const QString& points) {
            return QStringLiteral(R"({"parent_list_unico_id":"L1","points":[%1],%2,"word":"casa"})")
                .arg(points, start);
        };
        QTest::newRow("as written") << curve(p1);
        QTest::newRow("three points") << curve(p1 + "," + p2 + "," + p3);
        QTest::newRow("forget last") << curve(p1 + "," + p2);
        QTest::newRow("blanks everywhere")
            << " {\n \"start_time\" : \"2026-03-01 10:00\" ,\t\"points\" : [ { \"type\" : \"memo\" , "
               "\"time\" : \"2026-03-03 09:00\" , \"value\" : 60 , \"distance\" : 8 } ] }\r\n";
        // With a distance of 31 the state is familiar, and at 20:00 on the same day D is above 1.
        // A reader that relies on the usual key order would miss "start_time", which comes last
        // here.
        QTest::newRow("keys in another order")
            << R"({"points":[{"value":100,"type":"memo","distance":31,"time":"2026-03-01 10:00"}],"start_time":"2026-03-01 23:59"})";
        QTest::newRow("exponent and negative numbers")
            << curve(R"({"time":"2026-03-01 10:00","distance":-1.5e1,"value":4.9E1,"type":"memo"})");
        // 1e400 is larger than a double can hold, so both ways must agree on what becomes of the
        // number and of the rest of the text.
        QTest::newRow("number out of range")
            << curve(R"({"time":"2026-03-01 10:00","distance":1e400,"value":100,"type":"memo"})");
        // Quoted numbers are texts in JSON. If only the reader converted "3", D would be 3.42 for
        // it and 0.42 for the parse.
        QTest::newRow("numbers as texts")
            << curve(R"({"time":"2026-03-01 10:00","distance":"3","value":"100","type":"memo"})");
        QTest::newRow("null and Booleans")
            << curve(R"({"time":null,"distance":true,"value":false,"type":null})");
        QTest::newRow("type in capitals")
            << curve(R"({"time":"2026-03-01 10:00","distance":0,"value":100,"type":"Memo"})");
        QTest::newRow("escaped type")
            << curve(R"({"time":"2026-03-01 10:00","distance":0,"value":100,"type":"m\u0065mo"})");
        // The escaped key spells "distance". A reader that compares raw characters would miss the
        // 9 and report "memo_start" where "memo_familiar" is right.
        QTest::newRow("escaped key") << curve(
            R"({"time":"2026-03-01 10:00","dist\u0061nce":9,"value":100,"type":"memo"})");
        QTest::newRow("escaped quote in the word")
            << QStringLiteral(R"({"points":[%1],"start_time":"2026-03-01 10:00","word":"l%2x"})")
                   .arg(p1, "\\\"");
        QTest::newRow("emoji and a lone surrogate in the word")
            << QStringLiteral(R"({"points":[%1],"start_time":"2026-03-01 10:00","word":"%2"})")
                   .arg(p1, QString::fromUtf16(u"\U0001F600") + QChar(0xD800));
        QTest::newRow("control character in a text")
            << QStringLiteral(R"({"points":[%1],"start_time":"2026-03-01 10:00","word":"a%2b"})")
                   .arg(p1, QChar(1));
        QTest::newRow("start twice")
            << QStringLiteral(
                   R"({"start_time":"2026-03-01 10:00","points":[%1],"start_time":"2026-03-01 23:30"})")
                   .arg(p1);
        // The two arrays lead to different answers: the first ends in a memo of March 1, the
        // second in a forget point with value 40. Reading the wrong one shows up in both states.
        QTest::newRow("points twice")
            << QStringLiteral(R"({%1,"points":[%2],"points":[%3]})").arg(start, p1, p2);
        // Keeping 0 gives "memo_start" and keeping 40 gives "memo_familiar", so the reader has to
        // settle a repeated key just as the parser does.
        QTest::newRow("distance twice")
            << curve(R"({"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo","distance":40})");
        QTest::newRow("nested extras") << curve(
            R"({"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo","x":{"a":[1,[2,{"b":null}]]}})");
        // Sixty nested arrays in a key the curve does not use: they have to be skipped, or
        // refused, exactly as the parse does it.
        QTest::newRow("deeply nested extra") << curve(
            QStringLiteral(R"({"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo","x":%1%2})")
                .arg(QString(60, '['), QString(60, ']')));
        QTest::newRow("a point that is no object") << curve("7," + p1);
        QTest::newRow("last point no object") << curve(p1 + ",\"x\"");
        QTest::newRow("no points") << QStringLiteral("{%1}").arg(start);
        QTest::newRow("empty points") << curve("");
        QTest::newRow("points an object") << QStringLiteral(R"({%1,"points":{"a":1}})").arg(start);
        QTest::newRow("start a number") << QStringLiteral(R"({"start_time":5,"points":[%1]})").arg(p1);
        QTest::newRow("start unreadable") << QStringLiteral(R"({"start_time":"ieri","points":[%1]})").arg(p1);
        QTest::newRow("empty object") << "{}";
        // Near misses like this one must not be half accepted: the point itself is complete, but
        // the text around it is not valid JSON.
        QTest::newRow("trailing comma") << curve(p1 + ",");
        QTest::newRow("trailing garbage") << curve(p1) + "x";
        QTest::newRow("two objects") << curve(p1) + curve(p1);
        QTest::newRow("cut short") << curve(p1).left(40);
        QTest::newRow("leading zero")
            << curve(R"({"time":"2026-03-01 10:00","distance":01,"value":100,"type":"memo"})");
        QTest::newRow("bare dot") << curve(
            R"({"time":"2026-03-01 10:00","distance":1.,"value":100,"type":"memo"})");
        QTest::newRow("byte order mark") << QChar(0xFEFF) + curve(p1);
        QTest::newRow("single quotes") << "{'start_time':'2026-03-01 10:00','points':[]}";
        QTest::newRow("an array") << "[" + curve(p1) + "]";
        QTest::newRow("empty") << "";
    }
    void textReaderAgreesWithTheParse() {
        QFETCH(QString, text);
        const auto parsed = Curve::decodeWithCurveString(text);
        // The count 3 would read "memo_known" in plain mode. With curves switched on it must have
        // no influence, even where the text is unreadable.
        QCOMPARE(Curve::curveFindMemoTypeWithValues(text, 3, true),
                 Curve::curveFindMemoTypeWithWordCurve(parsed));
        // The first time is on the day of the first point, the second on the day of the later
        // points, and the third is on neither, so each row is asked both on and off its review
        // day.
        for (const QString now : {"2026-03-01 20:00", "2026-03-03 09:40", "2026-04-01 08:00"})
            QCOMPARE(Curve::findTodayReviewStateWithCurveString(text, at(now)),
                     Curve::findTodayReviewStateWithWordCurve(parsed, at(now)));
    }

    void unreadableTextsAreUntracked_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("a number") << "42";
        QTest::newRow("no points") << R"({"start_time":"2026-03-01 10:00"})";
        QTest::newRow("empty points") << R"({"start_time":"2026-03-01 10:00","points":[]})";
        QTest::newRow("start time unreadable")
            << R"({"start_time":"yesterday","points":[{"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo"}]})";
    }
    void unreadableTextsAreUntracked() {
        QFETCH(QString, text);
        // A count of 5 would be "memo_familiar" in plain mode, so this also shows that an
        // unreadable curve does not fall back to the count.
        QCOMPARE(Curve::curveFindMemoTypeWithValues(text, 5, true), QStringLiteral("memo_untracked"));
        const auto decoded = Curve::decodeWithCurveString(text);
        // Texts that give no curve stop here, and so does the one with a point but an unreadable
        // start. Only the curves without points go on to the steps.
        if (!decoded || decoded->value("points").toArray().size() > 0) return;
        // Without points the steps give the curve back as it was.
        QCOMPARE(Curve::curveAddForgetPointWithWordCurve(*decoded, at("2026-03-02 10:00")), *decoded);
        QCOMPARE(Curve::curveAddMemoPointWithWordCurve(*decoded, at("2026-03-02 10:00")), *decoded);
    }

    void plainModeStates_data() {
        QTest::addColumn<int>("memo");
        QTest::addColumn<QString>("state");
        // The first and last rows are the limits of qint16, the type the count is cast to below,
        // so no row changes its value in the cast.
        QTest::newRow("32767") << 32767 << "memo_familiar";
        QTest::newRow("5") << 5 << "memo_familiar";
        QTest::newRow("4") << 4 << "memo_known";
        QTest::newRow("3") << 3 << "memo_known";
        QTest::newRow("2") << 2 << "memo_start";
        QTest::newRow("1") << 1 << "memo_start";
        QTest::newRow("0") << 0 << "memo_danger";
        QTest::newRow("-1") << -1 << "memo_untracked";
        QTest::newRow("-32768") << -32768 << "memo_untracked";
    }
    void plainModeStates() {
        QFETCH(int, memo);
        QFETCH(QString, state);
        // The curve does not count in plain mode.
        QCOMPARE(Curve::curveFindMemoTypeWithValues(std::nullopt, qint16(memo), false), state);
    }

    void twoForgetStepsLeaveOneForgetPoint() {
        QJsonObject c = curveWithMemo("2026-03-01 10:00");
        c = Curve::curveAddForgetPointWithWordCurve(c, at("2026-03-01 12:00"));
        c = Curve::curveAddForgetPointWithWordCurve(c, at("2026-03-02 10:00"));
        const QJsonArray points = c.value("points").toArray();
        // The second step replaces the forget point of the first and measures from the memo point
        // again: 24 hours give a distance of 1 and R(0, 1) = 36.8. Building on the earlier forget
        // point would count the first two hours twice.
        QCOMPARE(points.size(), 2);
        QCOMPARE(points.at(1).toObject().value("type").toString(), QStringLiteral("forget"));
        QCOMPARE(points.at(1).toObject().value("time").toString(), QStringLiteral("2026-03-02 10:00"));
        QCOMPARE(points.at(1).toObject().value("distance").toDouble(), 1.0);
        QVERIFY(std::abs(points.at(1).toObject().value("value").toDouble() - 36.8) < 1e-9);
    }

    void forcedStatesReadBack_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("value");
        // A forced state stores a fixed distance that must hold for any start time. As f stays
        // below 1, 0 + f is below 1 (start), 1.99 + f lies between 1 and 7 (known), and 30.99 + f
        // is above 7 (familiar). Danger comes from the value 49, at a D of at least 3.99.
        QTest::newRow("start") << "memo_start" << 0.0 << 100.0;
        QTest::newRow("known") << "memo_known" << 1.99 << 100.0;
        QTest::newRow("danger") << "memo_danger" << 3.99 << 49.0;
        QTest::newRow("familiar") << "memo_familiar" << 30.99 << 100.0;
    }
    void forcedStatesReadBack() {
        QFETCH(QString, state);
        QFETCH(double, distance);
        QFETCH(double, value);
        // Started as late in the day as the cap allows.
        const QString start = Curve::encodeCurve(Curve::makeNewCurve("casa", "L1", at("2026-03-01 23:59")));
        const QString text =
            Curve::curveForceAddMemoPointWithCurveString(start, state, "casa", "L1", at("2026-03-02 09:00"));
        const QJsonObject c = parse(text);
        const QJsonObject forced = lastPoint(c);
        QCOMPARE(forced.value("mark").toString(), QStringLiteral("force"));
        QCOMPARE(forced.value("distance").toDouble(), distance);
        QCOMPARE(forced.value("value").toDouble(), value);
        // The state read back must be the one asked for; a change to the limits of the memory
        // state has to be matched by the forced distances.
        QCOMPARE(Curve::curveFindMemoTypeWithWordCurve(c), state);
    }

    void forcedDangerStaysDangerAfterAForgetStep() {
        const QString text = Curve::curveForceAddMemoPointWithCurveString(
            Curve::encodeCurve(curveWithMemo("2026-03-01 10:00")), "memo_danger", "casa", "L1",
            at("2026-03-05 10:00"));
        // The step happens at the time of the forced point, so nothing more is forgotten: 100
        // percent of 49 is 49. A step that started from 100 again would lift the word out of
        // danger.
        const QJsonObject c = Curve::curveAddForgetPointWithWordCurve(parse(text), at("2026-03-05 10:00"));
        QCOMPARE(lastPoint(c).value("type").toString(), QStringLiteral("forget"));
        QCOMPARE(lastPoint(c).value("value").toDouble(), 49.0);
        QCOMPARE(Curve::curveFindMemoTypeWithWordCurve(c), QStringLiteral("memo_danger"));
    }

    void forcedStepOnAnUnreadableCurveStartsANewOne() {
        const QString text = Curve::curveForceAddMemoPointWithCurveString(
            QStringLiteral("{oops"), "memo_known", "casa", "L1", at("2026-03-01 10:00"));
        const QJsonObject c = parse(text);
        QCOMPARE(c.value("start_time").toString(), QStringLiteral("2026-03-01 10:00"));
        // The unreadable text is dropped: the new curve has its own first memo point, followed by
        // the forced one. From 10:00, D is 1.99 + 0.42 = 2.41, which is known.
        QCOMPARE(c.value("points").toArray().size(), 2);
        QCOMPARE(Curve::curveFindMemoTypeWithWordCurve(c), QStringLiteral("memo_known"));
    }

    // A clock set back, or a curve written on a machine whose clock ran ahead: no time has passed.
    void timesAfterNowCountAsNoTime() {
        const QJsonObject ahead = curveWithMemo("2026-03-02 10:00");
        // The point lies one day after "now". The elapsed time of -1 day is taken as 0, so the
        // value stays at 100 and the distance does not turn negative.
        const QJsonObject forgot = Curve::curveAddForgetPointWithWordCurve(ahead, at("2026-03-01 10:00"));
        QCOMPARE(lastPoint(forgot).value("value").toDouble(), 100.0);
        QCOMPARE(lastPoint(forgot).value("distance").toDouble(), 0.0);
        const QJsonObject reviewed = Curve::curveAddMemoPointWithWordCurve(ahead, at("2026-03-01 10:00"));
        QCOMPARE(lastPoint(reviewed).value("type").toString(), QStringLiteral("memo"));
        QCOMPARE(lastPoint(reviewed).value("distance").toDouble(), 0.0);
        // With 100 retained the review is a plain one, so a wrong clock does not cost the user a
        // rewind.
        QVERIFY(!lastPoint(reviewed).contains("mark"));
    }

    void tryInitOnEmptyAndUnreadableTexts() {
        const auto entity = Word::entityDescription();
        auto object = entity.makeTransientObject();
        // The raw pointer is borrowed from `object`, which has to stay alive until the end of the
        // test.
        auto* word = static_cast<Word*>(object.get());
        word->setWord_string(QStringLiteral("casa"));
        word->setParent_list_unico_id(QStringLiteral("L1"));

        word->setCurve_points(QStringLiteral("not json"));
        // Only an empty text is filled in. One that cannot be read is left exactly as it is and
        // reported as false, so the user's data is not overwritten.
        QVERIFY(!Curve::tryInitCurveWithWord(word, at("2026-03-01 10:00")));
        QCOMPARE(word->curve_points(), QStringLiteral("not json"));

        word->setCurve_points(QString());
        QVERIFY(Curve::tryInitCurveWithWord(word, at("2026-03-01 10:00")));
        const QJsonObject c = parse(*word->curve_points());
        QCOMPARE(c.value("points").toArray().size(), 1);
        QCOMPARE(c.value("word").toString(), QStringLiteral("casa"));
        QCOMPARE(c.value("parent_list_unico_id").toString(), QStringLiteral("L1"));
        // The call on the next day returns false because the word now has a curve: calling this
        // repeatedly does not restart one.
        QVERIFY(!Curve::tryInitCurveWithWord(word, at("2026-03-02 10:00"))); // has one now
    }
};

LUMI_TEST_CORE_MAIN(TestCurve)
#include "tst_curve.moc"
