// SPDX-License-Identifier: GPL-3.0-or-later
// The notes editor against a real store file, opened from the word detail view: what a save
// stores and whether the editor closes (meaning changed, note changed, both, neither, an emptied
// note, a failed save, a word in no list), what Cancel hands back, and the registration that the
// detail view's notes button opens it through.
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "lookup/AppuntiEditorVCor.h"
#include "lookup/SearchDetagliVCor.h"
#include "platform/Toast.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/IndexPath.h"
#include "tools/SupportTools.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace lumi;

namespace {

// The editor saves through this same shared store, which is why a failure set here by a test also
// hits the save that the editor makes.
platform::ObjectStore& context() {
    return CoreDataManager::shared().managedObjectContext();
}

// Puts a word into the list whose id is given, in memory only: the test must save and then refetch
// before the study model, and so the editor, knows it. The cast relies on the entity name "Word"
// giving an object of that class.
void addWord(const QString& word, const QString& key, const QString& parent) {
    auto* w = static_cast<Word*>(context().insertNewObject("Word"));
    w->setWord_string(word);
    w->setWord_key(key);
    w->setParent_list_unico_id(parent);
    w->setPreferred_language(QStringLiteral("it"));
    w->setBeing(QStringLiteral("NewAdd"));
}

// A note belongs to a word by the text of the headword, not by a link to a Word object, so it can
// exist for a word that is in no list.
void addNote(const QString& word, const QString& content) {
    auto* n = static_cast<Appunto*>(context().insertNewObject("Appunto"));
    n->setParent_word(word);
    n->setContent(content);
}

// What the store holds after a restart: the note of the word ("<none>" without one) and the
// meanings of its words.
QString storedNote(const QString& word) {
    // The restart drops what is only in memory, so the answer comes from the file. A note without
    // any content reads as "<empty>", which keeps it apart from a note stored as an empty string.
    test::restartStudyData();
    for (Appunto* n : StudyDataController::shared().allAppuntis)
        if (n->parent_word() == word) return n->content().value_or(QStringLiteral("<empty>"));
    return QStringLiteral("<none>");
}
// Reads the words as the study model holds them now, without a restart of its own: to learn what
// was stored, call storedNote or restartStudyData first. A word in several lists gives one meaning
// for each.
QStringList storedKeys(const QString& word) {
    QStringList out;
    for (Word* w : StudyDataController::shared().allWords)
        if (w->word_string() == word) out << w->word_key().value_or(QString());
    return out;
}

} // namespace

// Drives the editor through its widgets and click methods and then compares three places: the
// editor itself, the detail view that opened it, and the store after a restart. Alerts and
// announced changes are collected in the two members, which init() clears together with the store
// before each test and data row.
class AppuntiEditorTests : public QObject {
    Q_OBJECT
    QStringList mAlerts;
    // One for each change the study model announces, so it shows not only that a save was
    // announced but also how often.
    int mRedisplays = 0;

