// SPDX-License-Identifier: GPL-3.0-or-later
// Word-list backups on a real store and real folders: the text layout of a list, "source.txt",
// hostile list names, two backups in one minute, a backup folder that cannot be written, and
// the clearing that follows a backup.
#include "app/StudyDataPresenter.h"
#include "data/StudyDataController.h"
#include "data/modern/CoreDataManager.h"
#include "support/StudyStoreFixture.h"
#include "support/TestHome.h"
#include "tools/Alert.h"
#include "tools/MyFileManager.h"
#include "tools/TimeController.h"

#include <QJsonDocument>
#include <QtTest>
#include <unistd.h>

using namespace lumi;

namespace {

void addList(const QString& name, const QString& id, const QString& being = QStringLiteral("NewAdd")) {
    test::insertList(name, id, being)->setCreated_at(QStringLiteral("2026-3-1 8:5"));
}

void addWord(const QString& word, const QString& key, const QString& list,
             const QString& being = QStringLiteral("NewAdd")) {
    auto* w = static_cast<Word*>(test::storeContext().insertNewObject("Word"));
    w->setWord_string(word);
    w->setWord_key(key);
    w->setParent_list_unico_id(list);
    w->setBeing(being);
}

void addNote(const QString& word, const QString& content) {
    auto* a = static_cast<Appunto*>(test::storeContext().insertNewObject("Appunto"));
    a->setParent_word(word);
    a->setContent(content);
}

QString root() {
    return QDir::cleanPath(MyFileManager::appStudyDataBackupFolderUrl().toLocalFile());
}

QStringList folders() {
    QStringList f = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return f;
}

QString read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing %1>").arg(path);
    return QString::fromUtf8(f.readAll());
}

const QString kHeader = QStringLiteral("   2026-3-1 8:5\n----------------------------\n");

} // namespace

