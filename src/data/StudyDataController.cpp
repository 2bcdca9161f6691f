// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/StudyDataController.h"
#include "data/DataLog.h"

#include "data/StudyPlanPicker.h"
#include "data/modern/CoreDataManager.h"
#include "platform/Dispatch.h"
#include "tools/Extensions.h"
#include "tools/Settings.h"
#include "tools/TimeController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <map>

namespace lumi {

namespace {

// One object for the life of the process: views connect to it once; a reset for tests only
// forgets what it holds.
StudyDataController*& instance() {
    // The pointer is returned by reference, so signalSource() can store the new object here and
    // resetForTests() can find it null without creating one.
    static StudyDataController* model = nullptr;
    return model;
}

// Read anew at each regroup, so a changed language setting shows in the groups only after the next
// regroupData().
QString currentStudyLanguage() {
    return Settings::mPreferredLanguage();
}

// The value of being that marks a live record. A list or word with any other value is left out of
// the groups.
const QString kNewAdd = QStringLiteral("NewAdd");
const QString kNewListName = QStringLiteral("新的单词本");

// Identifiers compare equal when both are missing or both hold the same text.
struct IdSet {
    // A missing identifier has its own flag instead of an empty text, so a record without an
    // identifier does not match one whose identifier is "".
    QSet<QString> texts;
    bool hasMissing = false;
    void insert(const std::optional<QString>& id) {
        if (id)
            texts.insert(*id);
        else
            hasMissing = true;
    }
    bool contains(const std::optional<QString>& id) const { return id ? texts.contains(*id) : hasMissing; }
};

// The chapter key of a book word: its first character upper-cased, "OTHER" for an empty word or
// a Chinese one.
QString alphaKey(const std::optional<QString>& word) {
    if (!word || word->isEmpty()) return QStringLiteral("OTHER");
    // Cutting at a grapheme boundary keeps a letter together with its combining marks: "e" plus a
    // combining acute is taken whole and gives the key "É", not "E". If no boundary is found, one
    // code unit is taken.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *word);
    const qsizetype end = finder.toNextBoundary();
    const QString first = nfc(word->left(end > 0 ? end : 1)).toUpper();
    // Normalised a second time because upper-casing can change the composition of the text, and
    // keys are compared as plain strings when words are grouped.
    return containsChinese(first) ? QStringLiteral("OTHER") : nfc(first);
}

} // namespace

StudyDataController& StudyDataController::signalSource() {
    auto*& m = instance();
    if (!m) {
        // The types must be registered before a queued connection can carry them, so this is done
        // before the object exists and anyone can connect to it.
        qRegisterMetaType<StudyDataNotice>();
        qRegisterMetaType<StudyDataOutcome>();
        m = new StudyDataController();
    }
    return *m;
}

StudyDataController& StudyDataController::shared() {
    StudyDataController& m = signalSource();
    m.loadIfNeeded();
    return m;
}

void StudyDataController::resetForTests() {
    // Done before the null check, so a running sequence is dropped even when no model was made.
    forgetSynchronisation();
    StudyDataController* m = instance();
    if (!m) return;
    m->mLoaded = false;
    m->mLoadPosted = false;
    m->mLoadWanted = false;
    if (m->mReadCancelled) m->mReadCancelled->store(true);
    m->mReadCancelled.reset();
    m->mReading = false;
    m->mReadRows.reset();
    // Turns already posted to the main queue hold the old count, see the difference when they run
    // and return without touching the reset model.
    ++m->mResetCount;
    m->mShouldReloadLists = true;
    m->allLists.clear();
    m->allWords.clear();
    m->allAppuntis.clear();
    m->allHistorys.clear();
    m->allNewAddLists.clear();
    m->studyLists.clear();
    m->studyListWords.clear();
    m->studyBooks.clear();
    m->studyBookChapters.clear();
    m->studyBookChapterWords.clear();
    m->allNewAddWords.clear();
    // The pool owns the chapters that studyBookChapters points to, so it is emptied after that
    // array.
    m->mChapterPool.clear();
}

StudyDataController::StudyDataController() = default;
StudyDataController::~StudyDataController() = default;

void StudyDataController::loadIfNeeded() {
    if (mLoaded) return;
    // Set first: what the load emits may reach shared() again.
    mLoaded = true;
    platform::ObjectStore& context = CoreDataManager::shared().managedObjectContext();
    // A read still running is of no use any more.
    if (mReadCancelled) mReadCancelled->store(true);
    // Cleared here because the completion of a cancelled read returns before it reaches its own
    // reset of this flag.
    mReading = false;
    if (mReadRows) {
        context.primeRows(std::move(*mReadRows));
        // Moving the rows out leaves the optional engaged, so without the reset mReadRows would
        // still count as rows waiting to be used.
        mReadRows.reset();
    }
    refetchStudyRecords();
    // The primed rows are for the three fetches just made. Dropped here, they cannot stand in for
    // the file in a later refetch.
    context.clearPrimedRows();
    // Records an older version stored without their text would block every sync.
    CoreDataManager::shared().repairRecordsTheServerRefuses(allLists, allWords, allAppuntis);
    // Comes after the repair, so the groups are built from the records as repaired.
    regroupData();
}

void StudyDataController::readStoreInBackground() {
    // A second read is pointless once the model is loaded, while one is running, or while finished
    // rows still wait for the load.
    if (mLoaded || mReading || mReadRows) return;
    // Opened (made or brought up to date) here, on the main thread, before another connection reads it.
    platform::ObjectStore& context = CoreDataManager::shared().managedObjectContext();
    const platform::StoreRows::Request request =
        context.rowsRequest({QStringLiteral("Word"), QStringLiteral("List"), QStringLiteral("Appunto")});
    mReading = true;
    // Each read gets a flag of its own, shared with its worker and completion. Cancelling an old
    // read therefore cannot stop a newer one, and the flag lives on after mReadCancelled is reset.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    mReadCancelled = cancelled;
    // A quit does not wait for the whole read.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(
            app, &QCoreApplication::aboutToQuit, this, [cancelled] { cancelled->store(true); },
            Qt::SingleShotConnection);
    const quint64 resets = mResetCount;
    platform::dispatchGlobal([this, request, cancelled, resets] {
        QString error;
        // Held through a shared pointer so that the closures can be copied without copying all the
        // rows, and the main thread can still move them out.
        auto rows = std::make_shared<std::optional<platform::StoreRows>>(
            platform::ObjectStore::readRows(request, cancelled.get(), &error));
        platform::dispatchMain([this, rows, error, cancelled, resets] {
            // All members are touched on the main thread only, so these checks need no lock. The
            // rows are dropped after a reset, after a cancel, or when a load has already built the
            // model from the file.
            if (resets != mResetCount || cancelled->load() || mLoaded) return;
            mReading = false;
            if (!*rows) {
                // The load reads the file itself.
                qCWarning(lcData).noquote() << "reading the study data in the background failed:" << error;
            } else {
                mReadRows = std::move(**rows);
            }
            // loadOnLaterTurn() was called while the read ran and left the load to this turn. It
            // also runs after a failed read, since mReadRows is then empty and the load goes to
            // the file.
            if (mLoadWanted) loadIfNeeded();
        });
    });
}

