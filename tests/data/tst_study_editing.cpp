// SPDX-License-Identifier: GPL-3.0-or-later
// The study model's editing operations on a real store file: the same-word extension, marking,
// reviewing, copying, moving and removing words with their toasts, failed saves, and the
// generated identifier and time texts.
#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/Settings.h"
#include "tools/TimeController.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace lumi;

namespace {

// Drives the study model's edits on words and lists and checks them from three sides: the live
// records, the records after a restart, and the notices the model emits. Tests add words here and
// then call test::saveAndRefetch(), because the model works on its own arrays and does not see a
// new record before a refetch. init() collects the notices in mToasts and mAlerts, and cleanup()
// disconnects and undoes the save failure and the fixed clock. storedWords() restarts the study
// data, so the tests finish with older record pointers before calling it.
Word* addWord(const QString& word, const QString& parent, const std::optional<QString>& curve = std::nullopt,
              int memo = 0, const QString& being = QStringLiteral("NewAdd")) {
    auto* w = static_cast<Word*>(test::storeContext().insertNewObject("Word"));
    w->setWord_string(word);
    w->setParent_list_unico_id(parent);
    w->setPreferred_language(QStringLiteral("it"));
    w->setBeing(being);
    w->setCurve_points(curve);
    w->setMemo(memo);
    w->setWord_key(word + QStringLiteral(" (key)"));
    return w;
}

// The words of the model with the text in the list, as the store holds them after a restart.
QList<Word*> storedWords(const QString& word, const QString& list) {
    // Without the restart, an edit that was never saved would still look right in the live
    // records. Callers use the result before calling this again, since that restarts once more.
    test::restartStudyData();
    QList<Word*> out;
    for (Word* w : test::studyModel().allWords)
        if (w->word_string() == word && w->parent_list_unico_id() == list) out.append(w);
    return out;
}

Word* find(const QString& word, const QString& list) {
    for (Word* w : test::studyModel().allWords)
        if (w->word_string() == word && w->parent_list_unico_id() == list) return w;
    return nullptr;
}

// A missing or unreadable curve counts as 0 points, because each step of the JSON chain falls back
// to an empty value.
int pointCount(const Word* w) {
    return QJsonDocument::fromJson(w->curve_points().value_or(QString()).toUtf8())
        .object()
        .value("points")
        .toArray()
        .size();
}

// The two curves differ only in their times, which is enough to make two words "marked apart",
// since copies are matched by the whole curve text. Each has one point, so one further mark gives
// a count of 2.
const QString kCurveX = QStringLiteral(
    R"({"start_time":"2026-03-01 10:00","points":[{"time":"2026-03-01 10:00","distance":0,"value":100,"type":"memo"}]})");
const QString kCurveY = QStringLiteral(
    R"({"start_time":"2026-03-02 10:00","points":[{"time":"2026-03-02 10:00","distance":0,"value":100,"type":"memo"}]})");

} // namespace

