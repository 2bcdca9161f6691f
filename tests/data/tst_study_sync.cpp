// SPDX-License-Identifier: GPL-3.0-or-later
// Synchronisation over HTTP with real store files: against the stand-in server (round trips
// between two profiles, batching, edits made while a request is in flight, a second start, a
// failed cover-write save, a server killed mid-sync) and against a small scripted server for
// the reply classes the stand-in never sends (refused uploads, broken downloads, time-outs).
#include "app/LoginVCor.h"
#include "app/StudyDataPresenter.h"
#include "data/StudyDataController.h"
#include "data/StudyUploadRules.h"
#include "data/modern/CoreDataManager.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/RecordingNotices.h"
#include "support/StandInServer.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/MyFileManager.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWidget>
#include <QtTest>
#include <httplib.h>
#include <mutex>
#include <sqlite3.h>
#include <thread>

using namespace lumi;

namespace {

void addList(const QString& name, const QString& id) {
    List* l = test::insertList(name, id);
    l->setCreated_at(QStringLiteral("2026-3-5 9:0"));
    l->setIs_fresh(true);
}

void addWord(const QString& word, const QString& list, const QString& key = QString()) {
    auto* w = static_cast<Word*>(test::storeContext().insertNewObject("Word"));
    w->setWord_string(word);
    w->setWord_key(key.isEmpty() ? word + QStringLiteral(" 的意思") : key);
    w->setParent_list_unico_id(list);
    w->setPreferred_language(QStringLiteral("it"));
    w->setBeing(QStringLiteral("NewAdd"));
    w->setIs_fresh(true);
}

void addNote(const QString& word, const std::optional<QString>& content) {
    auto* a = static_cast<Appunto*>(test::storeContext().insertNewObject("Appunto"));
    a->setParent_word(word);
    a->setContent(content);
    a->setIs_fresh(true);
}

// Every list, word and note of the store as compact JSON, sorted: two stores are equal when
// these are.
QStringList storeRecords() {
    QStringList out;
    auto add = [&out](const char* kind, const auto& objects) {
        for (const auto* o : objects)
            out << QLatin1String(kind) +
                       QString::fromUtf8(QJsonDocument(o->toDict()).toJson(QJsonDocument::Compact));
    };
    CoreDataManager& store = CoreDataManager::shared();
    add("L", store.fetchAllLists());
    add("W", store.fetchAllWords());
    add("A", store.fetchAllAppuntis());
    out.sort();
    return out;
}

// The live content of the store, for comparing two machines: lists by name, words with their
// meaning and mark, notes with their text.
QStringList content() {
    QStringList out;
    CoreDataManager& store = CoreDataManager::shared();
    for (const List* l : store.fetchAllLists())
        if (l->being() == QLatin1String("NewAdd")) out << "L:" + l->list_name().value_or(QString());
    for (const Word* w : store.fetchAllWords())
        if (w->being() == QLatin1String("NewAdd"))
            out << QStringLiteral("W:%1|%2|%3|%4")
                       .arg(w->parent_list_unico_id().value_or(QString()),
                            w->word_string().value_or(QString()), w->word_key().value_or(QString()))
                       .arg(w->memo());
    for (const Appunto* a : store.fetchAllAppuntis())
        out << "A:" + a->parent_word().value_or(QString()) + "|" + a->content().value_or(QString());
    out.sort();
    return out;
}

// Ends every session of the server, as their expiry would (the server reads them from its file).
bool deleteServerSessions(const test::StandInServer& server) {
    sqlite3* db = nullptr;
    const QByteArray path = (server.dataDir() + "/study.sqlite").toUtf8();
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK) return false;
    sqlite3_busy_timeout(db, 5000);
    const bool ok = sqlite3_exec(db, "DELETE FROM sessions", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

int freshCount() {
    return int(test::studyModel().countUnsyncedRecords());
}

QStringList backupFolders() {
    return QDir(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile())
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

QJsonObject bodyObject(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// A fresh store of the logged-in Carla with one list of one word, saved, and "prima" on the
// pasteboard: what a refused upload or a broken download must leave as it is.
void startWithOneLocalWord() {
    test::resetStudyData();
    Settings::saveUserInfoWithUserEmail(QStringLiteral("carla@x.it"), std::nullopt, QStringLiteral("Carla"));
    addList("Locale", "LL");
    addWord("sole", "LL");
    test::saveAndRefetch();
    SupportTools::setPasteboardStringWithContent(QStringLiteral("prima"));
}

// A scripted server for replies the stand-in never gives; it records the download request.
class ScriptedServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        int delayMs = 0;
    };
    ScriptedServer() {
        mServer.Post("/studydata/v2/upload",
                     [this](const httplib::Request&, httplib::Response& res) { answer(upload(), res); });
        mServer.Post("/studydata/v2/download", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard l(mLock);
                mDownloadBody = req.body;
                mDownloadType = req.get_header_value("Content-Type");
                mDownloadEmailParameter = req.get_param_value("user_email");
            }
            answer(download(), res);
        });
        // One request a connection, so that stopping never waits for an idle keep-alive.
        mServer.set_keep_alive_max_count(1);
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ScriptedServer() {
        mServer.stop();
        mThread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(mPort); }
    void setUpload(Reply r) {
        std::lock_guard l(mLock);
        mUpload = std::move(r);
    }
    void setDownload(Reply r) {
        std::lock_guard l(mLock);
        mDownload = std::move(r);
    }
    std::string downloadBody() {
        std::lock_guard l(mLock);
        return mDownloadBody;
    }
    std::string downloadType() {
        std::lock_guard l(mLock);
        return mDownloadType;
    }
    std::string downloadEmailParameter() {
        std::lock_guard l(mLock);
        return mDownloadEmailParameter;
    }

private:
    Reply upload() {
        std::lock_guard l(mLock);
        return mUpload;
    }
    Reply download() {
        std::lock_guard l(mLock);
        return mDownload;
    }
    static void answer(const Reply& r, httplib::Response& res) {
        if (r.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
        res.status = r.status;
        res.set_content(r.body, "application/json; charset=utf-8");
    }

    httplib::Server mServer;
    std::thread mThread;
    int mPort = 0;
    std::mutex mLock;
    Reply mUpload{200, R"({"result":"上传成功"})", 0};
    Reply mDownload;
    std::string mDownloadBody, mDownloadType, mDownloadEmailParameter;
};

const char* kTwoRecords =
    R"({"lists":[{"unico_id":"S1","list_name":"Server","being":"NewAdd","preferred_language":"it","is_fresh":false}],)"
    R"("words":[{"parent_list_unico_id":"S1","word_string":"mare","word_key":"海","memo":1,"is_fresh":false}],"appuntis":[]})";

} // namespace

class TestStudySync : public QObject {
    Q_OBJECT
    test::StandInServer mServer;
    std::shared_ptr<test::RecordingNotices> mNotices;
    QWidget mMainView;
    QList<Alert::Spec> mAlerts;
    QStringList mToasts;
    QList<QPair<QString, QByteArray>> mRequests;
    std::function<void(const QString&)> mBeforeSend;
    QString mProfileA, mProfileB;
    QStringList mStoreAtSend; // the store as each request left (after its collection)
    int mAccounts = 0;