void StudyDataController::loadOnLaterTurn() {
    if (mLoaded || mLoadPosted) return;
    // Set before the check for a running read, because the completion of that read looks at this
    // flag to decide whether to load.
    mLoadWanted = true;
    // The rows on their way come back to a later turn, and load there.
    if (mReading) return;
    mLoadPosted = true;
    const quint64 resets = mResetCount;
    platform::dispatchMain([this, resets] {
        // A turn posted before a reset must not clear mLoadPosted, which may by now belong to a
        // newer turn.
        if (resets != mResetCount) return;
        mLoadPosted = false;
        loadIfNeeded();
    });
}

void StudyDataController::setShouldReloadLists(bool value) {
    // Storing false only records that the lists were reloaded or need no reload; no signal goes
    // out.
    mShouldReloadLists = value;
    if (value) emit studyListsNeedReload();
}

bool StudyDataController::commit(unsigned refetch, const char* what) {
    platform::ObjectStore& context = CoreDataManager::shared().managedObjectContext();
    // Stays true when nothing is pending, so a commit without changes still refetches and
    // regroups.
    bool saved = true;
    if (context.hasChanges()) {
        if (const auto error = context.save()) {
            qCWarning(lcData).noquote()
                << "saving" << what << "failed:" << *error << "; the change stays unsaved in memory";
            saved = false;
        }
    }
    // The flags are bits: RefetchWords | RefetchLists is 3, which refetches words and lists and
    // skips the notes, as 3 & 4 is 0. The refetch follows the save and also runs when the save
    // failed.
    if (refetch & RefetchWords) refetchAllWords();
    if (refetch & RefetchLists) refetchAllLists();
    if (refetch & RefetchNotes) refetchAllAppuntis();
    // A change that was not saved is not announced: its outcome tells the user instead, and the
    // next regroup shows what memory holds.
    if (saved) regroupData();
    return saved;
}

