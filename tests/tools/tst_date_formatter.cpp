// SPDX-License-Identifier: GPL-3.0-or-later
// The date formatter's reading of the stored patterns answers what Qt's general parser answers,
// for good texts and bad ones, also around the daylight-saving changes of the test's zone.
#include "tools/MyDateFormatter.h"

#include <QtTest>

using namespace lumi;

namespace {
// Reads a text with QDateTime::fromString() and so supplies the expected answer for the test
// below, which gives the same format and text to MyDateFormatter. The rows pair three stored
// formats with good and bad texts, and no expected value is written by hand. A text whose length
// differs from the format's counts as unreadable before Qt sees it.
std::optional<QDateTime> generalParser(const QString& format, const QString& text) {
    if (text.size() != format.size()) return std::nullopt;
    QDateTime d = QDateTime::fromString(text, format);
    if (!d.isValid()) return std::nullopt;
    d.setTimeSpec(Qt::LocalTime);
    return d;
}
} // namespace

class TestDateFormatter : public QObject {
    Q_OBJECT
private slots:
    void sameAnswersAsTheGeneralParser_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        const QString m = MyDateFormatter::kMinuteTime;
        const QString d = MyDateFormatter::kDayTime;
        const QString s = MyDateFormatter::kFullTime;
        // The malformed texts keep the width of the good ones, so length alone cannot turn them
        // away. In zones with the European Union's rules, 2026-03-29 02:30 falls in the skipped
        // hour and 2026-10-25 02:30 happens twice.
        const QStringList minuteTexts = {"2026-03-05 09:00", "2024-02-29 23:59",     "2023-02-29 10:00",
                                         "2026-13-01 10:00", "2026-00-10 10:00",     "2026-03-05 24:00",
                                         "2026-03-05 10:60", "2026-03-05T10:00",     "2026/03/05 10:00",
                                         "2026-03-05 1a:00", "２０２６-03-05 10:00", "2026-03-29 02:30",
                                         "2026-03-29 03:00", "2026-10-25 02:30",     "0001-01-01 00:00",
                                         "9999-12-31 23:59", "2026-03-05 -1:00",     "2026-03-05  9:00"};
        for (const QString& t : minuteTexts)
            QTest::newRow(qPrintable(m + " " + t)) << m << t;
        for (const QString& t : {"2026-03-05", "2026-02-30", "2026-3-05x", "2026-03-29", "abcd-ef-gh"})
            QTest::newRow(qPrintable(d + " " + t)) << d << QString(t);
        for (const QString& t : {"2026-03-05 09:00:59", "2026-03-05 09:00:60", "2026-03-05 09:00-10"})
            QTest::newRow(qPrintable(s + " " + t)) << s << QString(t);
    }
    void sameAnswersAsTheGeneralParser() {
        QFETCH(QString, format);
        QFETCH(QString, text);
        const auto expected = generalParser(format, text);
        const auto got = MyDateFormatter(format).dateFromString(text);
        // Checked first, because a mismatch returns here and expected is then never read while
        // empty.
        QCOMPARE(got.has_value(), expected.has_value());
        if (got) QCOMPARE(got->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch());
    }
};

QTEST_GUILESS_MAIN(TestDateFormatter)
#include "tst_date_formatter.moc"
