// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SearchTextField.h"

#include <QKeyEvent>

namespace lumi {

QString SearchTextField::selectorForKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("insertNewline:");
    case Qt::Key_Up:
        return QStringLiteral("moveUp:");
    case Qt::Key_Down:
        return QStringLiteral("moveDown:");
    case Qt::Key_PageUp:
        return QStringLiteral("scrollPageUp:");
    case Qt::Key_PageDown:
        return QStringLiteral("scrollPageDown:");
    default:
        return {};
    }
}

void SearchTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // A closed menu or a window that is active again gives the focus back to the field that
    // had it: the field did not become the first responder, and the shown results stay (the
    // history would replace them while the box still holds its text).
    const bool returned = mResuming || event->reason() == Qt::PopupFocusReason ||
                          event->reason() == Qt::ActiveWindowFocusReason;
    if (searchDelegate && !returned)
        searchDelegate->searchTextFieldDidBecomeFirstResponderWithTextField(this);
}

void SearchTextField::resumeTypingWithKeyEvent(QKeyEvent* event) {
    mResuming = true;
    setFocus(Qt::OtherFocusReason);
    mResuming = false;
    keyPressEvent(event);
}

void SearchTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (searchDelegate) searchDelegate->searchTextFieldDidResignFirstResponderWithTextField(this);
}

void SearchTextField::keyPressEvent(QKeyEvent* event) {
    const QString selector = selectorForKey(event->key());
    if (!selector.isEmpty() && searchDelegate &&
        searchDelegate->controlTextViewDoCommandBySelector(this, selector))
        return;
    QLineEdit::keyPressEvent(event);
}

} // namespace lumi