void StudyDataController::reportToast(const QString& text) {
    emit editFinished(StudyDataOutcome::ok(StudyDataNotice::toast(text)));
}

void StudyDataController::refetchAllLists() {
    // Renaming below does not sort again: a renamed list keeps the place its fetched name gave it
    // until the next refetch.
    allLists = CoreDataManager::shared().fetchAllLists();
    // Stored under the new name by the next save.
    for (List* list : allLists)
        if (list->list_name() == QStringLiteral("Default")) list->setList_name(QStringLiteral("单词堆栈"));
}

void StudyDataController::refetchAllWords() {
    CoreDataManager& store = CoreDataManager::shared();
    // The words are walked in a separate list, so allWords can be rebuilt with only those that
    // stay.
    const QList<Word*> fetched = store.fetchAllWords();
    allWords.clear();
    allWords.reserve(fetched.size());
    bool deleted = false;
    for (Word* word : fetched) {
        const auto parent = word->parent_list_unico_id();
        if (!parent || parent->isEmpty()) {
            // A word of no list goes, from the model at once as well as from the store, so that
            // nothing that walks allWords (uploads, backups, same-word marks) still sees it.
            store.managedObjectContext().deleteObject(word);
            deleted = true;
            continue;
        }
        allWords.append(word);
    }
    if (deleted) {
        // One save covers all the deletions, and it also stores whatever else is pending in the
        // context. If it fails, the words are still absent from allWords.
        if (const auto error = store.managedObjectContext().save()) qCWarning(lcData).noquote() << *error;
    }
}

void StudyDataController::refetchAllAppuntis() {
    allAppuntis = CoreDataManager::shared().fetchAllAppuntis();
}

void StudyDataController::refetchAllHistorys() {
    allHistorys = CoreDataManager::shared().fetchAllHistorys();
}

bool StudyDataController::modifyOrInsertAppuntoContentByParentWordString(const QString& parentWordString,
                                                                         const QString& contentString) {
    const bool stored = CoreDataManager::shared().modifyOrInsertAppuntoContentByParentWordString(
        parentWordString, contentString);
    // Only the notes are refetched and nothing is regrouped, because notes take no part in the
    // lists, books or chapters.
    refetchAllAppuntis();
    if (stored) emit studyDataChanged();
    return stored;
}

void StudyDataController::refetchStudyRecords() {
    refetchAllWords();
    refetchAllLists();
    refetchAllAppuntis();
}

void StudyDataController::refetchAllCoreData() {
    refetchStudyRecords();
    regroupData();
}

