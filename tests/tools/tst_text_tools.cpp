// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestHome.h"
#include "tools/Extensions.h"
#include "tools/SupportTools.h"

#include <QApplication>
#include <QJsonArray>
#include <QtTest>

using namespace lumi;

// Checks small helpers for text, lists, URL queries, JSON and time text by feeding them fixed
// inputs and comparing whole results. Qt Test runs the private slots; a slot with a partner ending
// in _data runs once per row of that table, and QFETCH reads the row's columns by the name and
// type given to addColumn, so the two must agree. No slot leaves state behind for another, so rows
// and slots can be added or moved freely.
class TextTools : public QObject {
    Q_OBJECT
private slots:
    void containsChinese_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("latin") << "abc" << false;
        // The accepted block runs from 0x4E00 to 0x9FA5 with both ends included; 0x9FA6, one past
        // the end, must give false.
        QTest::newRow("first ideograph") << QString(QChar(0x4E00)) << true;
        QTest::newRow("last ideograph") << QString(QChar(0x9FA5)) << true;
        QTest::newRow("past the range") << QString(QChar(0x9FA6)) << false;
        // The letters are Latin, so the full-width mark alone turns the result true; the same text
        // with an ASCII comma stays false.
        QTest::newRow("full-width comma") << QString("abc") + QChar(0xFF0C) << true;
        QTest::newRow("ascii comma") << "abc," << false;
        QTest::newRow("curly quotes") << QString(QChar(0x201C)) + "ciao" + QChar(0x201D) << true;
        // This code point does not fit in one QChar: fromUcs4 stores it as two surrogates, and
        // neither of them may count as Chinese.
        QTest::newRow("extension B is not counted") << QString::fromUcs4(U"\U00020000") << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("mixed") << QString::fromUtf8("casa 房子") << true;
    }
    void containsChinese() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        // The qualified name is needed because the slot of the same name hides the free function
        // inside the class.
        QCOMPARE(lumi::containsChinese(text), expected);
    }

    void replacingNewlines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A CR LF pair must be taken as a unit before single characters are replaced. In the
        // reverse order, LF CR, no pair is found and each character gives its own break.
        QTest::newRow("crlf is one break") << "a\r\nb"
                                           << "a<br>b";
        QTest::newRow("lf cr is two") << "a\n\rb"
                                      << "a<br><br>b";
        QTest::newRow("lone cr") << "a\rb"
                                 << "a<br>b";
        QTest::newRow("none") << "ab"
                              << "ab";
    }
    void replacingNewlines() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(replacingNewlinesWithBreaks(text), expected);
    }

    void punctuationAndBlanks() {
        QCOMPARE(removingPunctuationAndSpaces(QString::fromUtf8("l'amico, ciao!")), QString("lamicociao"));
        // The tab, the curly apostrophe and the ideographic full stop go, but the newline stays,
        // so only blanks within a line are removed.
        QCOMPARE(removingPunctuationAndSpaces(QString::fromUtf8("un\tpo’\nbene。")), QString("unpo\nbene"));
        QVERIFY(isBlank(" \n\t "));
        QVERIFY(!isBlank(" a "));
    }

    void listsAndDuplicates() {
        const QList<int> seven{1, 2, 3, 4, 5, 6, 7};
        const auto groups = chunked(seven, 3);
        // Seven items in groups of three give 3, 3 and 1: the last group is short, not padded or
        // dropped.
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[2], QList<int>{7});
        // A group size of zero gives no groups at all, the same answer as for an empty list.
        QVERIFY(chunked(seven, 0).isEmpty());
        QVERIFY(chunked(QList<int>{}, 3).isEmpty());
        // Canonically equivalent texts are one text.
        const QString composed = QString::fromUtf8("città");
        // The bytes CC 80 are a combining grave accent after a plain a, so this text has six
        // UTF-16 units against five and a plain == would tell the two apart.
        const QString decomposed = QString::fromUtf8("citta\xCC\x80");
        QCOMPARE(removingDuplicates({"b", "a", "b"}), (QStringList{"b", "a"}));
        // The first occurrence is kept in the form it came in, here the composed one.
        QCOMPARE(removingDuplicates({composed, decomposed}), QStringList{composed});
    }

    void queryParameters_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<QString>("expected"); // "k=v;k=v" sorted
        // The second a overwrites 1 with 2, and b, having no equals sign, removes its key instead
        // of storing an empty value.
        QTest::newRow("later wins, valueless removes") << "http://h/p?a=1&a=2&b" << true << "a=2";
        QTest::newRow("no query") << "http://h/p" << false << "";
        // A bare question mark counts as a query with no entries: a result that holds an empty
        // map, unlike the row above, which has no result.
        QTest::newRow("empty query") << "http://h/p?" << true << "";
        QTest::newRow("decoded") << "http://h/p?user_email=a%2Bb%40x.com&nick_name=%E5%B0%8F" << true
                                 << QString::fromUtf8("nick_name=小;user_email=a+b@x.com");
        // Parameters are applied from left to right, so a removal does not block a later value for
        // the same key.
        QTest::newRow("value removed then set") << "http://h/p?a&a=3" << true << "a=3";
    }
    void queryParameters() {
        QFETCH(QString, url);
        QFETCH(bool, hasResult);
        QFETCH(QString, expected);
        const auto r = lumi::queryParameters(QUrl(url));
        QCOMPARE(r.has_value(), hasResult);
        // Without a result there is no map to walk, and r must not be dereferenced below.
        if (!r) return;
        QStringList parts;
        for (auto it = r->begin(); it != r->end(); ++it)
            parts << it.key() + "=" + it.value();
        QCOMPARE(parts.join(';'), expected);
    }

    void json() {
        QCOMPARE(SupportTools::encodeJsonFrom(QJsonObject{{"user_email", "a"}}).value(),
                 QString(R"({"user_email":"a"})"));
        QCOMPARE(SupportTools::encodeJsonFrom(QJsonArray{1, "x"}).value(), QString(R"([1,"x"])"));
        QVERIFY(!SupportTools::encodeJsonFrom(QJsonValue(QJsonValue::Undefined)));
        QVERIFY(SupportTools::decodeJsonToDictionaryWithJsonString(R"({"a":[1]})"));
        // An array is valid JSON but not a dictionary, so it is refused just like the malformed
        // text in the next check.
        QVERIFY(!SupportTools::decodeJsonToDictionaryWithJsonString("[1]"));
        QVERIFY(!SupportTools::decodeJsonToDictionaryWithJsonString("{nope"));
        QVERIFY(SupportTools::decodeJsonToArrayWithJsonData("[1]"));
        QVERIFY(!SupportTools::decodeJsonToArrayWithJsonData("{}"));
    }

    void timeStringWithoutPadding() {
        // Both moments are built in local time and turned into seconds, so the expected texts hold
        // in whatever zone the test runs, provided the function formats in local time too.
        const QDateTime a(QDate(2019, 3, 5), QTime(9, 7));
        const QDateTime b(QDate(2019, 12, 25), QTime(23, 59));
        QCOMPARE(SupportTools::makeTimeStringByTimeIntervalSince1970(a.toSecsSinceEpoch()),
                 QString("3-5 9:7"));
        QCOMPARE(SupportTools::makeTimeStringByTimeIntervalSince1970(b.toSecsSinceEpoch()),
                 QString("12-25 23:59"));
    }
};

LUMI_TEST_MAIN(TextTools)
#include "tst_text_tools.moc"
