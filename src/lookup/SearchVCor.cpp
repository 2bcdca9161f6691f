#include "lookup/SearchVCor.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace lumi {

QPointer<SearchVCor> SearchVCor::sShared;

SearchVCor::SearchVCor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    theDisplayModeFlag = new QLabel(this);
    mLoadingIndicator = new QProgressBar(this);
    mLoadingIndicator->setRange(0, 0); // spinning
    mLoadingIndicator->setMaximumHeight(4);
    mLoadingIndicator->setTextVisible(false);
    mLoadingIndicator->hide();
    theTableView = new QTableView(this);
    mCleanHistoryButton = new QPushButton(QStringLiteral("清空历史"), this);
    layout->addWidget(theDisplayModeFlag);
    layout->addWidget(mLoadingIndicator);
    layout->addWidget(theTableView, 1);
    layout->addWidget(mCleanHistoryButton);
    sShared = this;
}

SearchVCor::~SearchVCor() = default;

SearchVCor* SearchVCor::shared() { return sShared.data(); }

void SearchVCor::ChangeEditingWithSearchingText(const QString& text) { mTypedText = text; }

bool SearchVCor::isEmptySearchingText() const { return QString(mTypedText).remove(' ').isEmpty(); }

} // namespace lumi
