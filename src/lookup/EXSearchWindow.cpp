// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/EXSearchWindow.h"
#include "lookup/LookupLog.h"

#include "tools/SupportTools.h"

#include <QCursor>
#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

namespace lumi {

QPointer<EXSearchWindow> EXSearchWindow::sShared;

EXSearchWindow::EXSearchWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("澜图"));
    auto* layout = new QVBoxLayout(this);
    mWordLabel = new QLabel(this);
    mWordLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(mWordLabel);
    resize(360, 420);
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
    return out;
}

void EXSearchWindow::handleCatchWordWithWordString(const QString& wordString) {
    const QString word = removingCatchPunctuation(wordString);
    if (word.isEmpty()) {
        SupportTools::showToastByMessage(QStringLiteral("似乎点击了无效的单词"));
        return;
    }
    EXSearchWindow* panel = shared();
    panel->mCatchedText = word;
    panel->show();
    panel->raise();
    panel->trigerFastSearchThenDisplay();
}

void EXSearchWindow::trigerFastSearchThenDisplay() {
    mWordLabel->setText(mCatchedText);
    qCInfo(lcLookup).noquote() << "the fast look-up is not part of this build yet";
}

void EXSearchWindow::tryClose() {
    EXSearchWindow* panel = sShared.data();
    if (!panel || !panel->isVisible()) return;
    if (!panel->frameGeometry().contains(QCursor::pos())) panel->close();
}

} // namespace lumi