List* StudyDataController::chapterAt(qsizetype index, const std::optional<QString>& unicoID,
                                     const QString& name) {
    // The pool grows to the highest index asked for and does not shrink on a regroup. It holds
    // pointers, so when the vector reallocates, the chapters handed out earlier stay where they
    // are.
    while (qsizetype(mChapterPool.size()) <= index)
        mChapterPool.push_back(CoreDataManager::shared().listEntityDescription().makeTransientObject());
    auto* chapter = static_cast<List*>(mChapterPool[index].get());
    // A reused chapter still carries the values of the previous regroup. Every attribute goes back
    // to its default before the few that matter are set.
    const QVariantList defaults = chapter->entity().defaultValues();
    for (int i = 0; i < defaults.size(); ++i)
        chapter->setValueAt(i, defaults.at(i));
    chapter->setUnico_id(unicoID);
    chapter->setList_name(name);
    chapter->setIs_book(true);
    chapter->setIs_fresh(false);
    return chapter;
}

void StudyDataController::regroupData() {
    // The setting is refetched first and then copied, so one split mode and interval hold for the
    // whole regroup.
    StudyPlanPicker::shared().refetchSetting();
    const StudyListSetting setting = *StudyPlanPicker::shared().mSetting;
    const QString language = currentStudyLanguage();

    // Live lists, without the surplus empty "新的单词本" lists (the first one always stays).
    IdSet parentsOfAnyWord;
    // Archived words and words of other languages count too, so a list holding only such words is
    // not treated as empty.
    for (Word* w : allWords)
        parentsOfAnyWord.insert(w->parent_list_unico_id());
    int newListsMet = 0;
    QList<List*> kept;
    for (List* list : allLists) {
        if (list->being() != kNewAdd) continue;
        if (list->list_name() == kNewListName) {
            // With three lists of this name where only the second has words, the first stays as
            // the first met, the second for its words, and the third is dropped.
            ++newListsMet;
            if (!parentsOfAnyWord.contains(list->unico_id()) && newListsMet >= 2) continue;
        }
        kept.append(list);
    }

    allNewAddLists.clear();
    studyLists.clear();
    studyBooks.clear();
    IdSet shownListIds;
    for (List* list : kept) {
        // Lists are compared exactly, with no default language, unlike the words below, where a
        // missing language counts as "it".
        if (list->preferred_language() != language) continue;
        allNewAddLists.append(list);
        shownListIds.insert(list->unico_id());
        (list->is_book() ? studyBooks : studyLists).append(list);
    }

    allNewAddWords.clear();
    for (Word* w : allWords) {
        if (w->being() != kNewAdd) continue;
        if (w->preferred_language().value_or(QStringLiteral("it")) != language) continue;
        // A live word whose list is archived, dropped as surplus or of another language is left
        // out here, so every later group needs to look at allNewAddWords only.
        if (!shownListIds.contains(w->parent_list_unico_id())) continue;
        allNewAddWords.append(w);
    }

    // Words of each study list, in allNewAddWords order.
    QHash<QString, QList<Word*>> wordsByParent;
    QList<Word*> wordsWithoutParent;
    for (Word* w : allNewAddWords) {
        // Sorting the words by parent in one pass avoids walking all words again for each list.
        const auto parent = w->parent_list_unico_id();
        (parent ? wordsByParent[*parent] : wordsWithoutParent).append(w);
    }
    studyListWords.clear();
    for (List* list : studyLists) {
        const auto id = list->unico_id();
        // A list without words gets an empty entry, which keeps studyListWords in step with
        // studyLists by index.
        studyListWords.append(id ? wordsByParent.value(*id) : wordsWithoutParent);
    }

    // Chapters, cut from the words of all word books together.
    studyBookChapters.clear();
    studyBookChapterWords.clear();
    QStringList bookIds;
    // A book without an identifier adds nothing here, so its words go into no chapter.
    for (List* book : studyBooks)
        if (const auto id = book->unico_id()) bookIds.append(*id);
    QList<Word*> bookWords;
    if (!bookIds.isEmpty()) {
        const QSet<QString> ids(bookIds.begin(), bookIds.end());
        for (Word* w : allNewAddWords) {
            const auto parent = w->parent_list_unico_id();
            if (parent && ids.contains(*parent)) bookWords.append(w);
        }
    }
    // Chapters can mix words of several books, yet each one carries the identifier of the first
    // book that has one.
    const std::optional<QString> firstBookId =
        bookIds.isEmpty() ? std::nullopt : std::optional<QString>(bookIds.first());
    if (!bookWords.isEmpty()) {
        if (setting.split_mode == QStringLiteral("NUMBER")) {
            // An interval below 1 falls back to 30. With 65 words and an interval of 30 the
            // chapters are "列表 1" and "列表 2" with 30 words each and "列表 3" with 5.
            const int interval = setting.split_interval >= 1 ? setting.split_interval : 30;
            const auto groups = chunked(bookWords, interval);
            for (qsizetype k = 0; k < groups.size(); ++k) {
                studyBookChapters.append(chapterAt(k, firstBookId, QStringLiteral("列表 %1").arg(k + 1)));
                studyBookChapterWords.append(groups.at(k));
            }
        } else {
            // Any mode other than "NUMBER" groups by first letter. The stable sort keeps words
            // that compare equal, such as the same word in two books, in their earlier order.
            QList<Word*> sorted = bookWords;
            std::stable_sort(sorted.begin(), sorted.end(), [](Word* a, Word* b) {
                return platform::ObjectStore::compareText(a->word_string().value_or(QString()),
                                                          b->word_string().value_or(QString())) < 0;
            });
            QHash<QString, QList<Word*>> groups;
            QStringList keys;
            for (Word* w : sorted) {
                const QString key = alphaKey(w->word_string());
                // The hash has no order of its own, so each key is noted once, when first met. The
                // words inside a group keep the sorted order.
                if (!groups.contains(key)) keys.append(key);
                groups[key].append(w);
            }
            // The keys need their own sort, because their order of first meeting follows whole
            // words, and "OTHER" gathers words from different places. It is sorted among the
            // letters like any other key.
            std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
                return platform::ObjectStore::compareText(a, b) < 0;
            });
            for (qsizetype k = 0; k < keys.size(); ++k) {
                studyBookChapters.append(chapterAt(k, firstBookId, keys.at(k)));
                studyBookChapterWords.append(groups.value(keys.at(k)));
            }
        }
    }

    // Set directly instead of through setShouldReloadLists(), which would also emit
    // studyListsNeedReload(). The signal comes last, so its listeners find all arrays complete.
    mShouldReloadLists = true;
    emit studyDataChanged();
}

QString StudyDataController::makeUnicoID() {
    const QDateTime now = TimeController::makeCurrentDate().toLocalTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // The unpadded time digits are ambiguous, as 1:11:1 and 11:1:1 both give "1111", so uniqueness
    // rests on the UUID part. At 14:07:09 on 5 March 2024 the result is "2024.3.5.1479-" followed
    // by 12 hexadecimal digits with no hyphen between the two groups.
    const QStringList groups = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().split('-');
    return QStringLiteral("%1.%2.%3.%4%5%6-%7%8")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second())
        .arg(groups.value(0), groups.value(1));
}

QString StudyDataController::makeCurrentTimeStampString() {
    const QDateTime now = TimeController::makeCurrentDate().toLocalTime();
    // 14:07 on 5 March 2024 gives "2024-3-5 14:7". Without padding, text order is not time order:
    // "2024-10-1" sorts before "2024-3-5".
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(now.date().year())
        .arg(now.date().month())
        .arg(now.date().day())
        .arg(now.time().hour())
        .arg(now.time().minute());
}

} // namespace lumi
