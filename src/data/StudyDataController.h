// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-memory study model: the store's lists, words, notes and history, regrouped into
// study lists, word books and their chapters for the current study language.
//
// Every List, Word, Appunto and History in these arrays, except the chapters, is an object of
// CoreDataManager::shared().managedObjectContext(): an edit made through any array is an edit of
// the store's object, stored by the next save of that context. The chapters are transient List
// objects (in no context, never saved) owned by the model; a chapter pointer stays valid for the
// life of the model, and after a regroup it describes the chapter of the same row.
#include "data/modern/Appunto.h"
#include "data/modern/History.h"
#include "data/modern/List.h"
#include "data/modern/Word.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace lumi {

class StudyDataController {
public:
    // Made on first use: loads words (deleting those of no list), lists and notes, and regroups.
    static StudyDataController& shared();
    // Tests only: forgets the model (and what the study page installed); the next shared() loads anew.
    static void resetForTests();

    // Every list of the store, by list_name ascending.
    QList<List*> allLists;
    // Every word of the store, by word_string ascending.
    QList<Word*> allWords;
    // Every note, by parent_word ascending.
    QList<Appunto*> allAppuntis;
    // Every search-history record; not loaded at construction (refetchAllHistorys or the history list).
    QList<History*> allHistorys;
    // The live lists of the current language shown to the user, books included.
    QList<List*> allNewAddLists;
    // The live word lists of the current study language that are not word books, in display order.
    QList<List*> studyLists;
    // Element i holds the words of studyLists[i].
    QList<QList<Word*>> studyListWords;
    // The live word books of the current language.
    QList<List*> studyBooks;
    // One list per chapter of the current language's word books.
    QList<List*> studyBookChapters;
    // Element i holds the words of studyBookChapters[i].
    QList<QList<Word*>> studyBookChapterWords;
    // The live words of the current language that belong to a list of allNewAddLists.
    QList<Word*> allNewAddWords;

    bool shouldReloadLists() const { return mShouldReloadLists; }
    // Storing true asks the study page (when it exists) to reload its lists on the main queue.
    void setShouldReloadLists(bool value);

    // The study page installs its reload while it exists (and removes it with an empty function);
    // regroupData and shouldReloadLists post it to the main queue.
    static void setStudyPageReloader(std::function<void()> reloadLists);

    void refetchAllLists();
    void refetchAllWords();
    void refetchAllAppuntis();
    void refetchAllHistorys();
    // Words, lists, notes, then regroupData (the history is left alone).
    void refetchAllCoreData();
    void regroupData();
    // How many times regroupData has run: views that hold words of the model refetch when it moved.
    quint64 regroupCount() const { return mRegroupCount; }
    // Gives the records that belong to nobody ("unknown_user", or no owner) to the stored user
    // and saves; another account's lists and words keep their owner (StudyDataAdoption.cpp).
    void tryCastUnloginDataIntoCurrentUser();

    // ---- editing ----
    // Each operation changes the objects, saves the store's context and, for the batch ones,
    // shows a toast; none of them refetches or regroups (the caller does). Every record changed
    // gets is_fresh true, so that the next upload sends it. Removal is soft: being "Archived".

    // The list at the index of studyLists (an index outside it is ignored).
    void modifyListNameByIndex(qsizetype index, const QString& newName);
    void archiveListByIndex(qsizetype index);
    // Sets the meaning of every word with that text in a live list of the current language;
    // true when words were changed and saved.
    bool modifyWordMeanByWordString(const QString& wordString, const QString& wordKey);
    // The same change, telling a word that is in no such list from a save that failed (the
    // changed meanings then stay unsaved in memory).
    enum class WordMeanChange { changed, notFound, saveFailed };
    WordMeanChange modifyWordMeanWithResultByWordString(const QString& wordString, const QString& wordKey);
    // Sets a memory state on the words and their unchanged copies ("memo_untracked" removes the
    // curve); a call naming more than one word shows "已修改N个单词的记忆标记" after the save.
    void remarkWordsByWords(const QList<Word*>& words, const QString& memoType);
    // A review of the words and their unchanged copies: memo + step (kept in 16 bits) and a memo
    // point on the curve; more than one word named shows "已更新N个单词的记忆标记".
    void updateMemoByWords(const QList<Word*>& words, qint16 step);
    // Copies (or moves) the words into the list. A word whose text the list already holds live
    // is skipped and left as it is; one the list holds only archived is revived instead (a copy
    // gives it the copied word's mark and curve). The toast comes once every save succeeded,
    // otherwise an alert says the change was not saved.
    void copySelectedWordsByTargetListIDWithWords(const QList<Word*>& words, const QString& targetListID);
    void moveSelectedWordsByTargetListIDWithWords(const QList<Word*>& words, const QString& targetListID);
    // Archives the words; "已删除N个单词" after the save.
    void archiveSelectedWordsWithWords(const QList<Word*>& words);
    // Inserts a word from a safe dictionary (texts, whole numbers and Booleans under attribute
    // names; anything missing or of another kind leaves the attribute empty) and saves unless
    // isBatch is true. False when that save failed (the word then stays pending).
    bool insertWordWithSafeDictWithOneWord(const QJsonObject& oneWord, bool isBatch);
    // Archives the word in one list / in every list (no toast).
    void archiveWordInListWithWordString(const QString& wordString, const QString& listUnicoID);
    void archiveAllWordsFormAllListsWithIndexString(const QString& wordString);
    // Every word of allWords with the same word_string and the same curve text as one of the
    // given words (absent equals absent): a word and its unchanged copies. Each word once, in the
    // order first reached.
    QList<Word*> extendSameWordsWithWords(const QList<Word*>& words) const;

