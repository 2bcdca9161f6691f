// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main of tests that use page views: the page schemes are registered and the private home
// installed before the application object exists.
#include "support/TestHome.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QtTest>

#define LUMI_WEB_TEST_MAIN(TestObject)                                                                       \
    int main(int argc, char** argv) {                                                                        \
        lumi::test::installTestHome();                                                                       \
        lumi::PageSchemes::registerSchemes();                                                                \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
