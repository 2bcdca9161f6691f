// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word-list options: class-level cached copies of the options the word list shows by, and
// the two pop-up menus that change them (the word-list options and the word-book grouping).
// Menus are rebuilt at every showing; the caches are refreshed before a menu is built and before
// an option is toggled, so a toggle always turns the stored value over.
#include "tools/Settings.h"

#include <QList>
#include <QMutex>
#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace lumi {

class WordsOptionsPopVCor : public QObject {
    Q_OBJECT
public:
    static WordsOptionsPopVCor& shared();

    static Settings::Value order();
    static Settings::Value memoMode();
    static QList<Settings::Value> curveMemos();
    static Settings::Value mark();
    static Settings::Value shortMean();
    // Reloads the five cached copies from the preference store.
    static void refetchRules();
    static void resetForTests();
    // Stores the memory filter for a state name or "memo_all", toasts it and redisplays.
    static void trigerMemoOptionClickByMemoType(const QString& memoType);

    // The menus, built from the current options (the caller owns them).
    QMenu* makeWordsMenu(QWidget* parent);
    QMenu* makeBooksMenu(QWidget* parent);
    void showWordsMenuWithSender(QWidget* sender);
    // The same menu opened under the anchor (a rectangle in the sender, e.g. the order line of
    // the pie header), inside the sender's window.
    void showWordsMenuUnderAnchor(QWidget* sender, const QRect& anchor);
    void showBooksMenuWithSender(QWidget* sender);

    // The actions; the sender is the chosen item.
    void clickOptionOrderWithSender(QAction* sender);
    void clickOptionMemoFilterWithSender(QAction* sender);
    void clickOptionMemoMarkWithSender(QAction* sender);
    void clickOptionMemoModeWithSender(QAction* sender);
    void clickOptionDisplayShortMeanWithSender(QAction* sender);
    void clickOptionBookSplitByAlphaWithSender(QAction* sender);
    void clickOptionBookSplitByNumberWithSender(QAction* sender);

private:
    WordsOptionsPopVCor() = default;
};

} // namespace lumi
