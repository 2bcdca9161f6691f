// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/StudyVCor.h"

#include "study/WordsVCor.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumi {

QPointer<StudyVCor> StudyVCor::sHolder;

StudyVCor::StudyVCor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("单词本"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    // The word list of the current list, below the lists.
    WordsVCor::registerStoryBoardController();
    theWordsVCor = new WordsVCor(this);
    layout->addWidget(theWordsVCor, 1);
    sHolder = this;
}

StudyVCor::~StudyVCor() = default;

StudyVCor* StudyVCor::holder() {
    return sHolder.data();
}

void StudyVCor::highlightCellWithIndexPath(const IndexPath& indexPath) {
    mHighlighted = indexPath;
}

} // namespace lumi
