// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordsVCor.h"

#include "study/WordsOptionsPopVCor.h"
#include "tools/Settings.h"

#include <optional>

namespace lumi {

QPointer<WordsVCor> WordsVCor::sHolder;

static std::optional<IndexPath>& currentListIndexPath() {
    static std::optional<IndexPath> p;
    return p;
}

WordsVCor::WordsVCor(QWidget* parent) : QWidget(parent) {
    sHolder = this;
}
WordsVCor::~WordsVCor() = default;

WordsVCor* WordsVCor::holder() {
    return sHolder.data();
}

IndexPath WordsVCor::mCurrentListIndexPath() {
    if (!currentListIndexPath()) currentListIndexPath() = Settings::getCurrentLsitIndex();
    return *currentListIndexPath();
}

void WordsVCor::setMCurrentListIndexPath(const IndexPath& indexPath) {
    currentListIndexPath() = indexPath;
}

void WordsVCor::tryHandleIndexPathThenRedisplayWithCurrentIndex(const IndexPath& indexPath) {
    setMCurrentListIndexPath(indexPath);
    tryRefetchRulesThenRedisplay();
}

void WordsVCor::tryRefetchRulesThenRedisplay() {
    WordsOptionsPopVCor::refetchRules();
}

} // namespace lumi
