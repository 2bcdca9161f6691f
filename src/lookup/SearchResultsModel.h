// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the result list as a table: column 0 the headword (with the rich text of a
// formatted row under kRichRole), column 1 the short meaning in grey.
#include "dictionary/ResultModel.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumi {

class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kRichRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row; `displayMode` is the raw display mode the rows are shown in (a
    // formatted mode gives the headword cell its rich text).
    void setResults(const QList<ResultModel>& rows, const QString& displayMode);
    const QList<ResultModel>& results() const { return mRows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<ResultModel> mRows;
    QStringList mRichTexts; // one per row in a formatted mode, made once per reset
};

} // namespace lumi