class TestStudyEditing : public QObject {
    Q_OBJECT
    QStringList mToasts;
    // Alerts are recorded by title, toasts by message.
    QStringList mAlerts;
    // Kept so that cleanup() can disconnect. The signal source and this object both outlive a
    // single test, so a connection left behind would record each later notice twice.
    QMetaObject::Connection mOutcomes;

private slots:
    // Runs before each test and each data row, so each row starts with a reset store and three
    // live lists.
    void init() {
        test::resetStudyData();
        Settings::setMPreferredLanguage("it");
        // The fixed time lies after the start of both sample curves, 1 and 2 March 2026.
        TimeController::setNowForTests(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        mToasts.clear();
        mAlerts.clear();
        // What the model reports, as the presenter would show it.
        mOutcomes = connect(&StudyDataController::signalSource(), &StudyDataController::editFinished, this,
                            [this](const StudyDataOutcome& outcome) {
                                // A toast without a message is recorded as an empty text, so an
                                // unexpected one still shows up in the count.
                                if (outcome.notice.kind == StudyDataNotice::Kind::Toast)
                                    mToasts << outcome.notice.message.value_or(QString());
                                if (outcome.notice.kind == StudyDataNotice::Kind::Alert)
                                    mAlerts << outcome.notice.title.value_or(QString());
                            });
        test::insertList("Uno", "L1");
        test::insertList("Due", "L2");
        test::insertList("Tre", "L3");
    }
    // Runs even when a check has ended the test early, so a save failure armed by one test cannot
    // reach the next.
    void cleanup() {
        test::storeContext().setSaveFailureForTests(std::nullopt);
        disconnect(mOutcomes);
        // An invalid QDateTime releases the fixed clock.
        TimeController::setNowForTests(QDateTime());
    }

    // A word reaches its unchanged copies (same text, same curve text), never a word marked apart.
    void extensionRule() {
        // a and copy share text and curve, while apart has the same text but another curve. Of the
        // "cane" words, the two without a curve count as copies of each other, and the third is
        // left out because it has one.
        Word* a = addWord("casa", "L1", kCurveX);
        Word* copy = addWord("casa", "L2", kCurveX);
        Word* apart = addWord("casa", "L3", kCurveY);
        Word* none1 = addWord("cane", "L1");
        Word* none2 = addWord("cane", "L2");
        Word* noneCurved = addWord("cane", "L3", kCurveX);
        test::saveAndRefetch();
        // The given word comes first in the result, followed by the copies it reaches.
        QCOMPARE(test::studyModel().extendSameWordsWithWords({a}), QList<Word*>({a, copy}));
        QCOMPARE(test::studyModel().extendSameWordsWithWords({apart}), QList<Word*>({apart}));
        QCOMPARE(test::studyModel().extendSameWordsWithWords({none1}), QList<Word*>({none1, none2}));
        QCOMPARE(test::studyModel().extendSameWordsWithWords({noneCurved}), QList<Word*>({noneCurved}));
        // A word reached from two given words is there once.
        QCOMPARE(test::studyModel().extendSameWordsWithWords({a, copy, a}), QList<Word*>({a, copy}));
    }

    void markingOneWordShowsNoToast() {
        Word* w = addWord("casa", "L1");
        test::saveAndRefetch();
        // The message with the number of words only appears when more than one word is named.
        test::studyModel().remarkWordsByWords({w}, "memo_known");
        QVERIFY(mToasts.isEmpty());
        Word* stored = storedWords("casa", "L1").value(0);
        QVERIFY(stored);
        QCOMPARE(stored->memo(), qint16(3));
        QVERIFY(stored->is_fresh());
        const QJsonArray points =
            QJsonDocument::fromJson(stored->curve_points()->toUtf8()).object().value("points").toArray();
        // The word had no curve, so marking first creates one with its starting point and then
        // adds the forced point.
        QCOMPARE(points.size(), 2);
        QCOMPARE(points.last().toObject().value("distance").toDouble(), 1.99);
        QCOMPARE(points.last().toObject().value("mark").toString(), QStringLiteral("force"));
        // The mark can also be read back from the curve, so curve and memo agree.
        QCOMPARE(Curve::curveFindMemoTypeWithValues(stored->curve_points(), 0, true),
                 QStringLiteral("memo_known"));
    }

    void markingCountsTheNamedWordsAndMarksCopiesOnce() {
        Word* a = addWord("casa", "L1", kCurveX);
        Word* copy = addWord("casa", "L2", kCurveX);
        Word* other = addWord("cane", "L1");
        test::saveAndRefetch();
        // All three words are named, so the toast says 3. copy is reached twice, once by name and
        // once as a copy of a, and must still get a single point.
        test::studyModel().remarkWordsByWords({a, copy, other}, "memo_familiar");
        QCOMPARE(mToasts, QStringList({"已修改3个单词的记忆标记"}));
        // One forced point each, although the copy was reached twice.
        QCOMPARE(pointCount(a), 2);
        QCOMPARE(pointCount(copy), 2);
        // The texts must stay identical, or the next edit would no longer treat the two words as
        // copies.
        QCOMPARE(a->curve_points(), copy->curve_points());
        QCOMPARE(copy->memo(), qint16(5));

        mToasts.clear();
        Word* b = addWord("gatto", "L1", kCurveX);
        Word* bCopy = addWord("gatto", "L2", kCurveX);
        test::saveAndRefetch();
        // Two words are named and bCopy is reached through b, so three records change while the
        // toast says 2. Untracking removes the curve altogether and sets memo to -1, also for
        // other, which was marked above.
        test::studyModel().remarkWordsByWords({b, other}, "memo_untracked");
        QCOMPARE(mToasts, QStringList({"已修改2个单词的记忆标记"})); // the copy is not counted
        for (Word* w : {b, bCopy, other}) {
            QVERIFY(!w->curve_points());
            QCOMPARE(w->memo(), qint16(-1));
        }
    }

    void reviewing() {
        Word* w = addWord("casa", "L1", std::nullopt, 0);
        // 32767 is the largest qint16, so one more step would overflow.
        Word* copyless = addWord("cane", "L1", std::nullopt, 32767);
        test::saveAndRefetch();
        // The second argument is added to memo: 0 becomes 1 here and 2 in the review below. As
        // with marking, a single word brings no toast.
        test::studyModel().updateMemoByWords({w}, 1);
        QVERIFY(mToasts.isEmpty());
        QCOMPARE(w->memo(), qint16(1));
        QCOMPARE(pointCount(w), 1); // the new curve's first point is the review

        // The second review takes place a day later. It adds two points to the one already there,
        // which makes 3.
        TimeController::setNowForTests(QDateTime(QDate(2026, 3, 6), QTime(9, 0)));
        test::studyModel().updateMemoByWords({w, copyless, w}, 1);
        QCOMPARE(mToasts, QStringList({"已更新2个单词的记忆标记"}));
        QCOMPARE(w->memo(), qint16(2));            // once, although given twice
        QCOMPARE(pointCount(w), 3);                // a forget point and a memo point
        QCOMPARE(copyless->memo(), qint16(32767)); // saturates at the 16-bit limit
        QCOMPARE(storedWords("casa", "L1").value(0)->memo(), qint16(2));
    }

    // A curve that cannot be parsed is kept exactly as it is instead of being replaced by a new
    // one, while memo still goes from 2 to 3.
    void reviewingKeepsAnUnreadableCurve() {
        Word* w = addWord("casa", "L1", QStringLiteral("{broken"), 2);
        test::saveAndRefetch();
        test::studyModel().updateMemoByWords({w}, 1);
        QCOMPARE(w->curve_points(), QStringLiteral("{broken"));
        QCOMPARE(w->memo(), qint16(3));
    }

    void copyToasts_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("toast");
        // With nothing skipped, the toast leaves out its second half.
        QTest::newRow("a new list") << "L3"
                                    << "复制了2个单词";
        // Copying into the list the words come from finds each word already there, so both are
        // skipped.
        QTest::newRow("their own list") << "L1"
                                        << "复制了0个单词, 跳过2重复个单词";
        QTest::newRow("one already there") << "L2"
                                           << "复制了1个单词, 跳过1重复个单词";
    }
    void copyToasts() {
        QFETCH(QString, target);
        QFETCH(QString, toast);
        Word* a = addWord("casa", "L1");
        Word* b = addWord("cane", "L1");
        // Only the row with target "L2" meets this word; it makes one of the two copies a
        // duplicate.
        addWord("casa", "L2");
        test::saveAndRefetch();
        test::studyModel().copySelectedWordsByTargetListIDWithWords({a, b}, target);
        QCOMPARE(mToasts, QStringList({toast}));
    }

