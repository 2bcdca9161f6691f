// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main of tests that use page views: the page schemes are registered and the private home
// installed before the application object exists.
#include "support/TestHome.h"
#include "web/MddSchemeHandler.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QtTest>

// BeforeApp runs once the page schemes are registered, AfterApp once the application exists.
#define LUMI_WEB_TEST_MAIN_WITH(TestObject, BeforeApp, AfterApp)                                             \
    int main(int argc, char** argv) {                                                                        \
        lumi::test::installTestHome();                                                                       \
        lumi::PageSchemes::registerSchemes();                                                                \
        BeforeApp;                                                                                           \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        AfterApp;                                                                                            \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#define LUMI_WEB_TEST_MAIN(TestObject)                                                                       \
    LUMI_WEB_TEST_MAIN_WITH(TestObject, (void)0, app.setAttribute(Qt::AA_Use96Dpi, true))

// Tests whose pages show entries with their pack's resources (the lumi-mdd scheme).
#define LUMI_PACK_PAGE_TEST_MAIN(TestObject)                                                                 \
    LUMI_WEB_TEST_MAIN_WITH(TestObject, lumi::MddSchemeHandler::registerScheme(), (void)0)