    // A new account on the stand-in server, logged in.
    void freshAccount() {
        const QString email = QStringLiteral("utente%1@x.it").arg(++mAccounts);
        QVERIFY(mServer.addUser(email, QStringLiteral("Utente"), QStringLiteral("parola-segreta")));
        QVERIFY(login(email, QStringLiteral("parola-segreta")));
    }

    void useServer(const QString& base) {
        qputenv("LUMIVOCARE_SERVER", base.toUtf8());
        ServerInfo::resetForTests();
    }

    // Points HOME, the XDG folders, the preferences and the cookie jar at the profile's folder
    // and opens its store.
    void useProfile(const QString& home) {
        test::restartStudyData();
        platform::HttpClient::resetSharedForTests();
        for (const char* sub : {"config", "data", "Documents"})
            QDir(home).mkpath(QLatin1String(sub));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
        platform::UserDefaults::resetStandardForTests(home + "/defaults.json");
        Settings::resetForTests();
        Settings::getUserInfo();
    }

    bool login(const QString& email, const QString& password) {
        QNetworkRequest request(QUrl(ServerInfo::serverBaseAddress() + "/api/login?language=it&device=osx"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QByteArray body =
            QJsonDocument(QJsonObject{{"user_email", email}, {"password", password}}).toJson();
        int status = -1;
        platform::HttpClient::shared().send(
            request, "POST", body, [&status](const platform::HttpClient::Reply& r) { status = r.status; });
        if (!QTest::qWaitFor([&status] { return status != -1; }, 10000) || status != 200) return false;
        Settings::saveUserInfoWithUserEmail(email, password, QStringLiteral("Anna"));
        return true;
    }

    bool sync() {
        test::studyModel().uploadDataWithShouldDownload(true);
        return QTest::qWaitFor([] { return !StudyDataController::isSynchronising(); }, 30000);
    }

    QStringList alertTexts() const {
        QStringList out;
        for (const auto& a : mAlerts)
            out << a.messageText + "|" + a.informativeText;
        return out;
    }
    QStringList paths() const {
        QStringList out;
        for (const auto& r : mRequests)
            out << r.first;
        return out;
    }

private slots:
    void initTestCase() {
        StudyDataPresenter::install();
        QVERIFY2(mServer.start(), qPrintable(mServer.errorText()));
        QVERIFY(mServer.addUser("a+b@x.it", "Anna", "parola-segreta"));
        QVERIFY(mServer.addUser("carla@x.it", "Carla", "segreto-due"));
        platform::SecretStore::setSharedForTests(std::make_shared<platform::MemorySecretStore>());
        mNotices = std::make_shared<test::RecordingNotices>();
        platform::NotificationCenter::setSharedForTests(mNotices);
        StudyDataPresenter::setSyncContextForTests([this] { return &mMainView; });
        StudyDataPresenter::setToastSinkForTests([this](const QString& t) { mToasts << t; });
        StudyDataController::setSyncRequestObserverForTests(
            [this](const QString& path, const QByteArray& body) {
                mRequests.append({path, body});
                mStoreAtSend = storeRecords();
                if (mBeforeSend) mBeforeSend(path);
            });
        Alert::setPresenterForTests([this](Alert::Spec& spec) {
            mAlerts << spec;
            // The login prompt is declined: no login window in these tests.
            return spec.messageText == QStringLiteral("您还没有登录哦") ? Alert::kSecondButton
                                                                        : Alert::kFirstButton;
        });
        mProfileA = test::testHome().root() + "/profile-a";
        mProfileB = test::testHome().root() + "/profile-b";
    }

    void cleanupTestCase() {
        StudyDataPresenter::setSyncContextForTests({});
        StudyDataPresenter::setToastSinkForTests({});
        StudyDataController::setSyncRequestObserverForTests({});
        Alert::setPresenterForTests({});
        platform::NotificationCenter::setSharedForTests(nullptr);
        // Closes the kept-alive connections, so that the server stops at once.
        platform::HttpClient::resetSharedForTests();
        mServer.stop();
    }

    void init() {
        mAlerts.clear();
        mToasts.clear();
        mRequests.clear();
        QDir(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile()).removeRecursively();
        mNotices->delivered.clear();
        mBeforeSend = {};
        mStoreAtSend.clear();
        Settings::defaults().remove(Settings::kAutoUploadedDate);
        StudyDataController::setSyncTimeoutForTests(0);
        StudyDataController::setSyncReplyLimitForTests(0);
        StudyDataController::setSessionRenewer({});
        StudyDataController::setServerBodyLimit(0);
        LoginVCor::syncWaitsForLogin() = false;
        useServer(mServer.baseUrl());
    }

    void cleanup() {
        if (CoreDataManager::shared().managedObjectContext().isOpen())
            test::storeContext().setSaveFailureForTests(std::nullopt);
    }

    // One user on two machines: each sync uploads what changed and leaves both stores equal to
    // the server's copy; the e-mail with a "+" reaches the server as it is; a second sync right
    // after the first sends no upload; the history stays.
    void roundTripBetweenTwoProfiles() {
        useProfile(mProfileA);
        test::resetStudyData();
        QVERIFY(login("a+b@x.it", "parola-segreta"));
        addList("Viaggio", "LA");
        addWord("treno", "LA", "火车");
        addWord("biglietto", "LA", "票");
        addNote("treno", QStringLiteral("il treno parte alle otto"));
        test::saveAndRefetch();
        CoreDataManager::shared().insertHistoryWithHistoryParoleString("treno", "火车");

        QVERIFY(sync());
        QCOMPARE(paths(), (QStringList{"/studydata/v2/upload", "/studydata/v2/download"}));
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(mAlerts.first().style, Alert::Style::Informational);
        QCOMPARE(mNotices->delivered, (QStringList{"开始上传学习数据|这可能需要一些时间", "|开始下载学习数据",
                                                   "|正在备份学习数据"}));
        QVERIFY(Settings::getTodayHasAutoUploaded());
        QCOMPARE(freshCount(), 0);
        QCOMPARE(CoreDataManager::shared().fetchAllHistorys().size(), 1);
        for (const Word* w : CoreDataManager::shared().fetchAllWords())
            QCOMPARE(w->parent_user_email(), QString("a+b@x.it"));
        const QStringList afterFirst = storeRecords();
        QCOMPARE(afterFirst.size(), 4);

        mRequests.clear();
        QVERIFY(sync());
        QCOMPARE(paths(), QStringList{"/studydata/v2/download"});
        QCOMPARE(storeRecords(), afterFirst);

        // The second machine adds a word of its own, then sees everything.
        useProfile(mProfileB);
        test::resetStudyData();
        QVERIFY(login("a+b@x.it", "parola-segreta"));
        addList("Cucina", "LB");
        addWord("forno", "LB", "烤箱");
        test::saveAndRefetch();
        QVERIFY(sync());
        QCOMPARE(storeRecords().size(), 6);
        const QStringList onB = storeRecords();

        useProfile(mProfileA);
        QCOMPARE(Settings::mUserEmail(), std::optional<QString>("a+b@x.it"));
        QVERIFY(sync());
        QCOMPARE(storeRecords(), onB);
        QCOMPARE(CoreDataManager::shared().fetchAllHistorys().size(), 1);
        // Each cover-write that replaced something came after a backup of its own; the second
        // sync, whose download equalled the store, replaced nothing and needed none.
        QCOMPARE(backupFolders().size(), 2);
        useProfile(test::testHome().root());
    }

    // A download that holds exactly what the store holds replaces nothing: no backup folder, no
    // write, no change announced, and the sync still ends in "同步成功". One that differs in a
    // single value is backed up before the replace.
    void downloadEqualToTheStore() {
        test::resetStudyData();
        freshAccount();
        addList("Casa", "LC");
        addWord("porta", "LC", "门");
        addWord("finestra", "LC", "窗户");
        addNote("porta", QStringLiteral("la porta è aperta"));
        test::saveAndRefetch();
        QVERIFY(sync());
        QCOMPARE(backupFolders().size(), 1);
        const QStringList synced = storeRecords();
        QCOMPARE(synced.size(), 4);

        mAlerts.clear();
        mRequests.clear();
        mNotices->delivered.clear();
        const quint64 changes = test::storeContext().changeCount();
        QSignalSpy changed(&StudyDataController::signalSource(), &StudyDataController::studyDataChanged);
        QVERIFY(sync());
        QCOMPARE(paths(), QStringList{"/studydata/v2/download"});
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(backupFolders().size(), 1);
        QVERIFY(mNotices->delivered.contains("|开始下载学习数据"));
        QVERIFY(!mNotices->delivered.contains("|正在备份学习数据"));
        QCOMPARE(test::storeContext().changeCount(), changes);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(storeRecords(), synced);

        // The server's copy gets another meaning (uploaded from here), then the local meaning
        // goes back without being marked for upload: the download differs in that one value.
        auto setMeaning = [](const QString& meaning, bool fresh) {
            for (Word* w : test::studyModel().allWords)
                if (w->word_string() == QStringLiteral("porta")) {
                    w->setWord_key(meaning);
                    w->setIs_fresh(fresh);
                }
            test::saveAndRefetch();
        };
        setMeaning(QStringLiteral("大门"), true);
        QVERIFY(sync());
        QCOMPARE(backupFolders().size(), 2);
        setMeaning(QStringLiteral("门"), false);
        const QStringList foldersBefore = backupFolders();
        mAlerts.clear();
        mRequests.clear();
        QVERIFY(sync());
        QCOMPARE(paths(), QStringList{"/studydata/v2/download"});
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(backupFolders().size(), 3);
        // The new backup holds the meaning the replace overwrote.
        QString newest;
        for (const QString& f : backupFolders())
            if (!foldersBefore.contains(f)) newest = f;
        QFile source(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile() + "/" + newest +
                     "/source.txt");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(source.readAll().contains("\"word_key\":\"门\""));
        QVERIFY(content().contains("W:LC|porta|大门|0"));
    }

    // One request carries at most 2001 words; with more, the first requests carry words only and
    // the lists and notes go last; the words of an accepted request are no longer fresh.
    void batching_data() {
        QTest::addColumn<int>("words");
        QTest::addColumn<QList<int>>("wordsPerRequest");
        QTest::newRow("2001") << 2001 << QList<int>{2001};
        QTest::newRow("2002") << 2002 << QList<int>{2001, 1};
    }
    void batching() {
        QFETCH(int, words);
        QFETCH(QList<int>, wordsPerRequest);
        test::resetStudyData();
        freshAccount();
        addList(QStringLiteral("Grande %1").arg(words), QStringLiteral("BIG%1").arg(words));
        for (int i = 0; i < words; ++i)
            addWord(QStringLiteral("parola%1").arg(i, 5, 10, QChar('0')), QStringLiteral("BIG%1").arg(words));
        addNote("parola00000", QStringLiteral("nota"));
        test::saveAndRefetch();
        QList<int> freshAtSend;
        mBeforeSend = [&](const QString& path) {
            if (path.endsWith("upload")) freshAtSend << freshCount();
        };

        QVERIFY(sync());
        QList<QJsonObject> uploads;
        for (const auto& r : mRequests)
            if (r.first.endsWith("upload")) uploads << bodyObject(r.second);
        QCOMPARE(uploads.size(), wordsPerRequest.size());
        for (qsizetype i = 0; i < uploads.size(); ++i) {
            const bool last = i == uploads.size() - 1;
            QCOMPARE(uploads[i].value("words").toArray().size(), wordsPerRequest[i]);
            QCOMPARE(uploads[i].value("lists").toArray().size(), last ? 1 : 0);
            QCOMPARE(uploads[i].value("appuntis").toArray().size(), last ? 1 : 0);
        }
        // Before the second request the 2001 accepted words were marked.
        if (wordsPerRequest.size() == 2) QCOMPARE(freshAtSend, (QList<int>{words + 2, 3}));
        QCOMPARE(mRequests.last().first, QString("/studydata/v2/download"));
        QCOMPARE(alertTexts().last(), QString("|同步成功"));
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), words);
    }