    // Where the toasts of the editing operations go; empty: over the main window's content.
    static void setToastSinkForTests(std::function<void(const QString&)> sink);
    // A new list identifier: "y.M.d.Hms-" and the first two groups of a new UUID (upper case).
    static QString makeUnicoID();
    // A record's time text: "y-M-d H:m", numbers not padded, local time.
    static QString makeCurrentTimeStampString();

    // ---- synchronisation (StudyDataSync.cpp) ----
    // One sequence at a time: uploads the records changed since the last upload (at most 2001
    // words a request, lists and notes with the last one) and, when shouldDownload is true and
    // the server accepted, downloads the server's copy and cover-writes it after a backup. A
    // start while a sequence runs only shows a notice. Needs the main view (the login prompt's
    // context) and a logged-in user.
    void uploadDataWithShouldDownload(bool shouldDownload);
    // Sends the download; its completion checks the whole reply, then cover-writes. The flag is
    // not used.
    void downloadNewDataThenCoverWriteWithIsForceAskDownloadOldData(bool isForceAskDownloadOldData);
    // Backs up the store's lists, words and notes, then replaces them with the received records
    // in one save; a failed save takes everything back to the state before ("同步失败"). True
    // when the store now holds the received records.
    bool coverWriteNewDataWithJson_lists(const QJsonArray& json_lists, const QJsonArray& json_words,
                                         const QJsonArray& json_appuntis);
    // True while a sequence runs (from its start to its last alert).
    static bool isSynchronising();
    // Tests only: the time-out of each request (60 s otherwise); a look at each request just
    // before it is sent (its path and body); what stands in for the main view as the context of
    // the login prompt (without one nothing is synchronised).
    static void setSyncTimeoutForTests(int milliseconds);
    static void
    setSyncRequestObserverForTests(std::function<void(const QString& path, const QByteArray& body)> observer);
    static void setSyncContextForTests(std::function<QWidget*()> context);

    // ---- backups (StudyDataBackup.cpp) ----
    // Refetches the store, writes a backup of exactly what it holds into a new folder of
    // "单词本备份" ("source.txt" first, read back and checked, then one text file per list) and,
    // with shouldClear, deletes those lists, words and notes in one save. True when the backup
    // is on disk (and, with shouldClear, the store cleared); otherwise a toast says why and
    // nothing is cleared.
    bool tryMoveDataBeforeCoverWriteWithShouldClear(bool shouldClear);
    // Writes the text as a new file (atomically, UTF-8) in the named folder of the backup
    // folder; answers its path, none when a name is not one plain component, the file exists,
    // the text cannot be encoded or the write failed.
    static std::optional<QString> writeBackupText(const QString& folderName, const QString& fileName,
                                                  const QString& text);
    // The number of lists, words and notes changed since the last upload (what a logout would
    // lose without a backup).
    qsizetype countUnsyncedRecords() const;

private:
    StudyDataController();
    // A toast over the main window's content (or the tests' sink).
    static void showDataToast(const QString& text);
    // Writes the backup of what allLists, allWords and allAppuntis hold; false after its toast.
    bool writeBackupOfModel();
    // Ends a running sequence so that its replies are dropped (the model is being reset).
    static void forgetSynchronisation();
    List* chapterAt(qsizetype index, const std::optional<QString>& unicoID, const QString& name);

    quint64 mRegroupCount = 0;
    bool mShouldReloadLists = true;
    std::vector<std::unique_ptr<platform::ManagedObject>> mChapterPool;
};

} // namespace lumi
