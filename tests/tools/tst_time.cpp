// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestHome.h"
#include "tools/MyDateFormatter.h"
#include "tools/TimeController.h"

#include <QApplication>
#include <QtTest>

using namespace lumi;

// Checks how TimeController measures distances in days, compares days, and writes and reads time
// texts. The distance and comparison slots pass both times as text and so do not depend on the
// clock, while the format slot fixes the current time through setNowForTests, which is state
// shared by the whole process. The row across daylight saving also needs a local zone that changes
// its clock between the two dates.
class TimeTests : public QObject {
    Q_OBJECT
private slots:
    // The result is current minus start in days, rounded to two decimals. The daylight saving row
    // spans 167 hours instead of 168, and 167 / 24 = 6.958 becomes 6.96.
    void distance_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("start");
        QTest::addColumn<double>("days");
        QTest::newRow("one day") << "2019-03-06 09:07"
                                 << "2019-03-05 09:07" << 1.0;
        QTest::newRow("half day") << "2019-03-05 21:07"
                                  << "2019-03-05 09:07" << 0.5;
        // 36 minutes are 36 / 1440 = 0.025 days, exactly half way between two results; it rounds
        // away from zero, as the row with -0.03 shows for the other sign.
        QTest::newRow("36 minutes") << "2019-03-05 09:43"
                                    << "2019-03-05 09:07" << 0.03;
        // One minute is about 0.0007 days and vanishes in the rounding.
        QTest::newRow("one minute") << "2019-03-05 09:08"
                                    << "2019-03-05 09:07" << 0.0;
        QTest::newRow("36 minutes earlier") << "2019-03-05 08:31"
                                            << "2019-03-05 09:07" << -0.03;
        // Rome moves to summer time on 31 March 2019: seven calendar days are an hour short.
        QTest::newRow("across daylight saving") << "2019-04-03 12:00"
                                                << "2019-03-27 12:00" << 6.96;
        // A text that cannot be read gives 0.0, the same value as two equal times.
        QTest::newRow("unparsable current") << "yesterday"
                                            << "2019-03-05 09:07" << 0.0;
        QTest::newRow("seconds are not a minute text") << "2019-03-05 09:07:30"
                                                       << "2019-03-05 09:07" << 0.0;
    }
    void distance() {
        QFETCH(QString, current);
        QFETCH(QString, start);
        QFETCH(double, days);
        QCOMPARE(TimeController::countDistanceWithCurrentTimeString(current, start), days);
    }

    void dayComparison() {
        QVERIFY(TimeController::isDateAfterToday("2019-03-06", "2019-03-05"));
        QVERIFY(!TimeController::isDateAfterToday("2019-03-05", "2019-03-05"));
        QVERIFY(!TimeController::isDateAfterToday("2019-03-04", "2019-03-05"));
        // When the second day cannot be read the answer is true, not false.
        QVERIFY(TimeController::isDateAfterToday("2019-03-05", "not a day"));
    }

    void formatsArePaddedLocalTime() {
        // All three formats are taken from this one moment; the 30 seconds show up only in the
        // full format.
        TimeController::setNowForTests(QDateTime(QDate(2019, 3, 5), QTime(9, 7, 30)));
        QCOMPARE(TimeController::makeCurrentTimeStringByMinite(), QString("2019-03-05 09:07"));
        QCOMPARE(TimeController::makeCurrentTimeStringByDay(), QString("2019-03-05"));
        QCOMPARE(TimeController::makeCurrentTimeString(), QString("2019-03-05 09:07:30"));
        TimeController::setNowForTests(QDateTime());
        // Reading is strict: surplus seconds and numbers without their leading zero are both
        // refused.
        QVERIFY(!TimeController::decodeWithTimeStringOfMinites("2019-03-05 09:07:30"));
        QVERIFY(!TimeController::decodeWithTimeStringOfMinites("2019-3-5 9:7"));
        const auto d = TimeController::decodeWithTimeString("2019-03-05", MyDateFormatter::kDayTime);
        QVERIFY(d);
        QCOMPARE(d->date(), QDate(2019, 3, 5));
    }
};

LUMI_TEST_MAIN(TimeTests)
#include "tst_time.moc"
