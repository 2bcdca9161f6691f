// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestHome.h"
#include "tools/MioColor.h"
#include "tools/MyFileManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace lumi;

// Checks the folder, copy, name and Base64 functions of MyFileManager on real files below the test
// home, and the colours of MioColor. The main at the end installs that home before the application
// exists, so the first test can expect the document path to lie in it. The test functions share
// this one home, and what one leaves behind is still there for the next.
static void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A missing file reads like an empty one, so the callers compare with contents that are not empty.
static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FilesColours : public QObject {
    Q_OBJECT
private slots:
    void foldersLiveInTheTestDocuments() {
        QCOMPARE(MyFileManager::documentPath(), test::testHome().documents());
        const QString mdx = MyFileManager::appMdxFilesFolderUrl().toLocalFile();
        QVERIFY(mdx.startsWith(test::testHome().documents()));
        QVERIFY(mdx.endsWith(QString::fromUtf8("澜图/词典包/")));
        // Asking for the URL must not create the folder; the call below does that.
        QVERIFY(!QDir(mdx).exists());
        QVERIFY(MyFileManager::tryMakeFolderWithUrl(MyFileManager::appMdxFilesFolderUrl()));
        QVERIFY(QDir(mdx).exists());
        QVERIFY(
            MyFileManager::tryMakeFolderWithUrl(MyFileManager::appMdxFilesFolderUrl())); // exists: still true
    }

    void makeFolderBelowAFileFails() {
        // A plain file cannot be the parent of a folder, which makes the creation fail whatever
        // the user's rights.
        const QString file = test::testHome().root() + "/plain";
        writeFile(file, "x");
        // Must be announced before the call that logs it; the test also fails if the warning does
        // not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot create the folder"));
        QVERIFY(!MyFileManager::tryMakeFolderWithUrl(QUrl::fromLocalFile(file + "/below/")));
    }

    void copyOntoAnExistingFileChangesNothing() {
        const QString dir = test::testHome().root();
        writeFile(dir + "/a.txt", "A");
        writeFile(dir + "/b.txt", "B");
        QVERIFY(!MyFileManager::tryCopyFromPath(dir + "/a.txt", dir + "/b.txt"));
        QCOMPARE(readFile(dir + "/a.txt"), QByteArray("A"));
        QCOMPARE(readFile(dir + "/b.txt"), QByteArray("B"));
        // The same source goes to a free name, which shows that the refusal above was due to the
        // existing target.
        QVERIFY(MyFileManager::tryCopyFromPath(dir + "/a.txt", dir + "/c.txt"));
        QCOMPARE(readFile(dir + "/c.txt"), QByteArray("A"));
        QVERIFY(MyFileManager::tryMoveFromPath(dir + "/c.txt", dir + "/d.txt"));
        QVERIFY(!QFile::exists(dir + "/c.txt"));
        QVERIFY(!MyFileManager::tryMoveFromPath(dir + "/missing", dir + "/e.txt"));
    }

    void namesFromOutsideAreChecked_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "list.txt" << true;
        QTest::newRow("chinese") << QString::fromUtf8("我的单词本.txt") << true;
        // Two dots within a name are accepted; ".." as the whole name or before a slash is not.
        QTest::newRow("dots inside") << "a..b.mdx" << true;
        QTest::newRow("parent") << "../escape.txt" << false;
        QTest::newRow("dotdot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        // Joined from parts, because a nul inside a plain literal would end the string there.
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false;
        QTest::newRow("empty") << "" << false;
    }
    void namesFromOutsideAreChecked() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const QString dir = test::testHome().root() + QString::fromUtf8("/中文目录");
        if (!accepted) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the name"));
        const auto path = MyFileManager::pathOfDirectory(dir, name);
        QCOMPARE(path.has_value(), accepted);
        if (accepted) QCOMPARE(*path, dir + "/" + name);
        // Each announcement covers one message, and the second call logs its own warning.
        if (!accepted) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused the name"));
        QCOMPARE(MyFileManager::urlOfDirectory(dir, name, false).has_value(), accepted);
    }

    void chineseFolderNamesWork() {
        // Neither of the two levels exists yet, and the inner name holds a space and a colon.
        const QString dir = test::testHome().root() + QString::fromUtf8("/单词本备份/2024-1-1 9:5");
        QVERIFY(MyFileManager::tryMakeFolderWithUrl(QUrl::fromLocalFile(dir)));
        const auto file = MyFileManager::pathOfDirectory(dir, QString::fromUtf8("动物.txt"));
        QVERIFY(file);
        writeFile(*file, "cane");
        QVERIFY(MyFileManager::hasFileAtPathWithPath(*file));
    }

    void base64() {
        const QString dir = test::testHome().root();
        writeFile(dir + "/empty", "");
        // The length is given because the first byte is 0 and would otherwise end the text at
        // once.
        writeFile(dir + "/bytes", QByteArray("\x00\xff\x10", 3));
        // An empty file gives an empty string, while the missing file below gives no value.
        QCOMPARE(MyFileManager::tryGetBase64ContentOfFilePath(dir + "/empty").value(), QString());
        // The bits 00000000 11111111 00010000 split into the sixes 0, 15, 60 and 16, which are A,
        // P, 8 and Q.
        QCOMPARE(MyFileManager::tryGetBase64ContentOfFilePath(dir + "/bytes").value(), QString("AP8Q"));
        QVERIFY(!MyFileManager::tryGetBase64ContentOfFilePath(dir + "/missing"));
    }

    void palette() {
        QCOMPARE(&MioColor::shared(), &MioColor::shared());
        const auto& c = MioColor::shared().CurveMemoColors;
        // Together with the five names below this means that the map holds exactly these keys.
        QCOMPARE(c.size(), 5);
        for (const char* k : {"memo_start", "memo_known", "memo_familiar", "memo_danger", "memo_untracked"})
            QVERIFY2(c.contains(k), k);
        QCOMPARE(c.value("memo_danger"), QColor::fromRgbF(1, 0.35, 0.19));
        // An unknown key must give an invalid colour, not one that could be drawn by mistake.
        QVERIFY(!MioColor::shared().curveMemoColor("memo_other").isValid());
        QCOMPARE(MioColor::shared().FilterA, MioColor::shared().MainColor);
        QVERIFY(MioColor::shared().FilterB != MioColor::shared().SecondaryColor);
    }
};

LUMI_TEST_MAIN(FilesColours)
#include "tst_files_colours.moc"
