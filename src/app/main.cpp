// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"
#include "app/SingleInstanceGuard.h"
#include "platform/Bundle.h"
#include "web/MddSchemeHandler.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QFileInfo>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The C library raises its thresholds after the first large block is freed (an inflated
    // record block, a pack's index built anew) and then keeps up to 64 MiB of freed memory per
    // thread heap for good. Fixed thresholds hand freed memory back: blocks of a mebibyte and more
    // are mapped on their own, and a heap's free top beyond a mebibyte is returned.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
    // The web engine's sandbox cannot run for root (a fresh machine's first start may be one):
    // only then is it turned off. Ordinary users keep it.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without TZ the C library looks at /etc/localtime again on every local-time conversion;
    // naming the file once keeps the counting of many curve dates fast (same zone).
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
    // The page schemes must be known before Qt WebEngine starts with the application.
    lumi::PageSchemes::registerSchemes();
    lumi::MddSchemeHandler::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumivocare"));
    QApplication::setApplicationDisplayName(QStringLiteral("澜图"));
    QApplication::setApplicationVersion(lumi::platform::Bundle::shortVersion());
    // Closing the window keeps the program running; starting it again shows the window.
    QApplication::setQuitOnLastWindowClosed(false);

    lumi::SingleInstanceGuard guard;
    if (!guard.tryRunAsPrimary()) return 0;

    lumi::AppDelegate delegate;
    QObject::connect(&guard, &lumi::SingleInstanceGuard::activationRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(false); });
    delegate.applicationDidFinishLaunching();
    app.exec();
    return 0;
}
