// SPDX-License-Identifier: GPL-3.0-or-later
// The study page over a real store file: rows and index paths of study lists and chapters,
// heights, the count label, the ring segments, the memory stacks (also when an older count
// finishes last), the plan data, creating, renaming and removing lists, and the batch actions
// of the selection bar with their menus and confirmations.
#include "app/LayerSeams.h"
#include "app/StudyDataPresenter.h"
#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "platform/Toast.h"
#include "study/StudyListsTable.h"
#include "study/StudyPageRules.h"
#include "study/StudyVCor.h"
#include "study/WordCards.h"
#include "study/WordListRules.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsSelectionBar.h"
#include "study/WordsVCor.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/MioColor.h"
#include "tools/Settings.h"
#include "tools/TimeController.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace lumi;

namespace {

platform::ObjectStore& context() {
    return CoreDataManager::shared().managedObjectContext();
}
StudyDataController& model() {
    return StudyDataController::shared();
}

List* addList(const QString& name, const QString& id, bool isBook = false) {
    auto* l = static_cast<List*>(context().insertNewObject("List"));
    l->setList_name(name);
    l->setUnico_id(id);
    l->setPreferred_language(QStringLiteral("it"));
    l->setBeing(QStringLiteral("NewAdd"));
    l->setIs_book(isBook);
    return l;
}

Word* addWord(const QString& word, const QString& parent, int memo = -1,
              const std::optional<QString>& curve = std::nullopt) {
    auto* w = static_cast<Word*>(context().insertNewObject("Word"));
    w->setWord_string(word);
    w->setParent_list_unico_id(parent);
    w->setPreferred_language(QStringLiteral("it"));
    w->setBeing(QStringLiteral("NewAdd"));
    w->setMemo(memo);
    w->setCurve_points(curve);
    w->setWord_key(word + QStringLiteral(" (key)"));
    return w;
}

void reload() {
    QVERIFY(!context().save());
    model().refetchAllCoreData();
}

Word* find(const QString& word, const QString& list) {
    for (Word* w : model().allWords)
        if (w->word_string() == word && w->parent_list_unico_id() == list &&
            w->being() == QStringLiteral("NewAdd"))
            return w;
    return nullptr;
}

List* listByID(const QString& id) {
    for (List* l : model().allLists)
        if (l->unico_id() == id) return l;
    return nullptr;
}

QStringList texts(const QList<Word*>& words) {
    QStringList out;
    for (const Word* w : words)
        out << w->word_string().value_or(QString());
    return out;
}

QString curveText(const QJsonObject& curve) {
    return Curve::encodeCurve(curve);
}

} // namespace

class TestStudyPage : public QObject {
    Q_OBJECT
    QStringList mAlerts;
    QList<int> mAnswers; // answers of the next alerts; empty: the first button
    std::function<void()> mDuringAlert;
    StudyVCor* mPage = nullptr;

    // Waits until the reloads asked for so far have been counted and applied.
    void waitForReload() {
        QCoreApplication::processEvents(); // posted reloads start their counts
        QTRY_VERIFY_WITH_TIMEOUT(!mPage->isCounting() && mPage->mMemoStacks, 5000);
    }
    void makePage() {
        mPage = new StudyVCor();
        mPage->resize(900, 600);
        mPage->show();
        model().regroupData();
        waitForReload();
    }

private slots:
    void initTestCase() {
        StudyDataPresenter::install();
        LayerSeams::install(); // the program's wiring of the lower layers to the windows
        StudyVCor::setPlanChartEnabledForTests(false);
    }

