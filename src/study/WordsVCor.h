// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word-list view of the study page: the current list's words as cards under the memory pie
// header, ordered and filtered by the display options, with press-and-drag marking, the card
// menu, a click opening the floating panel, and reading aloud.
//
// The current list and its words are class-level state: other views ask for a redisplay through
// refetchRulesThenRedisplay (or tryRefetchRulesThenRedisplay on the holder) and make another list
// current with tryHandleIndexPathThenRedisplayWithCurrentIndex, after storing it.
#include "tools/IndexPath.h"
#include "web/MyWKWebViewDelegate.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QMenu;
class QToolButton;

namespace lumi {

class CardMarking;
class MyWKWebView;
class WordsSelectionBar;
class Word;
class WordCardDelegate;
class WordCardsModel;
class WordCardsTable;
class WordsReader;
class ReadingSpeechSink;

class WordsVCor : public QWidget, public MyWKWebViewDelegate {
    Q_OBJECT
public:
    explicit WordsVCor(QWidget* parent = nullptr);
    ~WordsVCor() override;
    // Makes "WordsVCor" known to SupportTools::getStoryBoardControllerByIDWithIdentifier.
    static void registerStoryBoardController();

    // ---- class-level state ----
    // The live word-list view; null before one is made.
    static WordsVCor* holder();
    // The index path of the current list; starts from the stored current list.
    static IndexPath mCurrentListIndexPath();
    static void setMCurrentListIndexPath(const IndexPath& indexPath);
    static QList<Word*> all_new_add_words_in_the_list();
    static QList<Word*> ruled_words_in_the_list();
    static void setRuled_words_in_the_list(const QList<Word*>& words);
    static void tryFindWordsInCurrentList();
    static QString getCurrentListName();
    static QString getCurrentListUnicoID();
    // Re-finds the current list's words, re-reads the options, brings each word's forget point
    // up to now (unsaved) and redisplays the cards and the pie of the holder, when there is one.
    static void refetchRulesThenRedisplay();
    static void tryRegroupAllDataThenDisplayByRule();
    static void refetchThenResetCurrentList();
    // Tests: forgets the class-level state.
    static void resetForTests();
    // The notes editor, installed by whoever has it: opens it for a word over the context.
    using NotesEditorOpener =
        std::function<void(QWidget* context, const QString& wordString, const QString& wordKey, Word* word)>;
    static void setNotesEditorOpener(NotesEditorOpener opener);
    // Tests: where reading aloud speaks (the speech service when never set).
    static void setSpeechSinkFactoryForTests(std::function<std::unique_ptr<ReadingSpeechSink>()> factory);

    // ---- the view ----
    // Stores the index path as the current list and redisplays the list for it.
    void tryHandleIndexPathThenRedisplayWithCurrentIndex(const IndexPath& indexPath);
    // Re-applies the current list's display rules and redisplays.
    void tryRefetchRulesThenRedisplay();
    void redisplayTableViewByRule();
    void redisplayItemsByRule();

    // ---- the cards ----
    // The per-word menu for a row (-1: no row; its word items are then off). The chosen word
    // travels with the menu's actions.
    QMenu* makeWordMenu(int row);
    void showWordMenu(int row, const QPoint& globalPos);
    void clickMarkWordWithWord(Word* word, const QString& memoType);
    void clickDeleteWordWithWord(Word* word);
    void clickEditWordWithWord(Word* word);
    void clickReadFromHereWithWord(Word* word);
    void showExSeachDetagliCardWithTheClickedWordString(const QString& wordString);
    const CardMarking& marking() const { return *mMarking; }
    void cardPressed(int row);
    void cardsDragged(const QList<int>& rows);
    void cardClicked(int row);

    // ---- selection ----
    // The selection mode is on (cards toggle instead of opening).
    bool mShowingSelectionView = false;
    // The selection bar of the word list: the study page's, or, without a study page, one of
    // the word list's own. Its selection is this view's, handed over on first use.
    WordsSelectionBar* selectionBar();
    // The words of the selected rows in the order they were picked (rows past the end left out).
    QList<Word*> getSelectedWords() const;
    // Empties the selection and reloads the cards.
    void clearSelection();
    void setSelectionMode(bool on);
    // The selection button: the actions view makes room and the bar comes in.
    void clickShowSelectionContainerWithSender();
    // Ends the selection mode as the bar's 完成 button does.
    void hideSelectionContainer();
    void showActionsView();
    void hideActionsView();
    // The notice shown over the cards while the list shows no words: the study page's when
    // there is one, else the word list's own.
    QWidget* emptyDataView() const;
    // Where the cards lie, in the coordinates of the container (an ancestor of this view).
    QRect cardsAreaIn(const QWidget* container) const;

    // ---- reading aloud ----
    void clickAutoReadWordsWithSender();
    void clickPlayButtonWithSender();
    void callEmptyAlert();
    WordsReader* reader() const { return mReader.get(); }

    // ---- the pie header ----
    MyWKWebView* mPieWebView = nullptr;
    static constexpr double mPieWebViewHeight = 135;
    // The last call text fed to the page (sent again once the page has loaded).
    QString lastPieCall() const { return mLastPieCall; }
    bool isPieLoaded() const { return mPieLoaded; }
    void mWKWebViewDidFinishWithWebView(MyWKWebView* webView) override;
    void mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) override;

    WordCardsTable* mWordsTableView = nullptr;
    QToolButton* mPlayButton = nullptr;
    QToolButton* mReadButton = nullptr;
    QToolButton* mOptionsButton = nullptr;
    QToolButton* mSelectButton = nullptr;
    // The floating actions at the bottom (options, selection, reading); away while selecting.
    QWidget* mActionsView = nullptr;
    QFrame* mReadingIndicator = nullptr;
    // The word list's own empty notice, used when there is no study page.
    QLabel* mEmptyDataView = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupPieView();
    void setupWordsTableView();
    void setupSynthesizer();
    void UpdateReadingIndicatorWithIndex(int row);
    void feedPie();
    void updateSelectionCount();
    void updateEmptyDataView();

    static QPointer<WordsVCor> sHolder;
    WordCardsModel* mModel = nullptr;
    WordCardDelegate* mDelegate = nullptr;
    std::unique_ptr<CardMarking> mMarking;
    std::unique_ptr<WordsReader> mReader;
    // The bar this view's selection was handed to, and the own bar made without a study page.
    QPointer<WordsSelectionBar> mInstalledBar;
    WordsSelectionBar* mOwnSelectionBar = nullptr;
    QString mLastPieCall;
    bool mPieLoaded = false;
};

} // namespace lumi
