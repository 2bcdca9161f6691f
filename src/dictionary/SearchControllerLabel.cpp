// SPDX-License-Identifier: GPL-3.0-or-later
// The search page's mode label: what the list holds, refreshed after every display-mode change.
#include "dictionary/SearchController.h"
#include "lookup/SearchVCor.h"

#include <QLabel>
#include <QPushButton>

namespace lumi {

QColor SearchController::highlightLabelColor() {
    return QColor::fromRgbF(0.35f, 0.61f, 1.0f, 1.0f);
}
QColor SearchController::plainLabelColor() {
    return QColor(Qt::lightGray);
}

void SearchController::updateSearchModeLabel() {
    adoptModeLabel();
    if (!rSearchModeLabel) return;
    using D = DisplayingMode;
    const D display = mDisplaying;
    const QColor color = mSearchMode == SearchMode::super_search && display != D::history
                             ? highlightLabelColor()
                             : plainLabelColor();
    QPalette palette = rSearchModeLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    rSearchModeLabel->setPalette(palette);

    const QString text = mSearchingText;
    const std::optional<QString> caption =
        mCustomLanguage ? std::optional<QString>(customLanguageRawValue(*mCustomLanguage)) : std::nullopt;
    switch (display) {
    case D::normal:
    case D::normal_first_cell_super:
        rSearchModeLabel->setText(QStringLiteral("快速查词结果"));
        break;
    case D::mainparte:
        rSearchModeLabel->setText(QStringLiteral("全文包含 ") + text + QStringLiteral(" 的词"));
        break;
    case D::root:
        rSearchModeLabel->setText(QStringLiteral("与 ") + text + QStringLiteral(" 前后缀相同的词"));
        break;
    case D::origin:
        rSearchModeLabel->setText(QStringLiteral("与 ") + text + QStringLiteral(" 对应的原型"));
        break;
    case D::google:
        rSearchModeLabel->setText(caption ? *caption + QStringLiteral("结果")
                                          : QStringLiteral("Google翻译结果"));
        break;
    case D::google_waiting:
        rSearchModeLabel->setText(caption ? *caption : QStringLiteral("Google翻译"));
        break;
    case D::history:
        rSearchModeLabel->setText(QStringLiteral("查词历史记录"));
        break;
    case D::noresult_supersearch:
        rSearchModeLabel->setText(QStringLiteral("强力搜索结果"));
        break;
    case D::noresult_stop:
        rSearchModeLabel->setText(QStringLiteral("未找到 ") + text);
        break;
    case D::finish_super_search:
        break;
    }

    SearchVCor* list = SearchVCor::shared();
    if (display == D::history) {
        if (list && list->mCleanHistoryButton) list->mCleanHistoryButton->show();
        stopLoadingAimation();
    } else if (list && list->mCleanHistoryButton) {
        list->mCleanHistoryButton->hide();
    }
}

} // namespace lumi
