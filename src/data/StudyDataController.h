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
//
// The model changes, then says so: every edit, cover-write, adoption and import ends in one
// commit (save, refetch what changed, regroup), after which studyDataChanged() is emitted; the
// views listen and refresh themselves. What the user is to be told (toasts, alerts, pasteboard
// texts) comes out as the outcome of editFinished() and the sync signals; a presenter in app shows
// it. Nothing here touches a widget.
#include "data/StudyDataOutcome.h"
#include "data/modern/Appunto.h"
#include "data/modern/History.h"
#include "data/modern/List.h"
#include "data/modern/Word.h"
#include "platform/ObjectStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumi {

struct StudyDataImportResult;
struct StudyDataImportJob;
namespace StudyDataImport {
struct WordPlan;
}

class StudyDataController : public QObject {
    Q_OBJECT
public:
    // Loaded on first use: words (deleting those of no list), lists and notes, then a regroup.
    static StudyDataController& shared();
    // The same object without loading the store: views connect to its signals at construction,
    // before start-up has opened the study data.
    static StudyDataController& signalSource();
    // Tests only: forgets what the model holds (connections to its signals stay); the next
    // shared() loads anew.
    static void resetForTests();
    // The store's records are in the model. Before that its arrays are empty: a view shows its
    // empty state and refreshes from studyDataChanged(), which the load emits.
    bool isLoaded() const { return mLoaded; }
    // Reads the rows of the store's lists, words and notes on a worker (plain values through a
    // connection of its own); a later load makes its objects from them instead of reading the
    // file, unless the store was saved in between. Nothing when loaded or reading already.
    void readStoreInBackground();
    // Loads the store on a later turn of the main queue, so that what is on its way (the first
    // paint of the main window) comes first: once the rows read in the background are there, or
    // at once from the file when no read runs. Nothing when the model is loaded by then. A call
    // of shared() before that turn loads at once (from the file unless the rows are there), and
    // what comes later then finds nothing to do.
    void loadOnLaterTurn();
    ~StudyDataController() override;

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

    void refetchAllLists();
    void refetchAllWords();
    void refetchAllAppuntis();
    void refetchAllHistorys();
    // Words, lists and notes as the store holds them now (nothing is regrouped).
    void refetchStudyRecords();
    // refetchStudyRecords, then regroupData (the history is left alone).
    void refetchAllCoreData();
    // Rebuilds the groups, then emits studyDataChanged().
    void regroupData();
    // Gives the records that belong to nobody ("unknown_user", or no owner) to the stored user
    // and saves; another account's lists and words keep their owner (StudyDataAdoption.cpp).
    void tryCastUnloginDataIntoCurrentUser();

