// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordsOptionsPopVCor.h"

#include "data/StudyDataController.h"
#include "data/StudyPlanPicker.h"
#include "study/StudyVCor.h"
#include "study/WordListRules.h"
#include "study/WordsVCor.h"
#include "tools/SupportTools.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace lumi {

namespace {
using V = Settings::Value;
using K = Settings::Key;
// Keeps the display options in one locked cache, builds the two menus from the current settings
// and turns a chosen item into a stored setting. A choice in the word menu is written to Settings,
// and WordsVCor is then asked to refetch and redisplay; the cache follows the store only when
// refetchRules runs. Book grouping bypasses the cache: StudyPlanPicker saves it and
// StudyDataController regroups.
const QString kGlobal = QStringLiteral("GLOBAL");

// These initial values are what the getters return until the first refetchRules. resetForTests
// repeats them, so a changed default has to be changed in both places.
struct Cache {
    QMutex lock;
    V order = V::order_origin;
    V memoMode = V::memo_mode_normal;
    QList<V> curveMemos = WordListRules::allMemoValues();
    V mark = V::mark_shown;
    V shortMean = V::short_mean_off;
};
// Building on first use keeps the call to WordListRules::allMemoValues() out of static
// initialisation, where the order between source files is not fixed.
Cache& cache() {
    static Cache c;
    return c;
}

QAction* addHeader(QMenu* menu, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setEnabled(false);
    return a;
}
} // namespace

WordsOptionsPopVCor& WordsOptionsPopVCor::shared() {
    static WordsOptionsPopVCor* object = new WordsOptionsPopVCor();
    return *object;
}

// Like the other getters, takes the lock for one read and returns a copy. The mutex is not
// recursive, so calling a getter while holding the lock would deadlock.
Settings::Value WordsOptionsPopVCor::order() {
    QMutexLocker l(&cache().lock);
    return cache().order;
}
Settings::Value WordsOptionsPopVCor::memoMode() {
    QMutexLocker l(&cache().lock);
    return cache().memoMode;
}
QList<Settings::Value> WordsOptionsPopVCor::curveMemos() {
    QMutexLocker l(&cache().lock);
    return cache().curveMemos;
}
Settings::Value WordsOptionsPopVCor::mark() {
    QMutexLocker l(&cache().lock);
    return cache().mark;
}
Settings::Value WordsOptionsPopVCor::shortMean() {
    QMutexLocker l(&cache().lock);
    return cache().shortMean;
}

// The store is read before the lock is taken, so no store call runs while it is held. Order and
// filter come from scope "GLOBAL", the other three from unscoped keys.
void WordsOptionsPopVCor::refetchRules() {
    const V order = Settings::getScopedDisplayingValueWithKey(kGlobal, K::Order);
    const V memoMode = Settings::getDisplayingValueWithKey(K::MemoMode);
    const QList<V> curveMemos = WordListRules::storedMemoFilter();
    const V mark = Settings::getDisplayingValueWithKey(K::Mark);
    const V shortMean = Settings::getDisplayingValueWithKey(K::ShortMean);
    QMutexLocker l(&cache().lock);
    cache().order = order;
    cache().memoMode = memoMode;
    cache().curveMemos = curveMemos;
    cache().mark = mark;
    cache().shortMean = shortMean;
}

// Resets the cache only; the stored settings stay, and the next refetchRules brings them in again.
void WordsOptionsPopVCor::resetForTests() {
    QMutexLocker l(&cache().lock);
    cache().order = V::order_origin;
    cache().memoMode = V::memo_mode_normal;
    cache().curveMemos = WordListRules::allMemoValues();
    cache().mark = V::mark_shown;
    cache().shortMean = V::short_mean_off;
}

void WordsOptionsPopVCor::trigerMemoOptionClickByMemoType(const QString& memoType) {
    const auto filter = WordListRules::memoFilterForName(memoType);
    if (!filter) return;
    Settings::setScopedDisplayingValuesWithKey(kGlobal, K::CurveMemos, *filter);
    WordsVCor* holder = WordsVCor::holder();
    // The filter is saved by now, so the choice holds even when there is no word list to
    // redisplay.
    if (!holder) return;
    SupportTools::showToastByMessage(WordListRules::memoFilterToast(*filter), holder);
    WordsVCor::refetchRulesThenRedisplay();
}

