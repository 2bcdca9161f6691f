// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study page of the study tab. This outline holds the place of the page in the main view;
// the lists, the plan chart and the word-list view come with the study pages.
#include "tools/IndexPath.h"

#include <QPointer>
#include <QWidget>

namespace lumi {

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

private:
    IndexPath mHighlighted;
    static QPointer<StudyVCor> sHolder;
};

} // namespace lumi
