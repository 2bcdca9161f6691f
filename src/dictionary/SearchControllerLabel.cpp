// SPDX-License-Identifier: GPL-3.0-or-later
// The search page's mode label: what the list holds, refreshed after every display-mode change.
#include "dictionary/SearchController.h"

namespace lumi {

// Announces what the result list holds by emitting signals in a fixed order: label colour,
// caption, then whether the clean-history button is shown. It works only from the controller's
// current display mode, search mode, search text and optional custom translation pair, so those
// must be set before the refresh. Showing the history also stops the loading animation.
QColor SearchController::highlightLabelColor() {
    return QColor::fromRgbF(0.35f, 0.61f, 1.0f, 1.0f);
}
QColor SearchController::plainLabelColor() {
    return QColor(Qt::lightGray);
}

void SearchController::updateSearchModeLabel() {
    using D = DisplayingMode;
    // Read once, so colour, caption and button describe the same mode even if a slot changes
    // mDisplaying during an emit.
    const D display = mDisplaying;
    const QColor color = mSearchMode == SearchMode::super_search && display != D::history
                             ? highlightLabelColor()
                             : plainLabelColor();
    emit searchModeLabelColorChanged(color);

    const QString text = mSearchingText;
    // Only the two google modes use this; without a custom pair they fall back to the fixed Google
    // captions.
    const std::optional<QString> caption =
        mCustomLanguage ? std::optional<QString>(customLanguageRawValue(*mCustomLanguage)) : std::nullopt;
    switch (display) {
    case D::normal:
    case D::normal_first_cell_super:
        emit searchModeLabelTextChanged(QStringLiteral("快速查词结果"));
        break;
    case D::mainparte:
        emit searchModeLabelTextChanged(QStringLiteral("全文包含 ") + text + QStringLiteral(" 的词"));
        break;
    case D::root:
        emit searchModeLabelTextChanged(QStringLiteral("与 ") + text + QStringLiteral(" 前后缀相同的词"));
        break;
    case D::origin:
        emit searchModeLabelTextChanged(QStringLiteral("与 ") + text + QStringLiteral(" 对应的原型"));
        break;
    case D::google:
        emit searchModeLabelTextChanged(caption ? *caption + QStringLiteral("结果")
                                                : QStringLiteral("Google翻译结果"));
        break;
    case D::google_waiting:
        emit searchModeLabelTextChanged(caption ? *caption : QStringLiteral("Google翻译"));
        break;
    case D::history:
        emit searchModeLabelTextChanged(QStringLiteral("查词历史记录"));
        break;
    case D::noresult_supersearch:
        emit searchModeLabelTextChanged(QStringLiteral("强力搜索结果"));
        break;
    case D::noresult_stop:
        emit searchModeLabelTextChanged(QStringLiteral("未找到 ") + text);
        break;
    // No caption is emitted here, so the label keeps its previous text while colour and button are
    // still refreshed.
    case D::finish_super_search:
        break;
    }

    emit cleanHistoryButtonShown(display == D::history);
    if (display == D::history) stopLoadingAimation();
}

} // namespace lumi
