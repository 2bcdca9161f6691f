// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study page of the study tab. This outline holds the place of the page in the main view;
// the lists and the plan chart come with the study pages; the word-list view sits below them.
#include "tools/IndexPath.h"

#include <QPointer>
#include <QWidget>

namespace lumi {

class WordsVCor;

class StudyVCor : public QWidget {
    Q_OBJECT
public:
    explicit StudyVCor(QWidget* parent = nullptr);
    ~StudyVCor() override;
    // The live study page; null before its view has loaded.
    static StudyVCor* holder();

    // Paints the row of the lists table that belongs to the index path.
    void highlightCellWithIndexPath(const IndexPath& indexPath);
    IndexPath highlightedIndexPath() const { return mHighlighted; }
    // The word-list view embedded below the lists.
    QPointer<WordsVCor> theWordsVCor;

private:
    IndexPath mHighlighted;
    static QPointer<StudyVCor> sHolder;
};

} // namespace lumi