    // Two fresh notes with the same word and text are sent once (a missing text equals a
    // missing text).
    void noteDeduplication() {
        test::resetStudyData();
        freshAccount();
        addList("Note", "LN");
        addWord("casa", "LN");
        addNote("casa", QStringLiteral("grande"));
        addNote("casa", QStringLiteral("grande"));
        addNote("casa", QStringLiteral("piccola"));
        addNote("casa", std::nullopt);
        addNote("casa", std::nullopt);
        test::saveAndRefetch();
        QVERIFY(sync());
        const QJsonArray notes = bodyObject(mRequests.first().second).value("appuntis").toArray();
        QCOMPARE(notes.size(), 3);
    }

    // A word added while the download is in flight is uploaded before the store is replaced.
    void wordAddedDuringTheSyncSurvives() {
        test::resetStudyData();
        freshAccount();
        addList("Corsa", "LC");
        addWord("prima", "LC");
        test::saveAndRefetch();
        bool added = false;
        mBeforeSend = [&](const QString& path) {
            if (added || !path.endsWith("download")) return;
            added = true;
            QJsonObject w = CoreDataManager::shared().makeSafeWordDictionaryWithParentListUnicoID(
                "LC", "dopo", "后来", 1);
            QVERIFY(test::studyModel().insertWordWithSafeDictWithOneWord(w, false));
        };
        QVERIFY(sync());
        QCOMPARE(paths(), (QStringList{"/studydata/v2/upload", "/studydata/v2/download",
                                       "/studydata/v2/upload", "/studydata/v2/download"}));
        QStringList words;
        for (const Word* w : CoreDataManager::shared().fetchAllWords())
            words << *w->word_string();
        QVERIFY2(words.contains("dopo"), qPrintable(words.join(",")));
        QCOMPARE(freshCount(), 0);
    }

