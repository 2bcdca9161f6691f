// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word-list view of the study page.
#include "tools/IndexPath.h"

#include <QPointer>
#include <QWidget>

namespace lumi {

class WordsVCor : public QWidget {
    Q_OBJECT
public:
    explicit WordsVCor(QWidget* parent = nullptr);
    ~WordsVCor() override;
    // The live word-list view; null before its view has loaded.
    static WordsVCor* holder();
    // The index path of the current list; starts from the stored current list.
    static IndexPath mCurrentListIndexPath();
    static void setMCurrentListIndexPath(const IndexPath& indexPath);

    // Stores the index path as the current list and redisplays the list for it.
    void tryHandleIndexPathThenRedisplayWithCurrentIndex(const IndexPath& indexPath);
    // Re-applies the current list's display rules and redisplays.
    void tryRefetchRulesThenRedisplay();

private:
    static QPointer<WordsVCor> sHolder;
};

} // namespace lumi
