#include "app/MainWCor.h"

#include "app/MainVCor.h"
#include "platform/Bundle.h"

namespace lumi {

QPointer<MainWCor> MainWCor::sHolder;

MainWCor::MainWCor(QWidget* parent) : QMainWindow(parent) {
    sHolder = this;
    setWindowTitle(platform::Bundle::appName());
    setCentralWidget(new MainVCor(this));
    resize(1000, 680);
}

MainWCor::~MainWCor() = default;

MainWCor* MainWCor::holder() { return sHolder.data(); }

} // namespace lumi