    // A download started on its own still uploads the fresh records before it replaces them.
    void downloadOnItsOwnUploadsFirst() {
        test::resetStudyData();
        freshAccount();
        addList("Diretto", "LX");
        addWord("subito", "LX");
        test::saveAndRefetch();
        QVERIFY(sync());
        addWord("dopo", "LX");
        test::saveAndRefetch();
        mRequests.clear();
        mAlerts.clear();
        test::studyModel().downloadNewDataThenCoverWriteWithIsForceAskDownloadOldData(false);
        QVERIFY(QTest::qWaitFor([] { return !StudyDataController::isSynchronising(); }, 30000));
        QCOMPARE(paths(),
                 (QStringList{"/studydata/v2/download", "/studydata/v2/upload", "/studydata/v2/download"}));
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 2);
        QCOMPARE(freshCount(), 0);
    }

    // A logout while the download is in flight: its reply never fills the logged-out store.
    void logoutDuringTheSync() {
        test::resetStudyData();
        freshAccount();
        addList("Segreto", "LZ");
        addWord("chiave", "LZ");
        test::saveAndRefetch();
        mBeforeSend = [](const QString& path) {
            if (!path.endsWith("download")) return;
            Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
            QVERIFY(CoreDataManager::shared().clearAllCoreData());
        };
        QVERIFY(sync());
        QVERIFY(mAlerts.isEmpty());
        QVERIFY(storeRecords().isEmpty());
    }

    // One sequence at a time: a second start only shows a notice.
    void secondStartIsRefused() {
        test::resetStudyData();
        freshAccount();
        addList("Due volte", "LD");
        addWord("uno", "LD");
        test::saveAndRefetch();
        test::studyModel().uploadDataWithShouldDownload(true);
        QVERIFY(StudyDataController::isSynchronising());
        test::studyModel().uploadDataWithShouldDownload(true);
        QCOMPARE(mToasts, QStringList{"正在同步学习数据, 请等这次同步结束"});
        QVERIFY(QTest::qWaitFor([] { return !StudyDataController::isSynchronising(); }, 30000));
        QCOMPARE(paths(), (QStringList{"/studydata/v2/upload", "/studydata/v2/download"}));
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
    }

    // A save that fails in the cover-write leaves the store exactly as before the sync.
    void failedCoverWriteSaveTakesEverythingBack() {
        test::resetStudyData();
        freshAccount();
        addList("Fragile", "LF");
        addWord("vetro", "LF");
        addNote("vetro", QStringLiteral("attenzione"));
        test::saveAndRefetch();
        mBeforeSend = [](const QString& path) {
            if (path.endsWith("download"))
                test::storeContext().setSaveFailureForTests(QStringLiteral("disk I/O error"));
        };
        QVERIFY(sync());
        QCOMPARE(mAlerts.last().messageText, QString("同步失败"));
        const QStringList before = mStoreAtSend;
        QCOMPARE(before.size(), 3);
        QCOMPARE(storeRecords(), before);
        test::storeContext().setSaveFailureForTests(std::nullopt);
        test::restartStudyData();
        QCOMPARE(storeRecords(), before);
        QCOMPARE(test::studyModel().allWords.size(), 1);
        // The backup written before stays.
        QCOMPARE(backupFolders().size(), 1);
    }

