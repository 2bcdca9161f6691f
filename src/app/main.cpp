#include "app/MainWCor.h"
#include "platform/Bundle.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumivocare"));
    QApplication::setApplicationDisplayName(lumi::platform::Bundle::appName());
    QApplication::setApplicationVersion(lumi::platform::Bundle::shortVersion());
    lumi::MainWCor window;
    window.show();
    return app.exec();
}
