// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/EXSearchWindow.h"
#include "lookup/LookupLog.h"

#include "dictionary/SearchController.h"
#include "lookup/SearchDetagliVCor.h"
#include "tools/SupportTools.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QScreen>
#include <QVBoxLayout>

namespace lumi {

QPointer<EXSearchWindow> EXSearchWindow::sShared;

static std::function<void(QWidget*)>& showOnAllDesktops() {
    static std::function<void(QWidget*)> f;
    return f;
}

void EXSearchWindow::setShowOnAllDesktops(std::function<void(QWidget*)> show) {
    showOnAllDesktops() = std::move(show);
}

EXSearchWindow::EXSearchWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("澜图"));
    // Shown in front without taking the keyboard from the program the user reads in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* detail = new SearchDetagliVCor(this);
    detail->isEXMode = true;
    mEXSearchDetagliVCor = detail;
    layout->addWidget(detail);
    resize(kPanelWidth, 600);
}

EXSearchWindow* EXSearchWindow::shared() {
    if (!sShared) sShared = new EXSearchWindow();
    return sShared;
}

EXSearchWindow* EXSearchWindow::sharedIfMade() {
    return sShared.data();
}

void EXSearchWindow::resetForTests() {
    delete sShared.data();
    sShared = nullptr;
}

QString EXSearchWindow::removingCatchPunctuation(const QString& wordString) {
    static const QString marks = QStringLiteral(",.?!:;/{}[]\"，。？！：；、\u201D");
    QString out;
    out.reserve(wordString.size());
    for (const QChar c : wordString)
        if (!marks.contains(c)) out.append(c);
    // A selection often ends in a blank or a line break; left in, one word would go to the
    // translation as several.
    return out.trimmed();
}

QRect EXSearchWindow::panelFrameForAvailableGeometry(const QRect& available) {
    return QRect(available.x() + available.width() - kPanelWidth - kPanelMargin, available.y() + kPanelMargin,
                 kPanelWidth, available.height() - 2 * kPanelMargin);
}

QRect EXSearchWindow::panelFrameForPointer(const QPoint& pointer, const QList<ScreenArea>& screens) {
    if (screens.isEmpty()) return {};
    const ScreenArea* chosen = &screens.first();
    for (const ScreenArea& s : screens)
        if (s.geometry.contains(pointer)) {
            chosen = &s;
            break;
        }
    return panelFrameForAvailableGeometry(chosen->available);
}

void EXSearchWindow::placeOnScreenUnderPointer() {
    QList<ScreenArea> screens;
    // The main window's screen (else the primary one) answers when the pointer is on none.
    if (QScreen* fallback = SupportTools::getScreen())
        screens.append({fallback->geometry(), fallback->availableGeometry()});
    for (QScreen* s : QGuiApplication::screens())
        screens.append({s->geometry(), s->availableGeometry()});
    if (screens.isEmpty()) return;
    setGeometry(panelFrameForPointer(QCursor::pos(), screens));
}

void EXSearchWindow::handleCatchWordWithWordString(const QString& wordString) {
    const QString word = removingCatchPunctuation(wordString);
    if (word.isEmpty()) {
        SupportTools::showToastByMessage(QStringLiteral("似乎点击了无效的单词"));
        return;
    }
    EXSearchWindow* panel = shared();
    if (!panel || !panel->mEXSearchDetagliVCor) {
        SupportTools::showToastByMessage(QStringLiteral("遇到一些问题"));
        return;
    }
    panel->mCatchedText = word;
    panel->placeOnScreenUnderPointer();
    const bool wasVisible = panel->isVisible();
    panel->show();
    panel->raise();
    if (!wasVisible && showOnAllDesktops()) showOnAllDesktops()(panel);
    panel->trigerFastSearchThenDisplay();
}

void EXSearchWindow::trigerFastSearchThenDisplay() {
    SearchDetagliVCor* detail = mEXSearchDetagliVCor.data();
    if (!detail) return;
    // The page shows nothing while the look-up runs, and the actions wait for its word (the
    // earlier word is no longer shown). Before the page has loaded, the detail view keeps the
    // call (and later ones) for it.
    detail->clearDisplayedWord();
    SearchController::shared().trigerFastSearchWithContext(detail, mCatchedText);
}

bool EXSearchWindow::isMouseInside() const {
    return frameGeometry().contains(QCursor::pos());
}

bool EXSearchWindow::isOpenedFromPanel(const QWidget* window) const {
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == this) return true;
    return false;
}

void EXSearchWindow::tryClose() {
    EXSearchWindow* panel = sShared.data();
    if (!panel || !panel->isVisible()) return;
    const QPoint pointer = QCursor::pos();
    if (panel->frameGeometry().contains(pointer)) return;
    // The editor, an alert or a menu opened from the panel count as the panel. An alert or a
    // menu may have no parent; while one is open, a press on it keeps the panel too.
    QWidget* under = QApplication::topLevelAt(pointer);
    if (under && panel->isOpenedFromPanel(under)) return;
    if (under && (under == QApplication::activeModalWidget() || under == QApplication::activePopupWidget()))
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != panel && w->isVisible() && panel->isOpenedFromPanel(w) && w->isModal()) return;
    panel->close();
}

} // namespace lumi