    // A server that dies in the middle of a sync costs nothing: the records stay, still fresh,
    // and the next sync sends them.
    void serverKilledMidSync() {
        test::StandInServer own;
        QVERIFY2(own.start(), qPrintable(own.errorText()));
        QVERIFY(own.addUser("dario@x.it", "Dario", "segreto-tre"));
        useServer(own.baseUrl());
        test::resetStudyData();
        QVERIFY(login("dario@x.it", "segreto-tre"));
        addList("Tempesta", "LK");
        addWord("vento", "LK");
        addWord("pioggia", "LK");
        test::saveAndRefetch();
        mBeforeSend = [&own](const QString& path) {
            if (path.endsWith("download")) own.kill();
        };
        QVERIFY(sync());
        QCOMPARE(mAlerts.last().messageText, QString("请求失败"));
        QVERIFY(mAlerts.last().informativeText.startsWith("\nOptional("));
        QCOMPARE(storeRecords(), mStoreAtSend);
        QCOMPARE(freshCount(), 3);
        QVERIFY(backupFolders().isEmpty());

        mBeforeSend = {};
        QVERIFY(own.restart());
        useServer(own.baseUrl());
        mAlerts.clear();
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 2);
        platform::HttpClient::resetSharedForTests();
    }

    // With nobody logged in the login prompt comes and nothing is sent.
    void notLoggedIn() {
        test::resetStudyData();
        Settings::saveUserInfoWithUserEmail(std::nullopt, std::nullopt, std::nullopt);
        addList("Solo", "LS");
        test::saveAndRefetch();
        QVERIFY(sync());
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, QString("您还没有登录哦"));
        QVERIFY(mAlerts.first().informativeText.contains("无法同步学习数据到云端"));
        QVERIFY(mRequests.isEmpty());
    }

    // ---- replies the stand-in never gives ----

    void uploadReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("pasteboard");
        QTest::newRow("success among other words") << 200 << R"({"result":"全部上传成功了"})"
                                                   << "|同步成功"
                                                   << "";
        QTest::newRow("refused") << 200 << R"({"result":"配额已满"})"
                                 << "上传失败|\n无法解析数据\n已尝试将错误信息复制到剪切板\n"
                                 << "配额已满";
        QTest::newRow("no result") << 200 << R"({"ok":true})"
                                   << "上传失败|\n遇到一些未知错误\n已尝试将错误信息复制到剪切板\n"
                                   << R"({"ok":true})";
        QTest::newRow("number result") << 200 << R"({"result":5})"
                                       << "上传失败|\n遇到一些未知错误\n已尝试将错误信息复制到剪切板\n"
                                       << R"({"result":5})";
        QTest::newRow("not JSON") << 200 << "<html>proxy</html>"
                                  << "上传失败|\n遇到一些未知错误\n已尝试将错误信息复制到剪切板\n"
                                  << "<html>proxy</html>";
        QTest::newRow("401")
            << 401 << R"({"result":"上传失败：未登录"})"
            << "上传失败|\n错误信息 HTTP 401: 上传失败：未登录\n更多错误信息已尝试复制到剪切板\n"
            << R"({"result":"上传失败：未登录"})";
        QTest::newRow("500 saying success")
            << 500 << R"({"result":"上传成功"})"
            << "上传失败|\n错误信息 HTTP 500: 上传成功\n更多错误信息已尝试复制到剪切板\n"
            << R"({"result":"上传成功"})";
    }
    void uploadReplies() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, alert);
        QFETCH(QString, pasteboard);
        ScriptedServer scripted;
        scripted.setUpload({status, body.toStdString(), 0});
        scripted.setDownload({200, kTwoRecords, 0});
        useServer(scripted.base());
        startWithOneLocalWord();

        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{alert});
        if (alert == "|同步成功") {
            QCOMPARE(paths().last(), QString("/studydata/v2/download"));
            return;
        }
        QCOMPARE(paths(), QStringList{"/studydata/v2/upload"});
        QCOMPARE(platform::Pasteboard::string(), pasteboard);
        QCOMPARE(storeRecords(), mStoreAtSend);
        QCOMPARE(freshCount(), 2);
        QVERIFY(!Settings::getTodayHasAutoUploaded());
    }

    // A download is checked whole before anything is backed up or cleared.
    void downloadReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("onPasteboard");
        const QString word = R"({"parent_list_unico_id":"S1","word_string":"mare"})";
        const QString list = R"({"unico_id":"S1","list_name":"Server"})";
        QTest::newRow("one list only")
            << 200 << QString(R"({"lists":[%1],"words":[],"appuntis":[]})").arg(list)
            << "服务器中没有学习数据" << false;
        QTest::newRow("no appuntis") << 200 << QString(R"({"lists":[%1],"words":[%2]})").arg(list, word)
                                     << "同步失败" << true;
        QTest::newRow("element not an object")
            << 200 << QString(R"({"lists":[%1],"words":[%2,7],"appuntis":[]})").arg(list, word) << "同步失败"
            << true;
        QTest::newRow("identifier not a text")
            << 200 << QString(R"({"lists":[{"unico_id":12}],"words":[%1],"appuntis":[]})").arg(word)
            << "同步失败" << true;
        QTest::newRow("word without its list")
            << 200 << QString(R"({"lists":[%1],"words":[{"word_string":"x"}],"appuntis":[]})").arg(list)
            << "同步失败" << true;
        QTest::newRow("Boolean where a number belongs")
            << 200
            << QString(
                   R"({"lists":[%1],"words":[{"parent_list_unico_id":"S1","word_string":"x","memo":true}],"appuntis":[]})")
                   .arg(list)
            << "同步失败" << true;
        QTest::newRow("text where a Boolean belongs")
            << 200
            << QString(R"({"lists":[{"unico_id":"S1","is_book":"yes"}],"words":[%1],"appuntis":[]})")
                   .arg(word)
            << "同步失败" << true;
        QTest::newRow("not an object") << 200 << "[1,2,3]"
                                       << "同步失败" << true;
        QTest::newRow("empty") << 200 << ""
                               << "同步失败" << false;
        QTest::newRow("server error") << 500 << R"({"result":"下载失败"})"
                                      << "请求失败" << false;
    }
    void downloadReplies() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, title);
        QFETCH(bool, onPasteboard);
        ScriptedServer scripted;
        scripted.setDownload({status, body.toStdString(), 0});
        useServer(scripted.base());
        startWithOneLocalWord();

        QVERIFY(sync());
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, title);
        QCOMPARE(platform::Pasteboard::string(), onPasteboard ? body : QString("prima"));
        QCOMPARE(storeRecords(), mStoreAtSend);
        QVERIFY(backupFolders().isEmpty());
    }

    // The download carries the e-mail form-encoded with the form content type; the query's
    // e-mail is encoded too.
    void downloadBodyIsFormEncoded() {
        ScriptedServer scripted;
        scripted.setDownload({200, kTwoRecords, 0});
        useServer(scripted.base());
        test::resetStudyData();
        Settings::saveUserInfoWithUserEmail(QStringLiteral("a+b@x.it"), std::nullopt, QStringLiteral("Anna"));
        QVERIFY(sync());
        QCOMPARE(QString::fromStdString(scripted.downloadBody()), QString("user_email=a%2Bb%40x.it"));
        QCOMPARE(QString::fromStdString(scripted.downloadType()),
                 QString("application/x-www-form-urlencoded"));
        QCOMPARE(QString::fromStdString(scripted.downloadEmailParameter()), QString("a+b@x.it"));
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 1);
    }

    // What came from the server is not changed since the last upload unless the reply says so:
    // records without "is_fresh" are stored as uploaded, and the next sync sends none of them.
    void downloadedRecordsWithoutFreshAreNotFresh() {
        ScriptedServer scripted;
        scripted.setDownload(
            {200,
             R"({"lists":[{"unico_id":"S1","list_name":"Server","being":"NewAdd","preferred_language":"it"}],)"
             R"("words":[{"parent_list_unico_id":"S1","word_string":"mare","word_key":"海","memo":1},)"
             R"({"parent_list_unico_id":"S1","word_string":"onda","is_fresh":true}],)"
             R"("appuntis":[{"parent_word":"mare","content":"blu"}]})",
             0});
        useServer(scripted.base());
        test::resetStudyData();
        Settings::saveUserInfoWithUserEmail(QStringLiteral("carla@x.it"), std::nullopt,
                                            QStringLiteral("Carla"));
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 2);
        QCOMPARE(freshCount(), 1); // only the word the reply marked
        mRequests.clear();
        QVERIFY(sync());
        QCOMPARE(paths().first(), QString("/studydata/v2/upload"));
        const QJsonObject upload = bodyObject(mRequests.first().second);
        QCOMPARE(upload.value("words").toArray().size(), 1);
        QCOMPARE(upload.value("words").toArray().first().toObject().value("word_string").toString(),
                 QString("onda"));
        QVERIFY(upload.value("lists").toArray().isEmpty());
        QVERIFY(upload.value("appuntis").toArray().isEmpty());
    }

    // The client's view of what the server takes agrees with the server: each record alone is
    // posted to the stand-in server, which accepts it exactly when the client would send it.
    void uploadRulesAgreeWithTheServer_data() {
        QTest::addColumn<QString>("array");
        QTest::addColumn<QString>("record");
        QTest::newRow("word") << "words"
                              << R"({"parent_list_unico_id":"L","word_string":"casa","memo":3})";
        QTest::newRow("word, empty headword") << "words"
                                              << R"({"parent_list_unico_id":"L","word_string":""})";
        QTest::newRow("word, no headword") << "words"
                                           << R"({"parent_list_unico_id":"L","word_key":"房子"})";
        QTest::newRow("word, null headword") << "words"
                                             << R"({"parent_list_unico_id":"L","word_string":null})";
        QTest::newRow("word, blank headword") << "words"
                                              << R"({"parent_list_unico_id":"L","word_string":" "})";
        QTest::newRow("word, no list") << "words"
                                       << R"({"parent_list_unico_id":"","word_string":"casa"})";
        QTest::newRow("word, memo too big")
            << "words"
            << R"({"parent_list_unico_id":"L","word_string":"a","memo":40000})";
        QTest::newRow("word, memo a fraction")
            << "words"
            << R"({"parent_list_unico_id":"L","word_string":"a","memo":1.5})";
        QTest::newRow("word, unknown key") << "words"
                                           << R"({"parent_list_unico_id":"L","word_string":"a","x":1})";
        QTest::newRow("word, fresh a number")
            << "words"
            << R"({"parent_list_unico_id":"L","word_string":"a","is_fresh":1})";
        QTest::newRow("list") << "lists"
                              << R"({"unico_id":"L","list_name":"","order_id":-32768,"is_book":null})";
        QTest::newRow("list, no identifier") << "lists"
                                             << R"({"list_name":"Viaggio"})";
        QTest::newRow("list, name a number") << "lists"
                                             << R"({"unico_id":"L","list_name":7})";
        QTest::newRow("note") << "appuntis"
                              << R"({"parent_word":"casa","content":""})";
        QTest::newRow("note, empty word") << "appuntis"
                                          << R"({"parent_word":"","content":"x"})";
    }
    void uploadRulesAgreeWithTheServer() {
        QFETCH(QString, array);
        QFETCH(QString, record);
        test::resetStudyData();
        freshAccount();
        const QJsonObject r = QJsonDocument::fromJson(record.toUtf8()).object();
        const auto kind = array == "words"   ? StudyUploadRules::Kind::Word
                          : array == "lists" ? StudyUploadRules::Kind::List
                                             : StudyUploadRules::Kind::Appunto;
        QJsonObject body{{"lists", QJsonArray()}, {"words", QJsonArray()}, {"appuntis", QJsonArray()}};
        body.insert(array, QJsonArray{r});
        QNetworkRequest request(QUrl(ServerInfo::serverBaseAddress() + "/studydata/v2/upload"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QString result;
        bool done = false;
        platform::HttpClient::shared().send(
            request, "POST", QJsonDocument(body).toJson(), [&](const platform::HttpClient::Reply& reply) {
                done = true;
                result = QJsonDocument::fromJson(reply.body.value_or("")).object().value("result").toString();
            });
        QVERIFY(QTest::qWaitFor([&done] { return done; }, 10000));
        QCOMPARE(result.contains(QStringLiteral("上传成功")),
                 !StudyUploadRules::refusalOf(kind, r).has_value());
    }

    // A download larger than the sync's limit fails with the sync's own message before it is
    // parsed; nothing is backed up or replaced.
    void tooLargeDownload() {
        ScriptedServer scripted;
        scripted.setDownload({200, std::string(kTwoRecords) + std::string(4096, ' '), 0});
        useServer(scripted.base());
        StudyDataController::setSyncReplyLimitForTests(4096);
        startWithOneLocalWord();
        QVERIFY(sync());
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, QString("请求失败"));
        QVERIFY2(mAlerts.first().informativeText.contains("服务器的回复太大"),
                 qPrintable(alertTexts().join(";")));
        QCOMPARE(storeRecords(), mStoreAtSend);
        QVERIFY(backupFolders().isEmpty());
    }

    // With the server gone the progress notice shows at once; the failure is worded in Chinese
    // and what the alert shows is on the pasteboard, as the alert says.
    void serverStopped() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closed = probe.serverPort();
        probe.close();
        useServer(QStringLiteral("http://127.0.0.1:%1").arg(closed));
        startWithOneLocalWord();
        test::studyModel().uploadDataWithShouldDownload(true);
        QCOMPARE(mNotices->delivered.value(0), QString("开始上传学习数据|这可能需要一些时间"));
        QVERIFY(QTest::qWaitFor([] { return !StudyDataController::isSynchronising(); }, 30000));
        QCOMPARE(alertTexts(),
                 QStringList{
                     "上传失败|\n错误信息 无法连接服务器（连接被拒绝）\n更多错误信息已尝试复制到剪切板\n"});
        QCOMPARE(platform::Pasteboard::string(), QString("错误信息 无法连接服务器（连接被拒绝）"));
        QCOMPARE(storeRecords(), mStoreAtSend);
    }

    // No word or note without its text is stored; one an older version stored is archived when
    // the model loads and stays in the store (and in the backup), out of every sync.
    void recordsWithoutTextAreNeverStoredAndRepairedAtLoad() {
        test::resetStudyData();
        test::studyModel();
        CoreDataManager& store = CoreDataManager::shared();
        QVERIFY(!test::studyModel().insertWordWithSafeDictWithOneWord(
            store.makeSafeWordDictionaryWithParentListUnicoID("L1", " ", "空", 0), false));
        QVERIFY(!store.modifyOrInsertAppuntoContentByParentWordString("", "nota"));
        QVERIFY(store.fetchAllWords().isEmpty());
        QVERIFY(store.fetchAllAppuntis().isEmpty());

        addList("Vecchio", "LV");
        addWord("", "LV", "没有词");
        addWord("casa", "LV");
        QVERIFY(!test::storeContext().save());
        test::restartStudyData();
        test::studyModel();
        QCOMPARE(content(), (QStringList{"L:Vecchio", "W:LV|casa|casa 的意思|0"}));
        QCOMPARE(freshCount(), 2); // the list and casa; the word without text is out of the sync
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        QFile source(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile() + "/" +
                     backupFolders().first() + "/source.txt");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(source.readAll().contains("没有词"));
    }

    // Records the server would refuse (a word without its headword, a note without its word)
    // are left out and named once; the rest syncs, and the next sync is not blocked. Two
    // machines of one account end with the union of their lists, words, marks and notes.
    void refusedRecordsDoNotBlockTheSync() {
        useProfile(mProfileA);
        test::resetStudyData();
        freshAccount();
        const QString email = Settings::getUserEmailString();
        test::studyModel(); // loaded: what follows comes as a record made at run time would
        addList("Casa", "LC");
        addWord("porta", "LC", "门");
        addWord("", "LC", "窗户");
        addNote("porta", QStringLiteral("di legno"));
        addNote("", QStringLiteral("senza parola"));
        test::saveAndRefetch();
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(mToasts.size(), 1);
        QVERIFY2(mToasts.first().contains("2条记录") && mToasts.first().contains("窗户") &&
                     mToasts.first().contains("senza parola"),
                 qPrintable(mToasts.first()));
        const QStringList onA = content();
        QCOMPARE(onA, (QStringList{"A:porta|di legno", "L:Casa", "W:LC|porta|门|0"}));

        mAlerts.clear();
        mToasts.clear();
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QVERIFY(mToasts.isEmpty());

        // The second machine adds its own and both sync both ways.
        useProfile(mProfileB);
        test::resetStudyData();
        QVERIFY(login(email, "parola-segreta"));
        addList("Cucina", "LK");
        addWord("pentola", "LK", "锅");
        test::saveAndRefetch();
        QVERIFY(sync());
        useProfile(mProfileA);
        QVERIFY(login(email, "parola-segreta"));
        QVERIFY(sync());
        const QStringList expected{"A:porta|di legno", "L:Casa", "L:Cucina", "W:LC|porta|门|0",
                                   "W:LK|pentola|锅|0"};
        QCOMPARE(content(), expected);
        useProfile(mProfileB);
        QVERIFY(login(email, "parola-segreta"));
        QVERIFY(sync());
        QCOMPARE(content(), expected);
    }

    // Requests fit the server's body limit: cut by size, and cut anew below the limit a refusing
    // server states; a word larger than any request is named and left out. The other machine
    // gets every word.
    void requestsFitTheServersLimit() {
        test::StandInServer small;
        QVERIFY(small.writeSettings(QJsonObject{{"max_body_bytes", 64 * 1024}}));
        QVERIFY2(small.start(), qPrintable(small.errorText()));
        QVERIFY(small.addUser("elena@x.it", "Elena", "segreto-cinque"));
        useServer(small.baseUrl());
        useProfile(mProfileA);
        test::resetStudyData();
        QVERIFY(login("elena@x.it", "segreto-cinque"));
        addList("Lungo", "LL");
        for (int i = 0; i < 300; ++i)
            addWord(QStringLiteral("parola%1").arg(i, 3, 10, QChar('0')), "LL", QString(1000, QChar('x')));
        addWord("enorme", "LL", QString(100 * 1024, QChar('y')));
        test::saveAndRefetch();
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QVERIFY2(mToasts.size() == 1 && mToasts.first().contains("太大") &&
                     mToasts.first().contains("enorme"),
                 qPrintable(mToasts.join(";")));
        int uploads = 0;
        for (const auto& r : mRequests)
            if (r.first.endsWith("upload")) {
                ++uploads;
                QVERIFY(r.second.size() <= 64 * 1024 || uploads == 1); // only the first was too large
            }
        QVERIFY(uploads >= 6);
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 300);

        // The stated limit is kept: the next upload is cut below it from its first request.
        for (Word* w : CoreDataManager::shared().fetchAllWords())
            w->setIs_fresh(true);
        test::saveAndRefetch();
        mRequests.clear();
        QVERIFY(sync());
        QVERIFY(paths().count("/studydata/v2/upload") >= 5);
        for (const auto& r : mRequests)
            QVERIFY(r.second.size() <= 64 * 1024);

        useProfile(mProfileB);
        test::resetStudyData();
        QVERIFY(login("elena@x.it", "segreto-cinque"));
        QVERIFY(sync());
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 300);
        platform::HttpClient::resetSharedForTests();
    }

    // An expired session: the sync logs in again with the stored account and goes on; when that
    // fails, the login is asked for and nothing local is touched.
    void expiredSessionLogsInAgain() {
        StudyDataController::setSessionRenewer(&LoginVCor::renewSessionForSync);
        useProfile(mProfileA);
        test::resetStudyData();
        freshAccount();
        const QString email = Settings::getUserEmailString();
        addList("Sera", "LS");
        addWord("luna", "LS", "月亮");
        test::saveAndRefetch();
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});

        QVERIFY(deleteServerSessions(mServer));
        addWord("stella", "LS", "星星");
        test::saveAndRefetch();
        mAlerts.clear();
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(content(), (QStringList{"L:Sera", "W:LS|luna|月亮|0", "W:LS|stella|星星|0"}));
        QVERIFY(!LoginVCor::syncWaitsForLogin());

        // After a restart the password is only in the keyring: the renewal reads it from there.
        Settings::resetForTests();
        Settings::setMPreferredLanguage("it");
        Settings::getUserInfo();
        QVERIFY(!Settings::mPassWord());
        QVERIFY(deleteServerSessions(mServer));
        addWord("cometa", "LS", "彗星");
        test::saveAndRefetch();
        mAlerts.clear();
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QVERIFY(!LoginVCor::syncWaitsForLogin());

        // The stored password no longer works: the login window is asked for, the sync waits.
        QVERIFY(deleteServerSessions(mServer));
        Settings::saveUserInfoWithUserEmail(email, QStringLiteral("sbagliata"), QStringLiteral("Anna"));
        addWord("sole", "LS", "太阳");
        test::saveAndRefetch();
        const QStringList before = content();
        mAlerts.clear();
        QVERIFY(sync());
        QVERIFY(mAlerts.isEmpty());
        QVERIFY(LoginVCor::syncWaitsForLogin());
        QCOMPARE(content(), before);
        QCOMPARE(freshCount(), 1);

        // After a login the sync goes on.
        QVERIFY(login(email, "parola-segreta"));
        QVERIFY(sync());
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(freshCount(), 0);
        QCOMPARE(content().size(), 5);
    }

    // The backup is written off the main thread while the sync waits: an edit made meanwhile is
    // uploaded before the store is replaced, and nothing is lost.
    void editDuringTheBackupIsKept() {
        useProfile(mProfileA);
        test::resetStudyData();
        freshAccount();
        addList("Mare", "LM");
        addWord("onda", "LM");
        test::saveAndRefetch();
        bool edited = false;
        const auto connection =
            QObject::connect(&StudyDataController::signalSource(), &StudyDataController::syncProgressed,
                             [&edited](const StudyDataNotice& n) {
                                 if (edited || n.title != QStringLiteral("正在备份学习数据")) return;
                                 edited = true;
                                 QVERIFY(test::studyModel().insertWordWithSafeDictWithOneWord(
                                     CoreDataManager::shared().makeSafeWordDictionaryWithParentListUnicoID(
                                         "LM", "sabbia", "沙子", 0),
                                     false));
                             });
        QVERIFY(sync());
        QObject::disconnect(connection);
        QVERIFY(edited);
        QCOMPARE(alertTexts(), QStringList{"|同步成功"});
        QCOMPARE(paths().count("/studydata/v2/upload"), 2);
        // The first backup does not hold the edit; a second one is written before the replace.
        QCOMPARE(backupFolders().size(), 2);
        QCOMPARE(content(), (QStringList{"L:Mare", "W:LM|onda|onda 的意思|0", "W:LM|sabbia|沙子|0"}));
        QCOMPARE(freshCount(), 0);
    }

    // A server that does not answer in time is a failed request; nothing changes.
    void timeOut() {
        ScriptedServer scripted;
        scripted.setDownload({200, kTwoRecords, 600});
        useServer(scripted.base());
        StudyDataController::setSyncTimeoutForTests(100);
        test::resetStudyData();
        Settings::saveUserInfoWithUserEmail(QStringLiteral("carla@x.it"), std::nullopt,
                                            QStringLiteral("Carla"));
        addList("Lento", "LT");
        addWord("piano", "LT");
        test::saveAndRefetch();
        QVERIFY(sync());
        QCOMPARE(mAlerts.size(), 1);
        QCOMPARE(mAlerts.first().messageText, QString("请求失败"));
        QCOMPARE(mAlerts.first().buttons, QStringList{"好吧"});
        QCOMPARE(storeRecords(), mStoreAtSend);
    }
};

LUMI_TEST_MAIN(TestStudySync)
#include "tst_study_sync.moc"