    void copyOntoDuplicates() {
        // The three source words cover the three cases in L2: a live duplicate, an archived
        // duplicate, and no duplicate at all.
        Word* live = addWord("casa", "L1", kCurveX, 5);
        Word* archivedSource = addWord("cane", "L1", kCurveY, 3);
        Word* fresh = addWord("gatto", "L1", kCurveX, 1);
        Word* targetLive = addWord("casa", "L2", kCurveY, 0);
        Word* targetArchived = addWord("cane", "L2", std::nullopt, 0, "Archived");
        test::saveAndRefetch();
        test::studyModel().copySelectedWordsByTargetListIDWithWords({live, archivedSource, fresh}, "L2");
        // The revived word counts as skipped, not as copied: one new record for "gatto", two skips
        // for "casa" and "cane".
        QCOMPARE(mToasts, QStringList({"复制了1个单词, 跳过2重复个单词"}));

        // A live duplicate is a true skip: its mark and curve stay its own.
        QCOMPARE(targetLive->memo(), qint16(0));
        QCOMPARE(targetLive->curve_points(), kCurveY);
        QVERIFY(!targetLive->is_fresh());
        // An archived one comes back with the copied word's mark and curve, no new record.
        QCOMPARE(targetArchived->being(), QStringLiteral("NewAdd"));
        QCOMPARE(targetArchived->memo(), qint16(3));
        QCOMPARE(targetArchived->curve_points(), kCurveY);

        const QList<Word*> copies = storedWords("gatto", "L2");
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.at(0)->memo(), qint16(1));
        QCOMPARE(copies.at(0)->curve_points(), kCurveX);
        // 1998 is also the order_id that a new word dictionary gets when its last argument is 999.
        QCOMPARE(copies.at(0)->order_id(), qint16(1998));
        QCOMPARE(copies.at(0)->word_key(), QStringLiteral("gatto (key)"));
        // A single record for "cane" shows that the archived one was reused and no second one was
        // added beside it.
        QCOMPARE(storedWords("cane", "L2").size(), 1);
        QCOMPARE(storedWords("casa", "L2").value(0)->curve_points(), kCurveY);
    }

    // Same setup as for copying, but a move changes the list of the record itself instead of
    // making a new one.
    void moveOntoDuplicates() {
        Word* live = addWord("casa", "L1", kCurveX, 5);
        Word* revive = addWord("cane", "L1", kCurveY, 3);
        Word* moving = addWord("gatto", "L1", kCurveX, 1);
        Word* targetLive = addWord("casa", "L2", kCurveY, 0);
        Word* targetArchived = addWord("cane", "L2", std::nullopt, 0, "Archived");
        test::saveAndRefetch();
        test::studyModel().moveSelectedWordsByTargetListIDWithWords({live, revive, moving}, "L2");
        QCOMPARE(mToasts, QStringList({"移动了1个单词, 跳过2重复个单词"}));
        QCOMPARE(live->parent_list_unico_id(), QStringLiteral("L1")); // stays in its own list
        QCOMPARE(targetLive->curve_points(), kCurveY);
        // The source word stays in L1 even though its archived duplicate in L2 comes back to life.
        QCOMPARE(revive->parent_list_unico_id(), QStringLiteral("L1"));
        QCOMPARE(targetArchived->being(), QStringLiteral("NewAdd"));
        QVERIFY(!targetArchived->curve_points()); // a move keeps the revived word's own curve
        // One record in L2 and none in L1: the word has changed lists and was not duplicated.
        QCOMPARE(storedWords("gatto", "L2").size(), 1);
        QCOMPARE(storedWords("gatto", "L1").size(), 0);
    }

    // The numbers select the case in the switch of the test below and must stay in step with it; 0
    // and 1 are also the two operations that are expected to raise an alert.
    void failedSavesShowNoSuccessToast_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("copy") << 0;
        QTest::newRow("move") << 1;
        QTest::newRow("archive") << 2;
        QTest::newRow("mark") << 3;
        QTest::newRow("review") << 4;
    }
    void failedSavesShowNoSuccessToast() {
        QFETCH(int, operation);
        Word* a = addWord("casa", "L1");
        Word* b = addWord("cane", "L1");
        test::saveAndRefetch();
        // Armed only after the words are saved, so that the failure hits the operation and not the
        // setup.
        test::storeContext().setSaveFailureForTests(QStringLiteral("disk full"));
        switch (operation) {
        case 0:
            test::studyModel().copySelectedWordsByTargetListIDWithWords({a, b}, "L3");
            break;
        case 1:
            test::studyModel().moveSelectedWordsByTargetListIDWithWords({a, b}, "L3");
            break;
        case 2:
            test::studyModel().archiveSelectedWordsWithWords({a, b});
            break;
        case 3:
            test::studyModel().remarkWordsByWords({a, b}, "memo_start");
            break;
        case 4:
            test::studyModel().updateMemoByWords({a, b}, 1);
            break;
        }
        QVERIFY(mToasts.isEmpty());
        // Copy and move say that nothing was saved.
        QCOMPARE(mAlerts.size(), operation <= 1 ? 1 : 0);
        test::storeContext().setSaveFailureForTests(std::nullopt);
        // The failed operation can leave its changes pending. They are dropped here so that no
        // later save writes them.
        test::storeContext().rollback();
    }

    void archiveSelection() {
        // An empty selection is still answered with a toast, which counts 0 words.
        test::studyModel().archiveSelectedWordsWithWords({});
        QCOMPARE(mToasts, QStringList({"已删除0个单词"}));
        Word* a = addWord("casa", "L1");
        test::saveAndRefetch();
        test::studyModel().archiveSelectedWordsWithWords({a});
        // The toast for the empty selection is still in the list, so only the last entry is
        // compared.
        QCOMPARE(mToasts.last(), QStringLiteral("已删除1个单词"));
        // Archiving keeps the record and changes its state; the word is still found after a
        // restart.
        QCOMPARE(storedWords("casa", "L1").value(0)->being(), QStringLiteral("Archived"));
    }

    void meaningChangesOnlyInLiveLists() {
        test::insertList("Vecchia", "L9", "Archived");
        addWord("casa", "L9");
        addWord("cane", "L1", std::nullopt, 0, "Archived");
        test::saveAndRefetch();
        // The only "casa" is in an archived list, so the call answers false and leaves no pending
        // change. What decides is the state of the list, not that of the word.
        QVERIFY(!test::studyModel().modifyWordMeanByWordString("casa", "house"));
        QVERIFY(!test::storeContext().hasChanges());
        QVERIFY(
            test::studyModel().modifyWordMeanByWordString("cane", "dog")); // an archived word of a live list
        QCOMPARE(storedWords("cane", "L1").value(0)->word_key(), QStringLiteral("dog"));
        QCOMPARE(storedWords("casa", "L9").value(0)->word_key(), QStringLiteral("casa (key)"));
    }

    void listsByIndex() {
        test::saveAndRefetch();
        QCOMPARE(test::studyModel().studyLists.size(), 3);
        // Valid indexes are 0 to 2 here. 3 is just past the end and -1 is before the start, and
        // both are ignored without a pending change.
        test::studyModel().modifyListNameByIndex(3, "Fuori");
        test::studyModel().archiveListByIndex(-1);
        QVERIFY(!test::storeContext().hasChanges());
        // Both lists are taken before the edits, because archiving regroups studyLists and the
        // same index may then point to another list.
        List* first = test::studyModel().studyLists.at(0);
        List* second = test::studyModel().studyLists.at(1);
        test::studyModel().modifyListNameByIndex(0, "Nuovo nome");
        test::studyModel().archiveListByIndex(1);
        QCOMPARE(first->list_name(), QStringLiteral("Nuovo nome"));
        QVERIFY(first->is_fresh());
        QCOMPARE(second->being(), QStringLiteral("Archived"));
        // Each edit has already saved itself, so nothing is left pending.
        QVERIFY(!test::storeContext().hasChanges());
        // The model has regrouped: the removed list is no study list any more.
        QCOMPARE(test::studyModel().studyLists.size(), 2);
        QVERIFY(!test::studyModel().studyLists.contains(second));
    }

    void archivingFromTheDetailView() {
        addWord("casa", "L1");
        addWord("casa", "L2");
        addWord("cane", "L2");
        test::saveAndRefetch();
        // Archives the word in the named list only; the same word in L1 stays live.
        test::studyModel().archiveWordInListWithWordString("casa", "L2");
        QCOMPARE(storedWords("casa", "L2").value(0)->being(), QStringLiteral("Archived"));
        QCOMPARE(storedWords("casa", "L1").value(0)->being(), QStringLiteral("NewAdd"));
        // Archives the word in whichever list holds it, and leaves other words such as "cane"
        // alone.
        test::studyModel().archiveAllWordsFormAllListsWithIndexString("casa");
        QCOMPARE(storedWords("casa", "L1").value(0)->being(), QStringLiteral("Archived"));
        QCOMPARE(storedWords("cane", "L2").value(0)->being(), QStringLiteral("NewAdd"));
        // Unlike archiving a selection, these two calls show no toast.
        QVERIFY(mToasts.isEmpty());
    }

    void generatedTexts() {
        TimeController::setNowForTests(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 7)));
        // 23:59:07 becomes "23597": the seconds are a plain 7, with no zero in front.
        QVERIFY(QRegularExpression("^2026\\.12\\.31\\.23597-[0-9A-F]{12}$")
                    .match(StudyDataController::makeUnicoID())
                    .hasMatch());
        TimeController::setNowForTests(QDateTime(QDate(2026, 1, 5), QTime(9, 3)));
        QCOMPARE(StudyDataController::makeCurrentTimeStampString(), QStringLiteral("2026-1-5 9:3"));
        // The clock is fixed, so the date and time parts are equal and the two identifiers can
        // only differ in the hexadecimal part.
        QVERIFY(StudyDataController::makeUnicoID() != StudyDataController::makeUnicoID());
    }
};

LUMI_TEST_CORE_MAIN(TestStudyEditing)
#include "tst_study_editing.moc"
