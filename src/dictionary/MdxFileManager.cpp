#include "dictionary/MdxFileManager.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumi {

QPointer<MdxFileManager> MdxFileManager::sHolder;

MdxFileManager::MdxFileManager(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("词典包"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("词典包"), this));
    resize(520, 400);
}

MdxFileManager* MdxFileManager::holder() {
    if (!sHolder) sHolder = new MdxFileManager();
    return sHolder;
}

} // namespace lumi