QMenu* WordsOptionsPopVCor::makeWordsMenu(QWidget* parent) {
    refetchRules();
    auto* menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("设置") + WordsVCor::getCurrentListName());
    // The connection ignores the action's new check state; the toggle handlers work out the next
    // value from the settings. The identifier becomes the object name, by which
    // clickOptionOrderWithSender recognises the order.
    const auto addItem = [&](const QString& caption, void (WordsOptionsPopVCor::*action)(QAction*),
                             bool checked, const QString& identifier = QString()) {
        QAction* a = menu->addAction(caption);
        a->setCheckable(true);
        a->setChecked(checked);
        if (!identifier.isEmpty()) a->setObjectName(identifier);
        connect(a, &QAction::triggered, this, [this, a, action] { (this->*action)(a); });
        return a;
    };
    addHeader(menu, QStringLiteral("顺序"));
    SupportTools::addSeparatorWithMenu(menu, true);
    const V currentOrder = order();
    const QList<std::pair<QString, V>> orders = {{QStringLiteral("原文"), V::order_origin},
                                                 {QStringLiteral("随机"), V::order_shuffle},
                                                 {QStringLiteral("时间正序"), V::order_time_pass},
                                                 {QStringLiteral("时间倒序"), V::order_time_reverse},
                                                 {QStringLiteral("字母正序"), V::order_char_pass},
                                                 {QStringLiteral("字母倒序"), V::order_char_reverse}};
    for (const auto& [caption, value] : orders)
        addItem(caption, &WordsOptionsPopVCor::clickOptionOrderWithSender, currentOrder == value,
                Settings::rawValue(value));
    SupportTools::addSeparatorWithMenu(menu, false);
    addHeader(menu, QStringLiteral("记忆"));
    SupportTools::addSeparatorWithMenu(menu, true);
    addItem(QStringLiteral("显示记忆标记"), &WordsOptionsPopVCor::clickOptionMemoMarkWithSender,
            mark() == V::mark_shown);
    addItem(QStringLiteral("艾宾浩斯自动遗忘"), &WordsOptionsPopVCor::clickOptionMemoModeWithSender,
            memoMode() == V::memo_mode_curve);
    SupportTools::addSeparatorWithMenu(menu, false);
    QAction* shown = addHeader(menu, QStringLiteral("显示"));
    // showWordsMenuWithSender finds this row by its object name to place the menu, so the two
    // strings must stay the same.
    shown->setObjectName(QStringLiteral("显示"));
    SupportTools::addSeparatorWithMenu(menu, true);
    addItem(QStringLiteral("精简释义"), &WordsOptionsPopVCor::clickOptionDisplayShortMeanWithSender,
            shortMean() == V::short_mean_on);
    return menu;
}

QMenu* WordsOptionsPopVCor::makeBooksMenu(QWidget* parent) {
    StudyPlanPicker& picker = StudyPlanPicker::shared();
    if (!picker.mSetting) picker.refetchSetting();
    const QString splitMode = picker.mSetting->split_mode;
    auto* menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("设置") + WordsVCor::getCurrentListName());
    addHeader(menu, QStringLiteral("单词书分组"));
    SupportTools::addSeparatorWithMenu(menu, true);
    QAction* alpha = menu->addAction(QStringLiteral("按字母"));
    alpha->setCheckable(true);
    alpha->setChecked(splitMode == QStringLiteral("ALPHA"));
    connect(alpha, &QAction::triggered, this,
            [this, alpha] { clickOptionBookSplitByAlphaWithSender(alpha); });
    QMenu* byNumber = menu->addMenu(QStringLiteral("按数量"));
    // The tick on the submenu's own entry tells only that splitting by number is on; the sizes
    // inside carry none.
    byNumber->menuAction()->setCheckable(true);
    byNumber->menuAction()->setChecked(splitMode == QStringLiteral("NUMBER"));
    // Sizes 10, 20 and so on to 350, 35 entries. The caption alone carries the number, and
    // clickOptionBookSplitByNumberWithSender parses it back, so both must change together.
    for (int n = 10; n <= 350; n += 10) {
        QAction* a = byNumber->addAction(QStringLiteral("每组 ") + QString::number(n));
        connect(a, &QAction::triggered, this, [this, a] { clickOptionBookSplitByNumberWithSender(a); });
    }
    return menu;
}

void WordsOptionsPopVCor::showWordsMenuWithSender(QWidget* sender) {
    if (!sender) return;
    // exec() runs an event loop in which the sender may be destroyed, and its child menu with it.
    // The QPointer is then null and the delete below does nothing; a plain pointer would be
    // deleted twice.
    QPointer<QMenu> menu = makeWordsMenu(sender);
    // The "显示" line at the sender's origin, as far as the menu then lies inside the window.
    QAction* at = menu->findChild<QAction*>(QStringLiteral("显示"));
    menu->ensurePolished();
    const int above = at ? menu->actionGeometry(at).top() : 0;
    // Raises the menu by the row's offset: with the sender at y 400 and the row 150 down, the menu
    // is wanted at 250 and the row falls on 400.
    const QPoint wanted = sender->mapToGlobal(QPoint(0, 0)) - QPoint(0, above);
    menu->exec(SupportTools::menuPositionInWindow(menu, wanted, sender));
    delete menu.data();
}

