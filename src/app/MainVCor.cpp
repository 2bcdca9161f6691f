#include "app/MainVCor.h"

namespace lumi {

QPointer<MainVCor> MainVCor::sHolder;

MainVCor::MainVCor(QWidget* parent) : QWidget(parent) { sHolder = this; }

MainVCor::~MainVCor() = default;

MainVCor* MainVCor::holder() { return sHolder.data(); }

} // namespace lumi
