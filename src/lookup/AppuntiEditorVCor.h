// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notes editor: a small modal window over the view that opens it (the word list, for a
// word record; the word detail view, for its headword), with the headword, its meaning and the
// user's note. Saving stores the note, then the meaning in every list that holds the word, or
// offers the lists to add the word to when none does.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace lumi {

class Appunto;
class Word;

class AppuntiEditorVCor : public QDialog {
    Q_OBJECT
public:
    static inline const QString kIdentifier = QStringLiteral("AppuntiEditorVCor");

    // Registers the editor under "AppuntiEditorVCor" and as the word detail view's notes button.
    static void registerStoryBoardController();
    // Opens the editor over the context (modal to its window); null when none can be made.
    static AppuntiEditorVCor* showUPWithContext(QWidget* context, const QString& wordString,
                                                const QString& wordKey, Word* word);

    AppuntiEditorVCor();

    // How a save ended.
    enum class SaveOutcome {
        nothingToSave,    // nothing changed; the editor stays open
        saved,            // the editor closed
        noListForMeaning, // the warning alert; the editor stays open
        listMenuOffered,  // the word is in no list: the list menu is open
        saveFailed,       // an alert said so; the editor stays open
        noWord,           // no headword to store a note or meaning under: nothing is saved
    };

    void setupDiaplayContent();
    void clickCancelWithSender();
    SaveOutcome clickSaveAppuntoWithSender(QWidget* sender);
    // Adds the word with the typed meaning to the list and closes; false when that failed.
    bool clickItemWithSender(const QString& listUnicoID, const QString& title);
    // Makes a word detail view that opened the editor show the word again, then closes.
    void tryExit();
    void clickToFocusAppuntiWithSender();
    // Escape and the window's close button cancel.
    void reject() override;

    QPointer<QWidget> mContext;
    Word* mWord = nullptr;
    QString mWordString;
    QString mWordKey;
    QList<Appunto*> mAppuntis;

    QPointer<QLabel> theIndiceLabel;
    QPointer<QLineEdit> theMeanTextField;
    QPointer<QPlainTextEdit> theAppuntiTextView;
    QPointer<QWidget> theContentWrapperView;
    QPointer<QPushButton> theSaveButton;
    QPointer<QPushButton> theCancelButton;
    // The list menu of the last save that offered one.
    QPointer<QMenu> mListMenu;

private:
    // The note as it was when the editor opened ("" for none).
    QString originalNote() const;
    // The meaning the detail view shows after the editor closes.
    QString mExitKey;
    // The meaning field's text as the editor opened (what an unedited field still holds).
    QString mOpenedMean;
    bool hasWord() const;
};

} // namespace lumi