void WordsOptionsPopVCor::showWordsMenuUnderAnchor(QWidget* sender, const QRect& anchor) {
    if (!sender) return;
    QPointer<QMenu> menu = makeWordsMenu(sender);
    // QRect::bottom() is the last line inside the rectangle: an anchor at y 20 with height 30 has
    // bottom 49, so the menu is wanted at 50.
    const QPoint wanted = sender->mapToGlobal(QPoint(anchor.left(), anchor.bottom() + 1));
    menu->exec(SupportTools::menuPositionInWindow(menu, wanted, sender));
    delete menu.data();
}

void WordsOptionsPopVCor::showBooksMenuWithSender(QWidget* sender) {
    if (!sender) return;
    QPointer<QMenu> menu = makeBooksMenu(sender);
    menu->exec(sender->mapToGlobal(QPoint(0, 0)));
    delete menu.data();
}

void WordsOptionsPopVCor::clickOptionOrderWithSender(QAction* sender) {
    const QString identifier = sender ? sender->objectName() : QString();
    static const QList<V> orders = {V::order_origin,       V::order_shuffle,   V::order_time_pass,
                                    V::order_time_reverse, V::order_char_pass, V::order_char_reverse};
    // Only an identifier equal to one of the six raw values is stored; with another name the order
    // stays and the redisplay still follows.
    for (V o : orders)
        if (Settings::rawValue(o) == identifier)
            Settings::setScopedDisplayingValueWithKey(kGlobal, K::Order, identifier);
    WordsVCor::refetchRulesThenRedisplay();
}

void WordsOptionsPopVCor::clickOptionMemoFilterWithSender(QAction* sender) {
    if (!sender || sender->objectName().isEmpty()) return;
    if (const auto value = Settings::valueFromRawValue(sender->objectName()))
        WordListRules::toggleStoredMemoFilter(*value);
    WordsVCor::refetchRulesThenRedisplay();
}

void WordsOptionsPopVCor::clickOptionMemoMarkWithSender(QAction*) {
    // Reloaded first because mark() reads the cache, not the store. With mark_shown stored this
    // writes mark_hide; any other value becomes mark_shown.
    refetchRules();
    Settings::setDisplayingValueWithKey(
        K::Mark, Settings::rawValue(mark() == V::mark_shown ? V::mark_hide : V::mark_shown));
    WordsVCor::refetchRulesThenRedisplay();
}

void WordsOptionsPopVCor::clickOptionMemoModeWithSender(QAction*) {
    refetchRules();
    Settings::setDisplayingValueWithKey(
        K::MemoMode,
        Settings::rawValue(memoMode() == V::memo_mode_curve ? V::memo_mode_normal : V::memo_mode_curve));
    WordsVCor::refetchRulesThenRedisplay();
    // Lists can depend on the memory mode, as the one at section -2 does, so this toggle also
    // flags them for reload.
    StudyDataController::shared().setShouldReloadLists(true);
}

void WordsOptionsPopVCor::clickOptionDisplayShortMeanWithSender(QAction*) {
    refetchRules();
    Settings::setDisplayingValueWithKey(
        K::ShortMean,
        Settings::rawValue(shortMean() == V::short_mean_on ? V::short_mean_off : V::short_mean_on));
    WordsVCor::refetchRulesThenRedisplay();
}

void WordsOptionsPopVCor::clickOptionBookSplitByAlphaWithSender(QAction*) {
    // Splitting by letter has no group size, hence the empty interval.
    StudyPlanPicker::shared().saveSetting(QStringLiteral("ALPHA"), std::nullopt);
    SupportTools::showToastByMessage(QStringLiteral("已刷新分组"));
    // The views follow the regroup.
    if (StudyVCor::holder()) StudyDataController::shared().regroupData();
}

void WordsOptionsPopVCor::clickOptionBookSplitByNumberWithSender(QAction* sender) {
    QString rest = sender ? sender->text() : QString();
    // "每组 120" leaves "120" and gives 120. If the rest is no number, or the sender is null, the
    // stored split setting is kept.
    rest.remove(QStringLiteral("每组 "));
    bool ok = false;
    const int interval = rest.toInt(&ok);
    if (ok) StudyPlanPicker::shared().saveSetting(QStringLiteral("NUMBER"), interval);
    SupportTools::showToastByMessage(QStringLiteral("已刷新分组"));
    if (StudyVCor::holder()) StudyDataController::shared().regroupData();
}

} // namespace lumi