class TestStudyBackup : public QObject {
    Q_OBJECT
    QStringList mToasts;

private slots:
    void init() {
        StudyDataPresenter::install();
        test::resetStudyData();
        QDir(root()).removeRecursively();
        TimeController::setNowForTests(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3)));
        mToasts.clear();
        StudyDataPresenter::setToastSinkForTests([this](const QString& t) { mToasts << t; });
    }
    void cleanup() {
        StudyDataPresenter::setToastSinkForTests({});
        TimeController::setNowForTests(QDateTime());
        QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(root());
    }

    // "source.txt" holds each record exactly as its attribute dictionary, whatever its texts hold.
    void sourceHoldsEveryRecordAsItIs() {
        addList("Segni \"strani\"", "L1");
        addWord("a\\b\n\tc\u0001", "😀 你好 \"x\"", "L1");
        addWord("caffè", QString(), "L1");
        addNote("caffè", "riga uno\r\nriga due");
        test::saveAndRefetch();
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        QJsonParseError error{};
        const QJsonObject source =
            QJsonDocument::fromJson(read(root() + "/2026-3-5 9:7/source.txt").toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        auto dicts = [](const auto& records) {
            QJsonArray out;
            for (const auto* r : records)
                out.append(r->toDict());
            return out;
        };
        QCOMPARE(source.value("lists").toArray(), dicts(test::studyModel().allLists));
        QCOMPARE(source.value("words").toArray(), dicts(test::studyModel().allWords));
        QCOMPARE(source.value("appuntis").toArray(), dicts(test::studyModel().allAppuntis));
    }

    // The text of a list: its header, then each word, its meaning and its notes, or the empty
    // list's line; archived words and lists are in the backup; "source.txt" holds every record
    // and no history.
    void layout() {
        addList("Vuoto", "L1");
        addList("Saluti", "L2");
        addList("Vecchio", "L3", "Archived");
        addWord("ciao", "你好", "L2");
        addWord("addio", "再见", "L3", "Archived");
        addNote("ciao", "hello");
        test::saveAndRefetch();
        CoreDataManager::shared().insertHistoryWithHistoryParoleString("ciao", "你好");

        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        QCOMPARE(folders(), QStringList{"2026-3-5 9:7"});
        const QString dir = root() + "/2026-3-5 9:7/";
        QCOMPARE(read(dir + "Vuoto.txt"), "Vuoto" + kHeader + "这个单词本是空的.\n\n");
        QCOMPARE(read(dir + "Saluti.txt"), "Saluti" + kHeader + "\nciao\n你好\nhello\n\n");
        QCOMPARE(read(dir + "Vecchio.txt"), "Vecchio" + kHeader + "\naddio\n再见\n\n");
        const QJsonObject source = QJsonDocument::fromJson(read(dir + "source.txt").toUtf8()).object();
        QCOMPARE(source.keys(), (QStringList{"appuntis", "lists", "words"}));
        QCOMPARE(source.value("lists").toArray().size(), 3);
        QCOMPARE(source.value("words").toArray().size(), 2);
        QCOMPARE(source.value("appuntis").toArray().at(0).toObject().value("content").toString(),
                 QString("hello"));
        QVERIFY(!read(dir + "source.txt").contains("historyKey"));
        QVERIFY(mToasts.isEmpty());
        QCOMPARE(CoreDataManager::shared().fetchAllLists().size(), 3); // not cleared
    }

    // A list name becomes one plain file name inside the backup's folder; names that meet get a
    // number, and none takes the place of "source.txt".
    void hostileNames() {
        const QStringList names{"../x",
                                "a/b",
                                "",
                                ".",
                                "..",
                                "source",
                                "Viaggio",
                                "Viaggio",
                                "  spazi  ",
                                "riga\nnuova",
                                ".nascosto",
                                QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
                                QString(300, QChar(0x6587))};
        for (int i = 0; i < names.size(); ++i)
            addList(names[i], QStringLiteral("H%1").arg(i));
        test::saveAndRefetch();
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        const QString dir = root() + "/2026-3-5 9:7";
        QStringList files = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        files.sort();
        // Lists are written in the model's order (by name).
        QStringList expected{"source.txt",
                             "_._x.txt",
                             "a_b.txt",
                             "未命名.txt",
                             "未命名 (2).txt",
                             "未命名 (3).txt",
                             "source (2).txt",
                             "Viaggio.txt",
                             "Viaggio (2).txt",
                             "spazi.txt",
                             "riga_nuova.txt",
                             "_nascosto.txt",
                             QStringLiteral("a\uFFFDb.txt")};
        for (const QString& f : files)
            if (f.startsWith(QChar(0x6587))) expected << f; // the long name, cut
        expected.sort();
        QCOMPARE(files, expected);
        for (const QString& f : files) {
            QVERIFY2(f.toUtf8().size() <= 255, qPrintable(f));
            QVERIFY(QFileInfo(dir + "/" + f).isFile());
        }
        // Nothing left the backup's folder.
        QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"2026-3-5 9:7"});
        QCOMPARE(read(dir + "/source (2).txt"), "source" + kHeader + "这个单词本是空的.\n\n");
    }

    // A long name is cut to a short file name (its text keeps it whole); many lists of one name
    // are numbered in order.
    void longNamesAndManyOfOneName() {
        const QString longName = QString(300, QChar('x'));
        addList(longName, "LONG");
        for (int i = 0; i < 500; ++i)
            addList("Uno", QStringLiteral("U%1").arg(i, 3, 10, QChar('0')));
        test::saveAndRefetch();
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        const QString dir = root() + "/2026-3-5 9:7/";
        QCOMPARE(read(dir + QString(100, QChar('x')) + ".txt"), longName + kHeader + "这个单词本是空的.\n\n");
        const QStringList files = QDir(dir).entryList({"Uno*"}, QDir::Files);
        QCOMPARE(files.size(), 500);
        QVERIFY(files.contains("Uno.txt"));
        for (int n = 2; n <= 500; ++n)
            QVERIFY2(files.contains(QStringLiteral("Uno (%1).txt").arg(n)), qPrintable(QString::number(n)));
    }

    // Two backups in one minute never share files: the second gets the seconds, a third a
    // number; the first backup's files stay as they were.
    void backupsInOneMinute() {
        addList("Uno", "L1");
        addWord("ciao", "你好", "L1");
        test::saveAndRefetch();
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        const QString first = read(root() + "/2026-3-5 9:7/Uno.txt");
        const QString firstSource = read(root() + "/2026-3-5 9:7/source.txt");
        addWord("mare", "海", "L1");
        test::saveAndRefetch();
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(false));
        QCOMPARE(folders(), (QStringList{"2026-3-5 9:7", "2026-3-5 9:7:3", "2026-3-5 9:7:3 (2)"}));
        QCOMPARE(read(root() + "/2026-3-5 9:7/Uno.txt"), first);
        QCOMPARE(read(root() + "/2026-3-5 9:7/source.txt"), firstSource);
        for (const QString& f : folders()) {
            QJsonParseError error{};
            QJsonDocument::fromJson(read(root() + "/" + f + "/source.txt").toUtf8(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
        }
        QCOMPARE(QDir(root() + "/2026-3-5 9:7:3").entryList(QDir::Files).size(), 2);
    }

    // The writer makes new files only, under plain names, from text that encodes exactly.
    void writer() {
        const auto path = StudyDataController::writeBackupText("cartella", "a.txt", "uno");
        QVERIFY(path);
        QCOMPARE(read(*path), QString("uno"));
        QVERIFY(!StudyDataController::writeBackupText("cartella", "a.txt", "due"));
        QCOMPARE(read(*path), QString("uno"));
        QVERIFY(!StudyDataController::writeBackupText("..", "b.txt", "x"));
        QVERIFY(!StudyDataController::writeBackupText("cartella", "../b.txt", "x"));
        QVERIFY(!StudyDataController::writeBackupText("cartella", "c.txt", QString(QChar(0xD800))));
        QVERIFY(!QFileInfo::exists(root() + "/cartella/c.txt"));
    }

    // A backup that cannot be written stops with its toast and clears nothing; a cover-write
    // then replaces nothing.
    void unwritableBackupFolder_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("a file in the folder's place") << false;
        QTest::newRow("read-only folder") << true;
    }
    void unwritableBackupFolder() {
        QFETCH(bool, readOnly);
        if (readOnly && geteuid() == 0) QSKIP("permissions do not bind root");
        addList("Uno", "L1");
        addWord("ciao", "你好", "L1");
        test::saveAndRefetch();
        QDir().mkpath(QFileInfo(root()).absolutePath());
        if (readOnly) {
            QVERIFY(QDir().mkpath(root()));
            QVERIFY(QFile::setPermissions(root(), QFile::ReadOwner | QFile::ExeOwner));
        } else {
            QFile f(root());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(!test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(true));
        QCOMPARE(mToasts, QStringList{"备份保存失败, 同步中止"});
        QCOMPARE(CoreDataManager::shared().fetchAllWords().size(), 1);

        Alert::setPresenterForTests([](Alert::Spec&) { return Alert::kFirstButton; });
        const QJsonArray lists{QJsonObject{{"unico_id", "S1"}, {"list_name", "Server"}}};
        const QJsonArray words{QJsonObject{{"parent_list_unico_id", "S1"}, {"word_string", "mare"}}};
        QVERIFY(!test::studyModel().coverWriteNewDataWithJson_lists(lists, words, {}));
        Alert::setPresenterForTests({});
        test::restartStudyData();
        QCOMPARE(test::studyModel().allWords.size(), 1);
        QCOMPARE(*test::studyModel().allWords.first()->word_string(), QString("ciao"));
    }

    // The backup is of what the store holds, refetched (a word not yet in the model's arrays
    // included), and exactly that is cleared.
    void clearsWhatItBackedUp() {
        addList("Uno", "L1");
        addWord("ciao", "你好", "L1");
        test::saveAndRefetch();
        addWord("nuova", "新", "L1"); // pending, not in allWords yet
        QCOMPARE(test::studyModel().allWords.size(), 1);
        QVERIFY(test::studyModel().tryMoveDataBeforeCoverWriteWithShouldClear(true));
        const QJsonObject source =
            QJsonDocument::fromJson(read(root() + "/2026-3-5 9:7/source.txt").toUtf8()).object();
        QCOMPARE(source.value("words").toArray().size(), 2);
        QVERIFY(read(root() + "/2026-3-5 9:7/Uno.txt").contains("nuova\n新\n"));
        test::restartStudyData();
        QVERIFY(test::studyModel().allLists.isEmpty());
        QVERIFY(test::studyModel().allWords.isEmpty());
    }
};

LUMI_TEST_MAIN(TestStudyBackup)
#include "tst_study_backup.moc"
