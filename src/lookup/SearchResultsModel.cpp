// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SearchResultsModel.h"

#include "lookup/SearchListLogic.h"
#include "lookup/SearchVCor.h"

#include <QColor>

namespace lumi {

// Rows and rich texts are swapped inside one model reset, so an attached view never sees the new
// rows with the old texts. Outside a formatted mode mRichTexts stays empty; that emptiness, not a
// stored flag, is how data() knows a row has no rich text.
void SearchResultsModel::setResults(const QList<ResultModel>& rows, const QString& displayMode) {
    beginResetModel();
    mRows = rows;
    mRichTexts.clear();
    if (SearchListLogic::isFormattedMode(displayMode)) {
        mRichTexts.reserve(rows.size());
        for (const ResultModel& r : rows)
            mRichTexts.append(SearchVCor::GenerateDisPlayAttrStringWithIndex(
                r.result_index.value_or(QString()), r.result_mainpart.value_or(QString()),
                r.searching.value_or(QString()), displayMode));
    }
    endResetModel();
}

// A flat table: a valid parent is a cell, and cells have no children.
int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mRows.size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= mRows.size()) return {};
    const ResultModel& r = mRows.at(index.row());
    if (index.column() == 0) {
        if (role == Qt::DisplayRole) return r.result_index.value_or(QString());
        // The size test makes this an invalid QVariant when no rich texts were made. Its string is
        // empty, which the list's delegate takes as a plain one-line row.
        if (role == kRichRole && index.row() < mRichTexts.size()) return mRichTexts.at(index.row());
        return {};
    }
    if (index.column() == 1) {
        if (role == Qt::DisplayRole) return r.result_mean.value_or(QString());
        if (role == Qt::ForegroundRole) return QColor(0x87, 0x87, 0x87);
    }
    return {};
}

} // namespace lumi