    // ---- editing ----
    // Each operation changes the objects and ends in the commit: the save, the refetch of what
    // it added, the regroup and studyDataChanged(); the batch ones then report their toast
    // through editFinished(). Callers refresh nothing. Every record changed gets is_fresh true,
    // so that the next upload sends it. Removal is soft: being "Archived".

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
    // Archives this one word record (the same word in other lists stays); "已删除" and the word
    // after the save. False when the save failed: the word then stays archived in memory only,
    // and nothing is announced or told.
    bool archiveWordByWord(Word* word);
    // Inserts a word from a safe dictionary (texts, whole numbers and Booleans under attribute
    // names; anything missing or of another kind leaves the attribute empty) and commits unless
    // isBatch is true (the caller then commits). False when that save failed (the word then
    // stays pending).
    bool insertWordWithSafeDictWithOneWord(const QJsonObject& oneWord, bool isBatch);
    // Inserts a list made from a safe dictionary and commits; its unico_id, none when the save
    // failed.
    std::optional<QString> insertListWithSafeDictWithOneList(const QJsonObject& oneList);
    // Writes a note's text through the store (CoreDataManager), then refetches the notes and,
    // when it was saved, tells the views. False when the save failed (the text stays pending).
    bool modifyOrInsertAppuntoContentByParentWordString(const QString& parentWordString,
                                                        const QString& contentString);
    // Stores what the word-book store downloaded (StudyDataImport.cpp): finds or makes the list,
    // revives or adds its words, saves once and commits; the result says where the list stands.
    StudyDataImportResult importDownloadedResults(const QJsonObject& contents);
    // The same, with the words read, checked and matched on a worker thread; the writing, the
    // save and the commit come back to the main thread, then `done` runs there.
    void importDownloadedResultsInBackground(const QJsonObject& contents,
                                             std::function<void(const StudyDataImportResult&)> done);
    // Archives the word in one list / in every list (no toast).
    void archiveWordInListWithWordString(const QString& wordString, const QString& listUnicoID);
    void archiveAllWordsFormAllListsWithIndexString(const QString& wordString);
    // Every word of allWords with the same word_string and the same curve text as one of the
    // given words (absent equals absent): a word and its unchanged copies. Each word once, in the
    // order first reached.
    QList<Word*> extendSameWordsWithWords(const QList<Word*>& words) const;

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
    // The cover-write in its steps: saves what is pending and refetches (false after its
    // outcome), and, after the backup, replaces the records with the received ones in one save
    // and commits (reporting its outcome).
    bool prepareCoverWrite();
    bool replaceWithReceived(const QJsonArray& json_lists, const QJsonArray& json_words,
                             const QJsonArray& json_appuntis);
    // True when replacing the records held now with the received ones would change nothing.
    bool receivedEqualsStore(const QJsonArray& json_lists, const QJsonArray& json_words,
                             const QJsonArray& json_appuntis) const;
    // The end of a cover-write that had nothing to replace ("同步成功").
    void reportUnchangedCoverWrite();
    // The backup of the cover-write, its texts made here and its files written on a worker
    // thread; done runs on the main thread with true when it is on disk (false after its toast).
    void writeBackupOfModelInBackground(std::function<void(bool)> done);
    // True while a sequence runs (from its start to its last alert).
    static bool isSynchronising();
    // The check before a sequence starts (app installs it: the main view exists and a user is
    // logged in, else the login prompt); without one nothing is synchronised.
    static void setSyncLoginCheck(std::function<bool()> check);
    // The renewal of an expired session (app installs it: the automatic login with the stored
    // account). A sync answered 401 runs it once and, when done(true) comes, repeats the request;
    // with done(false) the sequence ends and app asks for the login (and syncs after it).
    using SessionRenewer = std::function<void(std::function<void(bool renewed)> done)>;
    static void setSessionRenewer(SessionRenewer renew);
    // The largest upload body the server says it takes (its version check states it; 0: not
    // known): uploads are cut safely below it.
    static void setServerBodyLimit(qsizetype bytes);
    // Tests only: the time-out of each request (60 s otherwise); a look at each request just
    // before it is sent (its path and body).
    static void setSyncTimeoutForTests(int milliseconds);
    // Tests only: the most bytes a sync reply may have (HttpClient::kSyncReplyLimit otherwise).
    static void setSyncReplyLimitForTests(qint64 bytes);
    static void
    setSyncRequestObserverForTests(std::function<void(const QString& path, const QByteArray& body)> observer);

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

signals:
    // The model's arrays and groups were rebuilt after a change (an edit, a sync, an import, an
    // adoption, a regroup): every study view refreshes from them.
    void studyDataChanged();
    // The study page's rings and plan are to be counted again (the groups did not change).
    void studyListsNeedReload();
    // An edit or a backup ended; the outcome says what to tell the user.
    void editFinished(const lumi::StudyDataOutcome& outcome);
    // A notice while a sequence runs (its progress notices, a second start refused).
    void syncProgressed(const lumi::StudyDataNotice& notice);
    // A sequence ended (success or the failure that stopped it); after any change of the data
    // studyDataChanged() came first.
    void syncFinished(const lumi::StudyDataOutcome& outcome);

private:
    StudyDataController();
    void loadIfNeeded();
    // What a commit refetches before its regroup.
    enum Refetch : unsigned {
        RefetchNothing = 0,
        RefetchWords = 1,
        RefetchLists = 2,
        RefetchNotes = 4,
        RefetchAll = 7
    };
    // Saves what is pending, refetches, regroups (which emits studyDataChanged). A failed save
    // is logged, its changes stay pending, and nothing is regrouped or announced; false then.
    bool commit(unsigned refetch, const char* what);
    // The outcome of an edit, after its commit.
    void reportEdit(const StudyDataOutcome& outcome) { emit editFinished(outcome); }
    void reportToast(const QString& text);
    // Writes the backup of what allLists, allWords and allAppuntis hold; false after its toast.
    bool writeBackupOfModel();
    struct BackupTexts;
    std::shared_ptr<const BackupTexts> backupTextsOfModel() const;
    // Writes the texts into a new backup folder (any thread); none when they are on disk, else
    // the toast that says why.
    static std::optional<QString> writeBackupTexts(const BackupTexts& texts);
    // Ends a running sequence so that its replies are dropped (the model is being reset).
    static void forgetSynchronisation();
    StudyDataImportResult finishImport(StudyDataImportJob& job, const StudyDataImport::WordPlan& plan);
    List* chapterAt(qsizetype index, const std::optional<QString>& unicoID, const QString& name);

    bool mLoaded = false;
    bool mLoadPosted = false;
    bool mLoadWanted = false;
    bool mReading = false;
    std::shared_ptr<std::atomic<bool>> mReadCancelled;
    std::optional<platform::StoreRows> mReadRows;
    // Grows with every reset: a load posted before one does not run after it.
    quint64 mResetCount = 0;
    bool mShouldReloadLists = true;
    std::vector<std::unique_ptr<platform::ManagedObject>> mChapterPool;
};

} // namespace lumi
