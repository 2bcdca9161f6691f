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

#include <QJsonObject>
#include <QList>
#include <functional>
#include <memory>
#include <vector>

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
    // Gives the records that belong to nobody ("unknown_user", or no owner) to the stored user
    // and saves; another account's lists and words keep their owner (StudyDataAdoption.cpp).
    void tryCastUnloginDataIntoCurrentUser();

    // Inserts a word from a safe dictionary (texts, whole numbers and Booleans under attribute
    // names; anything missing or of another kind leaves the attribute empty) and saves unless
    // isBatch is true.
    void insertWordWithSafeDictWithOneWord(const QJsonObject& oneWord, bool isBatch);
    // A new list identifier: "y.M.d.Hms-" and the first two groups of a new UUID (upper case).
    static QString makeUnicoID();
    // A record's time text: "y-M-d H:m", numbers not padded, local time.
    static QString makeCurrentTimeStampString();

    // Uploads the records changed since the last upload and, when asked, downloads the
    // server's study data after a successful upload.
    void uploadDataWithShouldDownload(bool shouldDownload);

private:
    StudyDataController();
    List* chapterAt(qsizetype index, const std::optional<QString>& unicoID, const QString& name);

    bool mShouldReloadLists = true;
    std::vector<std::unique_ptr<platform::ManagedObject>> mChapterPool;
};

} // namespace lumi
