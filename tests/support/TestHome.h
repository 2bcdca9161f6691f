// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private HOME and XDG tree for one test process, so that no test touches the user's files.
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace lumi::test {

class TestHome {
public:
    // Creates the tree and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
    // XDG_RUNTIME_DIR-independent paths and the Documents folder into it.
    TestHome();
    ~TestHome();
    QString root() const;
    QString documents() const;
    QString configHome() const;
    QString dataHome() const;

private:
    std::unique_ptr<QTemporaryDir> mDir;
};

// Installs a process-wide TestHome; must be called before QApplication exists.
void installTestHome();
TestHome& testHome();

} // namespace lumi::test

// Like QTEST_MAIN, but the private home is installed before the application object exists.
#define LUMI_TEST_MAIN(TestObject)                                                                           \
    int main(int argc, char** argv) {                                                                        \
        lumi::test::installTestHome();                                                                       \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

// The same for tests that need no widgets.
#define LUMI_TEST_CORE_MAIN(TestObject)                                                                      \
    int main(int argc, char** argv) {                                                                        \
        lumi::test::installTestHome();                                                                       \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