    void init() {
        test::resetStudyData();
        Settings::setMPreferredLanguage("it");
        Settings::setDisplayingValueWithKey(Settings::Key::MemoMode, QStringLiteral("memo_mode_normal"));
        WordsOptionsPopVCor::resetForTests();
        TimeController::setNowForTests(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        mAlerts.clear();
        mAnswers.clear();
        mDuringAlert = {};
        StudyDataPresenter::setToastSinkForTests([](const QString&) {});
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec.messageText + QStringLiteral("|") + spec.informativeText;
            if (mDuringAlert) mDuringAlert();
            return mAnswers.isEmpty() ? Alert::kFirstButton : mAnswers.takeFirst();
        });
    }
    void cleanup() {
        delete mPage;
        mPage = nullptr;
        StudyVCor::setCountRunnerForTests({});
        StudyDataPresenter::setToastSinkForTests({});
        Alert::setPresenterForTests({});
        TimeController::setNowForTests(QDateTime());
        WordsVCor::setMCurrentListIndexPath(IndexPath{-1, 0});
    }

    // ---- rules without widgets ----

    void rowsAndIndexPaths() {
        const StudyListRows rows{3, 2};
        QCOMPARE(rows.convertRowToIndexPathWithRow(0), std::optional<IndexPath>(IndexPath{0, 0}));
        QCOMPARE(rows.convertRowToIndexPathWithRow(2), std::optional<IndexPath>(IndexPath{0, 2}));
        QCOMPARE(rows.convertRowToIndexPathWithRow(3), std::optional<IndexPath>(IndexPath{1, 0}));
        QCOMPARE(rows.convertRowToIndexPathWithRow(4), std::optional<IndexPath>(IndexPath{1, 1}));
        QVERIFY(!rows.convertRowToIndexPathWithRow(5));
        QVERIFY(!rows.convertRowToIndexPathWithRow(-1));
        QCOMPARE(rows.rowOfIndexPath({0, 1}), std::optional<qsizetype>(1));
        QCOMPARE(rows.rowOfIndexPath({1, 2}), std::optional<qsizetype>(5));
        for (int section : {-1, -2, -3})
            QVERIFY(!rows.rowOfIndexPath({section, 1}));
        // The first row of each section is the high one; rows without a list are low.
        const QList<int> heights = {75, 35, 35, 75, 35, 35, 35};
        for (int r = 0; r < heights.size(); ++r)
            QCOMPARE(rows.heightOfRow(r), heights.at(r));
        QCOMPARE(rows.heightOfRow(-1), 35);
    }

    void countLabelAndRing() {
        const QList<QPair<int, int>> sizes = {{0, 10}, {9, 10},  {10, 8}, {42, 8},
                                              {99, 8}, {100, 6}, {120, 6}};
        for (const auto& [total, size] : sizes)
            QCOMPARE(listNumFontSize(total), size);
        // The count stays inside the ring's line, also with four or five digits; a short count
        // keeps its size.
        const QRect ringBox = ListCellDelegate::ringRect(QRect(0, 0, 240, 35), false);
        const QFont base = QApplication::font();
        for (int total : {7, 42, 120, 4006, 12345}) {
            const QString text = QString::number(total);
            const QFont f = ListCellDelegate::numberFont(base, listNumFontSize(total), text, ringBox);
            QVERIFY2(QFontMetrics(f).horizontalAdvance(text) <= ringBox.width() - 8, qPrintable(text));
        }
        QFont seven = base;
        seven.setPointSize(listNumFontSize(7));
        QCOMPARE(QFontInfo(ListCellDelegate::numberFont(base, 10, QStringLiteral("7"), ringBox)).pixelSize(),
                 QFontInfo(seven).pixelSize());
        QCOMPARE(studyListDisplayName(QStringLiteral("Default")), QStringLiteral("单词堆栈"));
        QCOMPARE(studyListDisplayName(std::nullopt), QString());

        // One word of three in "memo_start": that segment stops 0.07 early, the grey remainder
        // runs from 1/3 to 0.93.
        const QList<RingSegment> ring = ringSegments(1.0 / 3, 0, 0, 0);
        QCOMPARE(ring.size(), 5);
        QCOMPARE(ring.at(0).start, 0.0);
        QVERIFY(qAbs(ring.at(0).end - (1.0 / 3 - 0.07)) < 1e-9);
        QCOMPARE(ring.at(0).color, MioColor::shared().curveMemoColor("memo_start"));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(ring.at(i).end, ring.at(i).start); // empty segments are drawn whole: nothing
        QVERIFY(qAbs(ring.at(4).start - 1.0 / 3) < 1e-9);
        QVERIFY(qAbs(ring.at(4).end - 0.93) < 1e-9);
        // All unmarked: the grey remainder from 0 to 0.93.
        const QList<RingSegment> grey = ringSegments(0, 0, 0, 0);
        QCOMPARE(grey.at(4).start, 0.0);
        QVERIFY(qAbs(grey.at(4).end - 0.93) < 1e-9);
    }

    void stacksFromFixture() {
        // Plain mode: the memo numbers; never-marked words count only in the total.
        std::vector<MemoWordValues> words = {{std::nullopt, -1}, {std::nullopt, 0}, {std::nullopt, 1},
                                             {std::nullopt, 2},  {std::nullopt, 3}, {std::nullopt, 5},
                                             {std::nullopt, 9}};
        QCOMPARE(countMemoStack(words, false), (MemoStack{7, 2, 1, 2, 1}));
        // Curve mode: the curves; an unreadable curve counts as untracked.
        const QDateTime now = Curve::currentTime();
        const QString fresh =
            curveText(Curve::makeNewCurve(QStringLiteral("casa"), QStringLiteral("L1"), now));
        std::vector<MemoWordValues> curved = {
            {fresh, -1}, {QStringLiteral("{not json"), 3}, {std::nullopt, 5}};
        const MemoStack s = countMemoStack(curved, true);
        QCOMPARE(s.total, 3);
        QCOMPARE(s.memo_start + s.memo_known + s.memo_familiar + s.memo_danger, 1);
        QCOMPARE(Curve::curveFindMemoTypeWithValues(fresh, -1, true) == "memo_start" ? s.memo_start : 1, 1);

        // From the model: a stack per study list, chapters only with word books.
        addList("A", "L1");
        addList("B", "L2");
        addWord("casa", "L1", 1);
        addWord("gatto", "L1", 5);
        addWord("cane", "L1");
        reload();
        MemoCountInput input = MemoCountInput::copyFromModel(model(), false);
        QVERIFY(input.chapters.empty());
        const MemoStacks stacks = preMakeListsData(input);
        QCOMPARE(stacks.lists.size(), 2);
        QCOMPARE(stacks.lists.at(0), (MemoStack{3, 1, 0, 1, 0}));
        QCOMPARE(stacks.lists.at(1), (MemoStack{}));
        QCOMPARE(stacks.at({1, 0}), nullptr);
        QCOMPARE(stacks.at({-2, 0}), nullptr);
    }

    void planData() {
        // 10 live words: 4 started today, 3 reviewed today, 3 not studied today.
        addList("A", "L1");
        const QDateTime now = Curve::currentTime();
        const QDateTime before = now.addDays(-3);
        for (int i = 0; i < 4; ++i)
            addWord(QStringLiteral("new%1").arg(i), "L1", 1, curveText(Curve::makeNewCurve("w", "L1", now)));
        for (int i = 0; i < 3; ++i)
            addWord(QStringLiteral("rev%1").arg(i), "L1", 3,
                    curveText(
                        Curve::curveAddMemoPointWithWordCurve(Curve::makeNewCurve("w", "L1", before), now)));
        for (int i = 0; i < 3; ++i)
            addWord(QStringLiteral("old%1").arg(i), "L1", i == 0 ? -1 : 0,
                    i == 0 ? std::nullopt : std::optional(curveText(Curve::makeNewCurve("w", "L1", before))));
        reload();
        const QJsonObject plan =
            makePlanData(model().allNewAddWords, false, Settings::Value::memo_mode_normal, now);
        const QJsonObject stack = plan.value("memo_stack").toObject();
        QCOMPARE(stack.value("total").toInt(), 10);
        int sum = 0;
        for (const char* k : {"memo_start", "memo_known", "memo_familiar", "memo_danger", "memo_untracked"})
            sum += stack.value(k).toInt();
        QCOMPARE(sum, 10);
        QCOMPARE(stack.value("memo_start").toInt(), 4);
        QCOMPARE(stack.value("memo_known").toInt(), 3);
        QCOMPARE(stack.value("memo_danger").toInt(), 2);
        QCOMPARE(stack.value("memo_untracked").toInt(), 1);
        QCOMPARE(plan.value("memo_behaviour").toObject(), (QJsonObject{{"start", 4}, {"repeat", 3}}));
        QCOMPARE(plan.value("memo_mode").toString(), QStringLiteral("memo_mode_normal"));
    }

    void targetMenuStates() {
        addList("Alfa", "L1");
        addList("Beta", "L2");
        addList("Libro", "B1", true);
        addList("Secondo", "B2", true);
        addWord("amico", "B1");
        reload();
        struct Case {
            IndexPath path;
            QString checked;
        };
        const QList<Case> cases = {
            {{0, 1}, "Beta"}, {{1, 0}, "Libro"}, {{-2, 0}, QString()}, {{-1, 0}, QString()}};
        for (const Case& c : cases) {
            WordsVCor::setMCurrentListIndexPath(c.path);
            const auto items =
                targetMenuItems(model().allNewAddLists, WordsSelectionBar::currentListUnicoID());
            QCOMPARE(items.size(), 4);
            for (const TargetMenuItem& item : items) {
                const bool current = item.title == c.checked;
                QCOMPARE(item.checked, current);
                QCOMPARE(item.enabled, !current);
                QCOMPARE(item.unicoID.isEmpty(), current);
            }
        }
    }

    void markMenuTitles_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("normal") << "memo_mode_normal"
                                << QStringList{"认识", "巩固", "熟悉", "陌生", "未记忆", "模拟一次记忆"};
        QTest::newRow("curve") << "memo_mode_curve" << QStringList{"开始记忆", "正在巩固", "已牢记",
                                                                   "遗忘严重", "未记忆",   "模拟一次记忆"};
    }
    void markMenuTitles() {
        QFETCH(QString, mode);
        QFETCH(QStringList, titles);
        makePage(); // the word list exists
        Settings::setDisplayingValueWithKey(Settings::Key::MemoMode, mode);
        WordsOptionsPopVCor::refetchRules();
        QStringList got;
        for (const MarkMenuItem& item : markMenuItems())
            got << item.title;
        QCOMPARE(got, titles);
        QCOMPARE(markMenuItems().last().identifier, QStringLiteral("memo_update"));

        // The menu itself: a separator before the review item.
        mPage->mSelectionBar->setSelection({[] { return QList<Word*>{nullptr}; }, {}, {}, {}});
        mPage->mSelectionBar->clickComfirmBatchMarkWithSender(mPage->mSelectionBar->mMarkButton);
        QMenu* menu = mPage->mSelectionBar->mPoppedMenu;
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("将选中单词标记为"));
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 7);
        QVERIFY(actions.at(5)->isSeparator());
        QCOMPARE(actions.at(6)->text(), QStringLiteral("模拟一次记忆"));
        menu->close();
    }

    void visibilityNotice() {
        using V = Settings::Value;
        const QList<V> all = {V::curve_memo_start, V::curve_memo_known, V::curve_memo_familiar,
                              V::curve_memo_danger, V::curve_memo_untracked};
        QCOMPARE(visibilityNoticeText("casa", "memo_untracked", all), QStringLiteral("已修改记忆标记"));
        QCOMPARE(visibilityNoticeText("casa", "memo_known", {V::curve_memo_danger}),
                 QStringLiteral("casa 已隐藏显示"));
    }

    // ---- the page ----

    void tableRowsAndCells() {
        addList("Alfa", "L1");
        addList("Beta", "L2");
        addList("Libro", "B1", true);
        addWord("casa", "L1", 1);
        addWord("cane", "L1");
        addWord("gatto", "L1");
        addWord("amico", "B1", 0);
        addWord("bello", "B1");
        reload();
        makePage();
        const int chapters = int(model().studyBookChapters.size());
        QVERIFY(chapters >= 1);
        QCOMPARE(mPage->numberOfRows(), 2 + chapters);
        QCOMPARE(mPage->theListsTableView->model()->rowCount(), 2 + chapters);
        QCOMPARE(mPage->theListsTableView->rowHeight(0), 75);
        QCOMPARE(mPage->theListsTableView->rowHeight(1), 35);
        QCOMPARE(mPage->theListsTableView->rowHeight(2), 75);

        const ListCellContent first = mPage->cellContentForRow(0);
        QCOMPARE(first.sectionTitle, std::optional<QString>("单词本"));
        QCOMPARE(first.listName, QStringLiteral("Alfa"));
        QCOMPARE(first.numText, QStringLiteral("3"));
        QCOMPARE(first.numFontSize, 10);
        QVERIFY(first.ringVisible);
        // A list without words shows 0 and no ring, whatever row was drawn before it.
        const ListCellContent empty = mPage->cellContentForRow(1);
        QVERIFY(!empty.sectionTitle);
        QCOMPARE(empty.numText, QStringLiteral("0"));
        QVERIFY(!empty.ringVisible);
        QCOMPARE(mPage->cellContentForRow(2).sectionTitle, std::optional<QString>("单词书"));
        QCOMPARE(mPage->cellContentForRow(2).numText,
                 QString::number(model().studyBookChapterWords.at(0).size()));
        QCOMPARE(mPage->cellContentForRow(9).listName, QString());

        // The current list's row is highlighted; the special lists mark none.
        mPage->tableViewSelectionDidChange(2);
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{1, 0}));
        QCOMPARE(Settings::getCurrentLsitIndex(), (IndexPath{1, 0}));
        QCOMPARE(mPage->highlightedRow(), std::optional<qsizetype>(2));
        mPage->setMainWordsVCorByIndexPath({-2, 1});
        QVERIFY(!mPage->highlightedRow());
        mPage->tableViewSelectionDidChange(7); // no list there
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{-2, 1}));
    }

    void olderCountFinishingLastIsDropped() {
        addList("A", "L1");
        addWord("casa", "L1", 1);
        reload();
        makePage();
        QList<std::function<void()>> jobs;
        StudyVCor::setCountRunnerForTests([&jobs](std::function<void()> job) { jobs << job; });
        mPage->reloadLists(); // counts one word
        addWord("cane", "L1", 5);
        reload(); // posts a reload
        QTRY_VERIFY(jobs.size() >= 2);
        QTest::qWait(50);
        // The newest count finishes first, the older ones last.
        for (qsizetype i = jobs.size() - 1; i >= 0; --i) {
            jobs.at(i)();
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QCOMPARE(mPage->mMemoStacks->lists.at(0), (MemoStack{2, 1, 0, 1, 0}));
        QCOMPARE(mPage->cellContentForRow(0).numText, QStringLiteral("2"));
    }

    void createSelectsAndEditsTheNewList() {
        addList("Aaa libro", "B1", true); // a word book sorting before it
        addList("Zeta", "L1");
        addWord("amico", "B1");
        reload();
        makePage();
        mPage->clickCreatListWithSender();
        QString id;
        for (List* l : model().studyLists)
            if (l->list_name() == QStringLiteral("新单词本")) id = l->unico_id().value_or(QString());
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(mPage->mEditingListID == id, 5000);
        const int item = int(model().studyLists.indexOf(listByID(id)));
        QVERIFY(item >= 0);
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, item}));
        QCOMPARE(mPage->highlightedRow(), std::optional<qsizetype>(item));
        QTRY_VERIFY(mPage->theListsTableView->findChild<QLineEdit*>("mListNameLabel"));

        // The typed name is stored (and survives a restart).
        mPage->cellTextFieldDidBlurWithSender(QStringLiteral("Viaggio"));
        QVERIFY(!mPage->mEditingListID);
        test::restartStudyData();
        model();
        QVERIFY(listByID(id));
        QCOMPARE(listByID(id)->list_name(), QStringLiteral("Viaggio"));
    }

    void renameAfterRegroupHitsTheRightList() {
        addList("Beta", "L2");
        addList("Gamma", "L3");
        reload();
        makePage();
        mPage->mClickedRow = 0;
        mPage->clickEditListNameWithSender(); // "Beta"
        QCOMPARE(mPage->mEditingListID, std::optional<QString>("L2"));
        // A list sorting before it arrives (a sync ending) and the rows move.
        addList("Alfa", "L1");
        reload();
        QCOMPARE(model().studyLists.at(0)->unico_id(), std::optional<QString>("L1"));
        mPage->cellTextFieldDidBlurWithSender(QStringLiteral("Omega"));
        QCOMPARE(listByID("L2")->list_name(), QStringLiteral("Omega"));
        QCOMPARE(listByID("L1")->list_name(), QStringLiteral("Alfa"));
        // The edit state is cleared: another loss of focus renames nothing.
        mPage->cellTextFieldDidBlurWithSender(QStringLiteral("Again"));
        QCOMPARE(listByID("L2")->list_name(), QStringLiteral("Omega"));

        // A blank or unchanged name is not stored.
        for (const QString& name : {QStringLiteral("   "), QString(), QStringLiteral("Gamma")}) {
            const qsizetype row = model().studyLists.indexOf(listByID("L3"));
            mPage->beginRenameAtRow(row);
            QCOMPARE(mPage->mEditingListID, std::optional<QString>("L3"));
            mPage->cellTextFieldDidBlurWithSender(name);
            QCOMPARE(listByID("L3")->list_name(), QStringLiteral("Gamma"));
        }
        QVERIFY(!context().hasChanges());
    }

    // A sync or a logout regroups the model under the word list: the shown list takes its words
    // again instead of keeping those of before.
    void wordListFollowsARegroup() {
        addList("Viaggio", "L1");
        Word* old = addWord("casa", "L1");
        reload();
        makePage();
        mPage->setMainWordsVCorByIndexPath(IndexPath{0, 0});
        QCOMPARE(WordsVCor::all_new_add_words_in_the_list(), QList<Word*>{old});

        context().deleteObject(old); // the cover-write replaces the list's words
        addWord("cane", "L1");
        reload();
        waitForReload();
        QCOMPARE(WordsVCor::all_new_add_words_in_the_list().size(), 1);
        QCOMPARE(WordsVCor::all_new_add_words_in_the_list().first()->word_string(), QStringLiteral("cane"));
    }

    void removalConfirmAndCancel() {
        addList("Alfa", "L1");
        addList("Viaggio", "L2");
        addList("Zeta", "L3");
        addList("Libro", "B1", true);
        addWord("amico", "B1");
        reload();
        makePage();
        // Cancel leaves everything unchanged.
        mAnswers = {Alert::kSecondButton};
        mPage->mClickedRow = 1;
        mPage->clickDeleteListWithSender();
        QCOMPARE(mAlerts, QStringList{"确认删除: Viaggio?|\n此操作不可恢复!\n"});
        QCOMPARE(listByID("L2")->being(), std::optional<QString>("NewAdd"));
        // Confirming while the lists regroup (a list sorting first arrives) removes the right one.
        mDuringAlert = [] {
            addList("Aaa", "L0");
            QVERIFY(!context().save());
            model().refetchAllCoreData();
        };
        mPage->clickDeleteListWithSender();
        QCOMPARE(listByID("L2")->being(), std::optional<QString>("Archived"));
        QCOMPARE(listByID("L1")->being(), std::optional<QString>("NewAdd"));
        QCOMPARE(listByID("L0")->being(), std::optional<QString>("NewAdd"));
        mDuringAlert = {};
        // Chapter rows and rows past the end: the menu hides its items, the actions do nothing.
        waitForReload();
        mAlerts.clear();
        mPage->mClickedRow = mPage->numberOfRows() - 1; // the chapter
        mPage->menuWillOpen(mPage->theListMenu);
        for (QAction* a : mPage->theListMenu->actions())
            QVERIFY(!a->isVisible());
        mPage->clickDeleteListWithSender();
        mPage->mClickedRow = 50;
        mPage->clickDeleteListWithSender();
        mPage->clickEditListNameWithSender();
        QVERIFY(mAlerts.isEmpty());
        QVERIFY(!mPage->mEditingListID);
        mPage->mClickedRow = 0;
        mPage->menuWillOpen(mPage->theListMenu);
        for (QAction* a : mPage->theListMenu->actions())
            QVERIFY(a->isVisible());
    }

    void batchActionsOnEmptySelectionAlert() {
        makePage();
        WordsSelectionBar* bar = mPage->mSelectionBar;
        bar->setSelection({[] { return QList<Word*>(); }, [] {}, {}, {}});
        const QString alert = QStringLiteral("请选择要操作的单词|\n点击单词卡片即可选择哦\n");
        const QList<std::function<void()>> actions = {
            [bar] { bar->clickComfirmBatchActionWithSender(bar->mCopyButton); },
            [bar] { bar->clickComfirmBatchActionWithSender(bar->mMoveButton); },
            [bar] { bar->clickComfirmDeleteWithSender(); },
            [bar] { bar->clickComfirmBatchMarkWithSender(bar->mMarkButton); },
        };
        for (const auto& action : actions) {
            mAlerts.clear();
            action();
            QCOMPARE(mAlerts.size(), 1);
            QVERIFY2(mAlerts.first().contains("请选择要操作的单词"), qPrintable(mAlerts.first()));
            QVERIFY(!bar->mPoppedMenu);
        }
        QCOMPARE(mAlerts.first(), alert);
        QCOMPARE(bar->mActionType, QStringLiteral("COPYTO"));
    }

    void copyMoveMarkAndRemoveSelectedWords() {
        addList("Alfa", "L1");
        addList("Beta", "L2");
        addWord("casa", "L1", 1);
        addWord("cane", "L1", 1);
        addWord("gatto", "L1", 1);
        reload();
        makePage();
        mPage->setMainWordsVCorByIndexPath({0, 0});
        WordsSelectionBar* bar = mPage->mSelectionBar;
        QList<Word*> selected;
        int cleared = 0;
        bar->setSelection({[&selected] { return selected; },
                           [&] {
                               selected.clear();
                               ++cleared;
                           },
                           {},
                           {}});

        // Move two words to Beta through the target menu.
        selected = {find("casa", "L1"), find("cane", "L1")};
        bar->clickComfirmBatchActionWithSender(bar->mMoveButton);
        QCOMPARE(bar->mActionType, QStringLiteral("MOVETO"));
        QMenu* menu = bar->mPoppedMenu;
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QVERIFY(menu->actions().at(0)->isChecked());
        QVERIFY(!menu->actions().at(0)->isEnabled());
        menu->actions().at(1)->trigger();
        QVERIFY(selected.isEmpty());
        QVERIFY(find("casa", "L2"));
        QVERIFY(!find("casa", "L1"));

        // Mark: the lists reload (no regroup needed).
        selected = {find("casa", "L2")};
        bar->clickComfirmBatchMarkItemWithSender("memo_familiar");
        QCOMPARE(find("casa", "L2")->memo(), qint16(5));
        waitForReload();
        QCOMPARE(mPage->mMemoStacks->lists.at(1).memo_familiar, 1);

        // Removal: a redisplay during the confirmation empties the selection, the confirmed
        // words are removed all the same; "取消" keeps words and selection.
        selected = {find("gatto", "L1")};
        mAnswers = {Alert::kSecondButton};
        bar->clickComfirmDeleteWithSender();
        QCOMPARE(mAlerts.last(), QStringLiteral("|确认从当前列表移除选择单词?"));
        QCOMPARE(selected.size(), 1);
        QVERIFY(find("gatto", "L1"));
        mDuringAlert = [&selected] { selected.clear(); };
        bar->clickComfirmDeleteWithSender();
        QVERIFY(!find("gatto", "L1"));

        // What survives a restart.
        test::restartStudyData();
        QVERIFY(find("casa", "L2"));
        QCOMPARE(find("casa", "L2")->memo(), qint16(5));
        QVERIFY(find("cane", "L2"));
        QVERIFY(!find("gatto", "L1"));
    }

    // The word list's selection goes to the study page's bar: dragging over cards brings it in
    // with the count; copy, move, mark and removal act on the selected cards; the bar's 完成
    // ends the mode and brings the word list's buttons back.
    void wordListSelectsThroughTheStudyPageBar() {
        addList("Alfa", "L1");
        addList("Beta", "L2");
        for (const char* w : {"casa", "cane", "gatto", "topo", "mare"})
            addWord(w, "L1", 1);
        reload();
        makePage();
        WordsOptionsPopVCor::trigerMemoOptionClickByMemoType("memo_all");
        mPage->setMainWordsVCorByIndexPath({0, 0});
        WordsVCor* words = mPage->mWordsVC;
        QVERIFY(words);
        WordsSelectionBar* bar = mPage->mSelectionBar;
        QCOMPARE(words->selectionBar(), bar);
        QVERIFY(!words->findChild<WordsSelectionBar*>()); // one bar: the page's
        const auto ruled = [] { return WordsVCor::ruled_words_in_the_list(); };
        const auto text = [](Word* w) { return w->word_string().value_or(QString()); };
        QCOMPARE(ruled().size(), 5);

        // Dragging over three cards: the selection mode, the bar with its count, no actions.
        QVERIFY(!bar->mShowingSelectionView);
        words->cardsDragged({1, 2, 3});
        QVERIFY(words->mShowingSelectionView);
        QVERIFY(bar->mShowingSelectionView);
        QVERIFY(words->mActionsView->isHidden());
        QCOMPARE(bar->mCountLabel->text(), QStringLiteral("已选择3个单词"));
        QCOMPARE(bar->getSelectedWords(), ruled().mid(1, 3));
        QTRY_COMPARE(bar->height(), WordsSelectionBar::kBarHeight);

        // Copy to Beta through the target menu: the current list is checked and cannot be chosen.
        const QStringList copied = {text(ruled().at(1)), text(ruled().at(2)), text(ruled().at(3))};
        bar->clickComfirmBatchActionWithSender(bar->mCopyButton);
        QMenu* menu = bar->mPoppedMenu;
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Alfa"));
        QVERIFY(menu->actions().at(0)->isChecked());
        QVERIFY(!menu->actions().at(0)->isEnabled());
        menu->actions().at(1)->trigger();
        for (const QString& w : copied) {
            QVERIFY(find(w, "L1"));
            QVERIFY(find(w, "L2"));
        }
        QVERIFY(words->marking().mSelectedIndexs.isEmpty());
        QCOMPARE(bar->mCountLabel->text(), QStringLiteral("已选择0个单词"));
        QVERIFY(bar->mShowingSelectionView); // the mode stays on
        QCOMPARE(ruled().size(), 5);
        // The copies are in the model at once: copying them again adds nothing.
        const auto countIn = [](const QString& list) {
            int n = 0;
            for (Word* w : model().allWords)
                n += w->parent_list_unico_id() == list && w->being() == QStringLiteral("NewAdd");
            return n;
        };
        QCOMPARE(countIn("L2"), 3);
        words->cardsDragged({1, 2, 3});
        bar->clickComfirmBatchActionWithSender(bar->mCopyButton);
        bar->mPoppedMenu->actions().at(1)->trigger();
        QCOMPARE(countIn("L2"), 3);

        // Move one card (a press toggles it in the selection mode).
        words->cardPressed(0);
        QCOMPARE(bar->mCountLabel->text(), QStringLiteral("已选择1个单词"));
        const QString moved = text(ruled().at(0));
        bar->clickComfirmBatchActionWithSender(bar->mMoveButton);
        QVERIFY(bar->mPoppedMenu);
        bar->mPoppedMenu->actions().at(1)->trigger();
        QVERIFY(!find(moved, "L1"));
        QVERIFY(find(moved, "L2"));
        QCOMPARE(ruled().size(), 4);
        QVERIFY(!ruled().contains(find(moved, "L2")));

        // Mark two cards through the mark menu.
        words->cardPressed(0);
        words->cardPressed(2);
        const QList<Word*> marked = bar->getSelectedWords();
        QCOMPARE(marked.size(), 2);
        bar->clickComfirmBatchMarkWithSender(bar->mMarkButton);
        QVERIFY(bar->mPoppedMenu);
        QCOMPARE(bar->mPoppedMenu->title(), QStringLiteral("将选中单词标记为"));
        QAction* familiar = nullptr;
        for (QAction* a : bar->mPoppedMenu->actions())
            if (a->data() == QStringLiteral("memo_familiar")) familiar = a;
        QVERIFY(familiar);
        familiar->trigger();
        for (Word* w : marked)
            QCOMPARE(w->memo(), qint16(5));
        QVERIFY(words->marking().mSelectedIndexs.isEmpty());

        // Removal: "取消" keeps the word and the selection; a redisplay while the confirmation
        // is open empties the selection, and the confirmed word goes all the same.
        words->cardPressed(1);
        Word* removed = bar->getSelectedWords().value(0);
        QVERIFY(removed);
        const QString removedText = text(removed);
        mAnswers = {Alert::kSecondButton};
        bar->clickComfirmDeleteWithSender();
        QCOMPARE(mAlerts.last(), QStringLiteral("|确认从当前列表移除选择单词?"));
        QVERIFY(find(removedText, "L1"));
        QCOMPARE(bar->getSelectedWords(), QList<Word*>{removed});
        mDuringAlert = [words] { words->tryRefetchRulesThenRedisplay(); };
        bar->clickComfirmDeleteWithSender();
        mDuringAlert = {};
        QVERIFY(!find(removedText, "L1"));
        QCOMPARE(ruled().size(), 3);
        QVERIFY(bar->getSelectedWords().isEmpty());

        // Nothing selected: the alert and no menu.
        mAlerts.clear();
        bar->clickComfirmBatchActionWithSender(bar->mMoveButton);
        QCOMPARE(mAlerts, QStringList{QStringLiteral("请选择要操作的单词|\n点击单词卡片即可选择哦\n")});

        // The bar's 完成: the mode ends, the selection empties, the word list's buttons return.
        words->cardPressed(0);
        bar->mHideSelectionContainerButton->click();
        QVERIFY(!words->mShowingSelectionView);
        QVERIFY(!bar->mShowingSelectionView);
        QVERIFY(words->marking().mSelectedIndexs.isEmpty());
        QVERIFY(!words->mActionsView->isHidden());
        QTRY_COMPARE(bar->height(), 0);
        // The selection button brings it back without a drag.
        words->mSelectButton->click();
        QVERIFY(words->mShowingSelectionView);
        QVERIFY(words->mActionsView->isHidden());
        words->hideSelectionContainer();

        // One card's mark tells whether the word stays under the memory filter.
        WordsOptionsPopVCor::trigerMemoOptionClickByMemoType("memo_familiar");
        QCOMPARE(ruled().size(), 2);
        const QString hidden = text(ruled().at(0));
        words->clickMarkWordWithWord(ruled().at(0), "memo_known");
        QCOMPARE(platform::Toast::currentText(words), hidden + QStringLiteral(" 已隐藏显示"));
        QCOMPARE(ruled().size(), 1);
        WordsOptionsPopVCor::trigerMemoOptionClickByMemoType("memo_all");

        test::restartStudyData();
        for (const QString& w : copied)
            QVERIFY(find(w, "L2"));
        QVERIFY(!find(moved, "L1"));
        QVERIFY(!find(removedText, "L1"));
    }

    // The study page shows its empty notice over the cards (not over the pie header and the
    // word list's buttons) while the current list shows no words.
    void emptyListShowsThePageNotice() {
        addList("Alfa", "L1");
        addList("Vuota", "L2");
        addWord("casa", "L1", 1);
        reload();
        makePage();
        WordsVCor* words = mPage->mWordsVC;
        mPage->setMainWordsVCorByIndexPath({0, 1});
        QVERIFY(WordsVCor::ruled_words_in_the_list().isEmpty());
        QVERIFY(!mPage->mEmptyDataView->isHidden());
        QVERIFY(words->mEmptyDataView->isHidden()); // one notice: the page's
        QCOMPARE(mPage->mEmptyDataView->geometry(), words->cardsAreaIn(mPage->theWordsContainerView));
        QVERIFY(mPage->mEmptyDataView->geometry().top() >= int(WordsVCor::mPieWebViewHeight));
        mPage->resize(1000, 700);
        QCoreApplication::processEvents();
        QCOMPARE(mPage->mEmptyDataView->geometry(), words->cardsAreaIn(mPage->theWordsContainerView));
        mPage->setMainWordsVCorByIndexPath({0, 0});
        QVERIFY(mPage->mEmptyDataView->isHidden());
    }

    // A menu with nothing to show is not opened: a right click on a chapter row, or on a card
    // while selecting, leaves no invisible popup behind to take the next click, and the menus
    // still open with their items afterwards.
    void emptyMenusAreNotOpened() {
        addList("Alfa", "L1");
        addList("Beta", "L2");
        addList("Libro", "B1", true);
        addWord("casa", "L1", 1);
        addWord("cane", "L1", 1);
        addWord("amico", "B1");
        reload();
        makePage();
        QVERIFY(QTest::qWaitForWindowExposed(mPage));
        QTableView* table = mPage->theListsTableView;
        const auto rowPoint = [table](int row) {
            return table->visualRect(table->model()->index(row, 0)).center();
        };
        // A right click: the press, then the context menu event the window system sends.
        const auto rightClick = [table](const QPoint& at) {
            QTest::mousePress(table->viewport(), Qt::RightButton, {}, at);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
            QApplication::sendEvent(table->viewport(), &event);
            QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, at);
        };
        const int chapterRow = mPage->numberOfRows() - 1;
        QCOMPARE(mPage->convertRowToIndexPathWithRow(chapterRow)->section, 1);

        rightClick(rowPoint(chapterRow));
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activePopupWidget());
        // The next click reaches the table: it chooses the list and starts no rename.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowPoint(1));
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, 1}));
        QVERIFY(!mPage->mEditingListID);
        // A study-list row opens the list menu with its items.
        rightClick(rowPoint(0));
        QTRY_COMPARE(QApplication::activePopupWidget(), mPage->theListMenu);
        QVERIFY(mPage->theListMenu->height() > 20);
        for (QAction* a : mPage->theListMenu->actions())
            QVERIFY(a->isVisible());
        mPage->theListMenu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());

        // The card menu: nothing while selecting, its items otherwise.
        mPage->setMainWordsVCorByIndexPath({0, 0});
        WordsVCor* words = mPage->mWordsVC;
        QCOMPARE(WordsVCor::ruled_words_in_the_list().size(), 2);
        const auto openCardMenu = [words]() -> QStringList {
            QStringList shown;
            bool looked = false;
            QTimer::singleShot(0, words, [&] {
                looked = true;
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    shown << QStringLiteral("<open>");
                    for (QAction* a : menu->actions())
                        if (a->isVisible() && !a->isSeparator()) shown << a->text();
                    menu->close();
                }
            });
            const QPoint at = words->mWordsTableView->viewport()->mapToGlobal(QPoint(20, 20));
            emit words->mWordsTableView->cardMenuRequested(0, at);
            if (!QTest::qWaitFor([&] { return looked; })) return {QStringLiteral("<never looked>")};
            return shown;
        };
        words->clickShowSelectionContainerWithSender();
        QVERIFY(words->mShowingSelectionView);
        QCOMPARE(openCardMenu(), QStringList());
        QVERIFY(!QApplication::activePopupWidget());
        words->hideSelectionContainer();
        QVERIFY(!words->mShowingSelectionView);
        const QStringList items = openCardMenu();
        QVERIFY2(items.contains(QStringLiteral("删除")), qPrintable(items.join('|')));
        QCOMPARE(items.value(0), QStringLiteral("<open>"));
        QCOMPARE(items.value(1), WordsVCor::ruled_words_in_the_list().first()->word_string().value_or(""));
    }

    // The arrow keys move the current list along the table as clicks do.
    void arrowKeysChangeTheCurrentList() {
        addList("Alfa", "L1");
        addList("Beta", "L2");
        addList("Gamma", "L3");
        addWord("casa", "L2", 1);
        reload();
        makePage();
        QTableView* table = mPage->theListsTableView;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 0)).center());
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, 0}));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, 1}));
        QCOMPARE(Settings::getCurrentLsitIndex(), (IndexPath{0, 1}));
        QCOMPARE(mPage->highlightedRow(), std::optional<qsizetype>(1));
        QCOMPARE(texts(WordsVCor::ruled_words_in_the_list()), QStringList{"casa"});
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, 2}));
        // The keys go on from the list made current elsewhere (the plan chart), and a click on
        // the row that was selected before makes it current again.
        mPage->setMainWordsVCorByIndexPath({0, 1});
        QTest::keyClick(table, Qt::Key_Up);
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, 0}));
        mPage->mWKWebViewDidReceiveCallDeviceWithAction("ACTION-ITEM-KNOWN", QJsonValue());
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{-2, 2}));
        // The table taking the focus again chooses no list of its own.
        table->clearFocus();
        mPage->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mPage));
        table->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(table->hasFocus());
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{-2, 2}));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 0)).center());
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{0, 0}));
    }

    // The toasts of the word list are drawn over the page's empty notice: choosing a memory
    // state without words in the pie, and marking the last shown word away from the filter.
    void toastsShowOverTheEmptyNotice() {
        addList("Alfa", "L1");
        Word* casa = addWord("casa", "L1", 1);
        reload();
        makePage();
        QVERIFY(QTest::qWaitForWindowExposed(mPage));
        WordsVCor* words = mPage->mWordsVC;
        mPage->setMainWordsVCorByIndexPath({0, 0});
        // The toast's own background is drawn where it lies, not the notice over it.
        const auto toastOnTop = [this, words](const QString& text) {
            QLabel* toast = platform::Toast::currentToast(words);
            if (!toast || toast->text() != text || !toast->isVisible()) return false;
            const QImage shot = mPage->grab().toImage();
            const QPoint at = toast->mapTo(mPage, QPoint(5, toast->height() / 2));
            const QColor seen = shot.pixelColor(at * shot.devicePixelRatio());
            return seen.value() < 90;
        };

        words->mWKWebViewDidReceiveCallDeviceWithAction("click_memo", QStringLiteral("memo_untracked"));
        QVERIFY(WordsVCor::ruled_words_in_the_list().isEmpty());
        QVERIFY(mPage->mEmptyDataView->isVisible());
        QVERIFY(toastOnTop(QStringLiteral("只显示 未记忆的单词")));

        WordsOptionsPopVCor::trigerMemoOptionClickByMemoType("memo_start");
        QCOMPARE(WordsVCor::ruled_words_in_the_list(), QList<Word*>{casa});
        QVERIFY(mPage->mEmptyDataView->isHidden());
        words->clickMarkWordWithWord(casa, "memo_known");
        QVERIFY(WordsVCor::ruled_words_in_the_list().isEmpty());
        QVERIFY(mPage->mEmptyDataView->isVisible());
        QVERIFY(toastOnTop(QStringLiteral("casa 已隐藏显示")));
        // A notice raised again later stays under it.
        mPage->mEmptyDataView->raise();
        QVERIFY(toastOnTop(QStringLiteral("casa 已隐藏显示")));
    }

    // A short toast keeps to one line over the word list in the window's first size, as high
    // as over the whole page.
    void aShortToastKeepsToOneLine() {
        makePage();
        mPage->resize(650, 450);
        QVERIFY(QTest::qWaitForWindowExposed(mPage));
        WordsVCor* words = mPage->mWordsVC;
        QVERIFY(words->width() < 420);
        const QString text = QStringLiteral("没有可用的朗读语音");
        platform::Toast::showMessage(mPage, text);
        QLabel* wide = platform::Toast::currentToast(mPage);
        platform::Toast::showMessage(words, text);
        QLabel* narrow = platform::Toast::currentToast(words);
        QVERIFY(wide && narrow);
        QCOMPARE(narrow->height(), wide->height());
        QVERIFY(narrow->width() <= words->width());
        // A long text still wraps inside the list.
        platform::Toast::showMessage(words, text.repeated(6));
        QLabel* longer = platform::Toast::currentToast(words);
        QVERIFY(longer->width() <= words->width());
        QVERIFY(longer->height() > wide->height());
    }

    // Emoji in a list name are drawn in colour (an emoji font is there), not as empty boxes.
    void emojiInListNamesAreDrawn() {
        addList(QStringLiteral("📚 Libri"), "L1");
        addList(QStringLiteral("Libri"), "L2");
        reload();
        makePage();
        QVERIFY(QTest::qWaitForWindowExposed(mPage));
        QTableView* table = mPage->theListsTableView;
        const auto colouredPixels = [table](int row) {
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            const QRect name = ListCellDelegate::nameRect(cell, row == 0);
            const QImage shot = table->viewport()->grab(name).toImage();
            int coloured = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    coloured += c.hsvSaturation() > 120 && c.value() > 60;
                }
            return coloured;
        };
        const int row = int(model().studyLists.indexOf(listByID("L1")));
        const int plain = int(model().studyLists.indexOf(listByID("L2")));
        QCOMPARE(mPage->cellContentForRow(row).listName, QStringLiteral("📚 Libri"));
        QCOMPARE(colouredPixels(plain), 0);
        QVERIFY2(colouredPixels(row) > 20, qPrintable(QString::number(colouredPixels(row))));
    }

    // The 分组 button opens the word-book grouping menu of the word-list options.
    void groupingButtonOpensTheGroupingMenu() {
        makePage();
        QVERIFY(mPage->theOptionsButton->isVisible());
        QStringList seen;
        QTimer::singleShot(0, this, [&seen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                // Never left open: the click below would wait for it.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<QMenu*>(w) && w->isVisible()) w->close();
                return;
            }
            for (QAction* a : menu->actions()) {
                seen << a->text();
                if (a->menu())
                    for (QAction* b : a->menu()->actions())
                        seen << b->text();
            }
            menu->close();
        });
        mPage->theOptionsButton->click();
        QVERIFY2(seen.contains(QStringLiteral("单词书分组")), qPrintable(seen.join('|')));
        QVERIFY(seen.contains(QStringLiteral("按字母")));
        QVERIFY(seen.contains(QStringLiteral("每组 10")));
        QVERIFY(seen.contains(QStringLiteral("每组 350")));
    }

    void planChartMessages() {
        makePage();
        const QList<QPair<QString, int>> messages = {{"ACTION-ITEM-LEARNING", 0},
                                                     {"ACTION-ITEM-START", 1},
                                                     {"ACTION-ITEM-KNOWN", 2},
                                                     {"ACTION-ITEM-FAMILIAR", 3},
                                                     {"ACTION-ITEM-DANGER", 4}};
        for (const auto& [name, item] : messages) {
            mPage->mWKWebViewDidReceiveCallDeviceWithAction(name, QJsonValue());
            QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{-2, item}));
        }
        mPage->mWKWebViewDidReceiveCallDeviceWithAction("ACTION-ITEM-OTHER", QJsonValue());
        QCOMPARE(WordsVCor::mCurrentListIndexPath(), (IndexPath{-2, 4}));
    }
};

LUMI_TEST_MAIN(TestStudyPage)
#include "tst_study_page.moc"