    // Opens the editor the way a user does, by showing the word and clicking the notes button, and
    // then finds it among the detail view's children. An earlier editor of the same view must be
    // deleted first, or the search could return that one.
    AppuntiEditorVCor* open(SearchDetagliVCor* detail, const QString& word, const QString& key) {
        detail->redisplayWebViewWithWordString(word, key);
        detail->clickShowAppuntiEditorWithSender();
        auto* editor = detail->findChild<AppuntiEditorVCor*>();
        return editor;
    }

private slots:
    void initTestCase() {
        // Records each alert as "message|details" and answers with the first button at once, since
        // a real dialog would wait for a user and stall the run.
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec.messageText + "|" + spec.informativeText;
            return Alert::kFirstButton;
        });
        // The notes button gets its editor by identifier, so this has to come before the first
        // open().
        AppuntiEditorVCor::registerStoryBoardController();
        // The word list redisplays on every change the study model announces.
        connect(&StudyDataController::signalSource(), &StudyDataController::studyDataChanged, this,
                [this] { ++mRedisplays; });
    }
    // The presenter refers to this object, and the word list hooks are static too, so both are
    // taken back before the object goes. This also covers a test that failed before resetting its
    // own hooks.
    void cleanupTestCase() {
        Alert::setPresenterForTests({});
        SearchDetagliVCor::setWordListHooks({});
    }
    void init() {
        mAlerts.clear();
        mRedisplays = 0;
        test::resetStudyData();
    }

    void registeredUnderItsIdentifier() {
        // The look-up by identifier returns a widget without an owner here, so the pointer deletes
        // it; the cast proves that the right class was registered.
        std::unique_ptr<QWidget> made(
            SupportTools::getStoryBoardControllerByIDWithIdentifier("AppuntiEditorVCor"));
        QVERIFY(qobject_cast<AppuntiEditorVCor*>(made.get()));
    }

    void saveOutcomes_data() {
        QTest::addColumn<bool>("inList");
        QTest::addColumn<QString>("oldNote"); // "<none>": no note
        QTest::addColumn<QString>("typedNote");
        QTest::addColumn<QString>("typedMean");
        QTest::addColumn<bool>("failSave");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("expectedNote");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<QString>("shownKey"); // the detail view's key text afterwards
        QTest::addColumn<int>("redisplays");
        QTest::addColumn<int>("alerts");
        using O = AppuntiEditorVCor::SaveOutcome;
        // The word is stored with the meaning "房子" in each row that has it in a list, so "房屋" is a
        // change. No note and an empty note field count as equal, hence a single announcement.
        QTest::newRow("meaning changed") << true << "<none>"
                                         << ""
                                         << "房屋" << false << int(O::saved) << "<none>"
                                         << "房屋"
                                         << "房屋" << 1 << 0;
        QTest::newRow("note changed") << true << "vecchia"
                                      << "nuova"
                                      << "房子" << false << int(O::saved) << "nuova"
                                      << "房子"
                                      << "房子" << 1 << 0;
        QTest::newRow("note added") << true << "<none>"
                                    << "nota"
                                    << "房子" << false << int(O::saved) << "nota"
                                    << "房子"
                                    << "房子" << 1 << 0;
        // The note and the meaning are two changes, each announced.
        QTest::newRow("both") << true << "vecchia"
                              << "nuova"
                              << "房屋" << false << int(O::saved) << "nuova"
                              << "房屋"
                              << "房屋" << 2 << 0;
        // Nothing is written and nothing announced, and the editor stays open: it closes only for
        // the outcome "saved".
        QTest::newRow("neither") << true << "vecchia"
                                 << "vecchia"
                                 << "房子" << false << int(O::nothingToSave) << "vecchia"
                                 << "房子"
                                 << "房子" << 0 << 0;
        // The cleared note is stored empty, so that the next upload clears it on the server too.
        QTest::newRow("emptied note") << true << "vecchia"
                                      << ""
                                      << "房子" << false << int(O::saved) << ""
                                      << "房子"
                                      << "房子" << 1 << 0;
        // An empty meaning field isn't stored and doesn't stop the save: the note is written, and
        // both the store and the detail view keep "房子".
        QTest::newRow("empty meaning closes") << true << "vecchia"
                                              << "nuova"
                                              << "" << false << int(O::saved) << "nuova"
                                              << "房子"
                                              << "房子" << 1 << 0;
        // A failed save is said, not taken for "in no list".
        QTest::newRow("meaning save fails") << true << "<none>"
                                            << ""
                                            << "房屋" << true << int(O::saveFailed) << "<none>"
                                            << "房子"
                                            << "房子" << 0 << 1;
        // The alert is the only sign of the failure: the file keeps the old note, no change is
        // announced, and the editor stays open with the typed text.
        QTest::newRow("note save fails") << true << "vecchia"
                                         << "nuova"
                                         << "房子" << true << int(O::saveFailed) << "vecchia"
                                         << "房子"
                                         << "房子" << 0 << 1;
        // A changed meaning needs a list to be stored in, so the menu is offered first. Until a
        // list is chosen no word is stored, hence the empty expected meaning, and the detail view
        // goes on showing the old one.
        QTest::newRow("in no list") << false << "<none>"
                                    << ""
                                    << "房屋" << false << int(O::listMenuOffered) << "<none>"
                                    << ""
                                    << "房子" << 0 << 0;
    }

    void saveOutcomes() {
        QFETCH(bool, inList);
        QFETCH(QString, oldNote);
        QFETCH(QString, typedNote);
        QFETCH(QString, typedMean);
        QFETCH(bool, failSave);
        QFETCH(int, outcome);
        QFETCH(QString, expectedNote);
        QFETCH(QString, expectedKey);
        QFETCH(QString, shownKey);
        QFETCH(int, redisplays);
        QFETCH(int, alerts);

        test::insertList("Uno", "L1");
        if (inList) addWord("casa", "房子", "L1");
        if (oldNote != "<none>") addNote("casa", oldNote);
        // What save() returns is true in a condition when the save failed, so the negation asserts
        // success. The refetch that follows makes the study model see the inserted rows.
        QVERIFY(!context().save());
        StudyDataController::shared().refetchAllCoreData();

        SearchDetagliVCor detail;
        // Closing may delete the editor, so it is held by a pointer that turns null with it; the
        // checks below accept a deleted editor as well as a hidden one.
        QPointer<AppuntiEditorVCor> editor = open(&detail, "casa", "房子");
        QVERIFY(editor);
        // Forgets the announcements made by the set-up and the refetch, so that only those of the
        // save are counted.
        mRedisplays = 0;
        QCOMPARE(editor->theMeanTextField->text(), QString("房子"));
        // The view must start from the stored note, or saving without typing anything would
        // already count as a change.
        QCOMPARE(editor->theAppuntiTextView->toPlainText(), oldNote == "<none>" ? QString() : oldNote);
        editor->theAppuntiTextView->setPlainText(typedNote);
        editor->theMeanTextField->setText(typedMean);
        // The failure is set just before the click and lifted right after it, so no other save of
        // the test is affected.
        if (failSave) context().setSaveFailureForTests(QStringLiteral("disk full"));
        const auto got = editor->clickSaveAppuntoWithSender(editor->theSaveButton);
        context().setSaveFailureForTests(std::nullopt);
        QCOMPARE(int(got), outcome);
        const bool closes = got == AppuntiEditorVCor::SaveOutcome::saved;
        QCOMPARE(editor && editor->isVisible(), !closes);
        QCOMPARE(mAlerts.size(), alerts);
        QCOMPARE(mRedisplays, redisplays);
        QCOMPARE(detail.wordKey(), shownKey);
        if (closes) {
            // The detail page shows the stored note, and no note block for an empty one.
            const bool block = detail.shownHtml().contains("appuntoDiv");
            // A note that was emptied is still stored, but as an empty string, and the page must
            // leave out its block just as it does without a note.
            QCOMPARE(block, expectedNote != "<none>" && !expectedNote.isEmpty());
            if (block) QVERIFY(detail.shownHtml().contains(expectedNote));
        }
        if (got == AppuntiEditorVCor::SaveOutcome::listMenuOffered) {
            QVERIFY(editor->mListMenu);
            QCOMPARE(editor->mListMenu->actions().size(), 1);
            // The only list is also the current one, which the title marks. The word isn't in it
            // yet, so its entry is unchecked.
            QCOMPARE(editor->mListMenu->actions().first()->text(), QString("Uno(当前)"));
            QVERIFY(!editor->mListMenu->actions().first()->isChecked());
        }
        if (failSave) {
            // What failed stays pending in memory; the store file itself is unchanged.
            context().rollback();
        }
        // The editor goes before storedNote restarts the study data it was opened on. Deleting it
        // is also right when closing has already done so, since the pointer is null then.
        delete editor.data();
        // This has to come before storedKeys, which relies on the restart made here to read from
        // the file.
        QCOMPARE(storedNote("casa"), expectedNote);
        const QStringList keys = storedKeys("casa");
        // Joining the meanings exposes a duplicate: a second "casa" would give "房子,房屋" and fail,
        // where looking at the first one alone would pass.
        QCOMPARE(keys.isEmpty() ? QString() : keys.join(","), expectedKey);
    }

    // A save that changes only the note stores the note and closes; the meaning is compared in
    // one form with what the field held, so blanks around a stored meaning, or a meaning longer
    // than the field holds, never make it look changed.
    void noteOnlySaveNeverWritesTheMeaning_data() {
        QTest::addColumn<bool>("fromWordList"); // else from the detail view
        QTest::addColumn<bool>("inList");
        QTest::addColumn<QString>("storedKey");
        // The word is in no list, yet no list menu may appear: the field still holds the meaning
        // it was opened with, so only the note is saved, and that needs no list.
        QTest::newRow("detail view, word in no list, blanks around the meaning")
            << false << false << " 房子 ";
        QTest::newRow("detail view, word in a list, trailing blank") << false << true << "房子 ";
        QTest::newRow("word list, blanks around the meaning") << true << true << "  房子\t";
        // A QLineEdit holds 32767 characters by default, so the field cuts this meaning of 40000.
        // Comparing the field with the stored text would see a change and overwrite the meaning
        // with the shortened one.
        QTest::newRow("word list, a meaning longer than the field") << true << true << QString(40000, u'家');
    }
    void noteOnlySaveNeverWritesTheMeaning() {
        QFETCH(bool, fromWordList);
        QFETCH(bool, inList);
        QFETCH(QString, storedKey);
        test::insertList("Uno", "L1");
        if (inList) addWord("casa", storedKey, "L1");
        QVERIFY(!context().save());
        StudyDataController::shared().refetchAllCoreData();
        SearchDetagliVCor detail;
        QWidget wordList;
        QPointer<AppuntiEditorVCor> editor;
        if (fromWordList) {
            // The word is taken from the model after the refetch, since the word list opens the
            // editor with the Word object itself and not only with its text.
            Word* word = nullptr;
            for (Word* w : StudyDataController::shared().allWords)
                if (w->word_string() == QString("casa")) word = w;
            QVERIFY(word);
            editor = AppuntiEditorVCor::showUPWithContext(&wordList, "casa", storedKey, word);
        } else {
            editor = open(&detail, "casa", storedKey);
        }
        QVERIFY(editor);
        // Only the note is touched; the meaning field keeps what the editor put there.
        editor->theAppuntiTextView->setPlainText("nota nuova");
        QCOMPARE(editor->clickSaveAppuntoWithSender(editor->theSaveButton),
                 AppuntiEditorVCor::SaveOutcome::saved);
        QVERIFY(!editor || !editor->isVisible());
        QVERIFY(!editor || !editor->mListMenu);
        QCOMPARE(mAlerts, QStringList());
        delete editor.data();
        QCOMPARE(storedNote("casa"), QString("nota nuova"));
        // The stored meaning must come back with its blanks and at full length: the trimmed form
        // serves the comparison and must not reach the store.
        QCOMPARE(storedKeys("casa"), inList ? QStringList{storedKey} : QStringList{});
    }

    // The headword is text: a word that holds markup shows it as it is and draws nothing; the
    // toasts that quote words and list names are text too.
    void headwordAndToastsAreText() {
        const QString word = "<img src='file:///tmp/x.png'><b>casa</b>";
        SearchDetagliVCor detail;
        QPointer<AppuntiEditorVCor> editor = open(&detail, word, "房子");
        QVERIFY(editor);
        // By default a QLabel guesses the format and would draw this text as rich text, loading
        // the image it names, so the plain format has to be set explicitly.
        QCOMPARE(editor->theIndiceLabel->textFormat(), Qt::PlainText);
        QCOMPARE(editor->theIndiceLabel->text(), word);
        delete editor.data();
        QWidget over;
        over.resize(400, 300);
        platform::Toast::showMessage(&over, "已添加到 <b>" + word + "</b>");
        // The toast is found as the only label below the bare widget; its text quotes a word, so
        // the same rule holds.
        const QList<QLabel*> toasts = over.findChildren<QLabel*>();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first()->textFormat(), Qt::PlainText);
    }

    // Without a headword there is nothing to keep a note or a meaning under: the editor saves
    // nothing, and offers no list to add an empty word to.
    void anEmptyHeadwordIsNeverSaved_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "  ";
    }
    void anEmptyHeadwordIsNeverSaved() {
        QFETCH(QString, word);
        test::insertList("Uno", "L1");
        QVERIFY(!context().save());
        StudyDataController::shared().refetchAllCoreData();
        QWidget owner;
        // Opened without a Word object, as for a word in no list, because an empty headword has
        // none.
        QPointer<AppuntiEditorVCor> editor = AppuntiEditorVCor::showUPWithContext(&owner, word, "", nullptr);
        QVERIFY(editor);
        // The button is disabled, but the test calls the click method directly below, so the
        // method has to refuse on its own as well.
        QVERIFY(!editor->theSaveButton->isEnabled());
        editor->theAppuntiTextView->setPlainText("nota");
        editor->theMeanTextField->setText("房子");
        QCOMPARE(editor->clickSaveAppuntoWithSender(editor->theSaveButton),
                 AppuntiEditorVCor::SaveOutcome::noWord);
        QVERIFY(!editor->mListMenu);
        // Choosing a list is refused too, even when called without the menu; otherwise an empty
        // word would land in "Uno".
        QVERIFY(!editor->clickItemWithSender("L1", "Uno"));
        delete editor.data();
        // After the restart the counts come from the file, so a note or word that was merely left
        // in memory would not be mistaken for a stored one.
        test::restartStudyData();
        QCOMPARE(StudyDataController::shared().allAppuntis.size(), 0);
        QCOMPARE(StudyDataController::shared().allWords.size(), 0);
    }

    void choosingAListAddsTheWordWithTheTypedMeaning() {
        test::insertList("Uno", "L1");
        test::insertList("Due", "L2");
        QVERIFY(!context().save());
        StudyDataController::shared().refetchAllCoreData();
        SearchDetagliVCor detail;
        QPointer<AppuntiEditorVCor> editor = open(&detail, "casa", "房子");
        QVERIFY(editor);
        mRedisplays = 0;
        editor->theMeanTextField->setText("房屋");
        // The word is in no list and its meaning was changed, so the save stops at the menu; the
        // typed meaning has to survive until a list is chosen.
        QCOMPARE(editor->clickSaveAppuntoWithSender(editor->theSaveButton),
                 AppuntiEditorVCor::SaveOutcome::listMenuOffered);
        QCOMPARE(editor->mListMenu->actions().size(), 2);
        QAction* due = nullptr;
        // The entry is found by the list id in its data, since the title may carry the mark of the
        // current list.
        for (QAction* a : editor->mListMenu->actions())
            if (a->data().toString() == "L2") due = a;
        QVERIFY(due);
        // Triggering the action runs the whole choice before it returns: the word is added with
        // "房屋", the change is announced once, the detail view is updated and the editor closes.
        due->trigger();
        QVERIFY(!editor || !editor->isVisible());
        QCOMPARE(mRedisplays, 1);
        QCOMPARE(detail.wordKey(), QString("房屋"));
        // The detail view must also switch its list image, as the word is now in a list.
        QCOMPARE(detail.mListImageName, SearchDetagliVCor::kInBookImage);
        delete editor.data();
        test::restartStudyData();
        // Exactly one word, stored with the typed meaning and not with the "房子" that the editor
        // was opened with.
        QCOMPARE(storedKeys("casa"), QStringList{"房屋"});
    }

    // The list menu titles each list by its own name: with a chapter current, its first word
    // book is the one marked "(当前)", under the book's name, not the chapter's.
    void listMenuTitlesEachListByItsOwnName() {
        test::insertList("Uno", "L1");
        // The book is built by hand because it needs is_book set; like a list, it is found by its
        // id, under which the word below is filed.
        auto* book = static_cast<List*>(context().insertNewObject("List"));
        book->setList_name(QStringLiteral("Libro"));
        book->setUnico_id(QStringLiteral("B1"));
        book->setPreferred_language(QStringLiteral("it"));
        book->setBeing(QStringLiteral("NewAdd"));
        book->setIs_book(true);
        addWord("amico", "友", "B1");
        QVERIFY(!context().save());
        StudyDataController::shared().refetchAllCoreData();
        QVERIFY(!StudyDataController::shared().studyBookChapters.isEmpty());
        // The chapter's name has to differ from the book's, or the title check at the end could
        // not tell which of the two was used.
        QVERIFY(StudyDataController::shared().studyBookChapters.first()->list_name() != QString("Libro"));
        // Stands in for the word list and reports the book's first chapter as the current
        // position. It must be set before the editor opens its menu, which marks the current list.
        SearchDetagliVCor::setWordListHooks({[] { return IndexPath{1, 0}; }});
        SearchDetagliVCor detail;
        QPointer<AppuntiEditorVCor> editor = open(&detail, "casa", "房子");
        QVERIFY(editor);
        mRedisplays = 0;
        editor->theMeanTextField->setText("房屋");
        QCOMPARE(editor->clickSaveAppuntoWithSender(editor->theSaveButton),
                 AppuntiEditorVCor::SaveOutcome::listMenuOffered);
        QStringList titles;
        for (QAction* a : editor->mListMenu->actions())
            titles << a->text() + "=" + a->data().toString();
        // Sorting leaves the order of the menu out of the test. Each title is joined to its id, so
        // a right title on the wrong list fails as well.
        titles.sort();
        QCOMPARE(titles, (QStringList{"Libro(当前)=B1", "Uno=L1"}));
        delete editor.data();
        // The hooks are static and would otherwise make later tests see a chapter as the current
        // list.
        SearchDetagliVCor::setWordListHooks({});
    }

    void cancelHandsBackTheOriginalMeaning() {
        test::insertList("Uno", "L1");
        QVERIFY(!context().save());
        StudyDataController::shared().refetchAllCoreData();
        SearchDetagliVCor detail;
        QPointer<AppuntiEditorVCor> editor = open(&detail, "casa", "房子");
        QVERIFY(editor);
        mRedisplays = 0;
        // Both fields are changed, so that a cancel which saved either of them would be noticed.
        editor->theMeanTextField->setText("non salvato");
        editor->theAppuntiTextView->setPlainText("non salvata");
        editor->clickCancelWithSender();
        QVERIFY(!editor || !editor->isVisible());
        // The detail view has to show the meaning it opened the editor with, not the text typed
        // into the field.
        QCOMPARE(detail.wordKey(), QString("房子"));
        // Removed before the second open(), which looks for an editor among the children of the
        // same detail view.
        delete editor.data();
        // Escape cancels the same way.
        editor = open(&detail, "casa", "房子");
        QVERIFY(editor);
        editor->theMeanTextField->setText("non salvato");
        // The key goes to the meaning field, where the focus would be while typing, so Escape has
        // to reach the editor from there.
        QTest::keyClick(editor->theMeanTextField, Qt::Key_Escape);
        QVERIFY(!editor || !editor->isVisible());
        QCOMPARE(detail.wordKey(), QString("房子"));
        delete editor.data();
        // Read after a restart and after both ways of cancelling: neither has stored the typed
        // note.
        QCOMPARE(storedNote("casa"), QString("<none>"));
    }
};

LUMI_TEST_MAIN(AppuntiEditorTests)
#include "tst_appunti_editor.moc"
