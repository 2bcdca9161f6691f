// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search field: a line edit that tells its delegate when it gains and loses the focus, and
// hands it the key commands before performing them.
#include <QLineEdit>

namespace lumi {

class SearchTextField;

class SearchTextFieldDelegate {
public:
    virtual ~SearchTextFieldDelegate() = default;
    virtual void searchTextFieldDidBecomeFirstResponderWithTextField(SearchTextField* textField) = 0;
    virtual void searchTextFieldDidResignFirstResponderWithTextField(SearchTextField* textField) = 0;
    // The key command by its selector name ("insertNewline:", "moveUp:", "moveDown:",
    // "scrollPageUp:", "scrollPageDown:"); false lets the field perform it as well.
    virtual bool controlTextViewDoCommandBySelector(SearchTextField* textField, const QString& selector) = 0;
};

class SearchTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    SearchTextFieldDelegate* searchDelegate = nullptr;
    // The selector name of a key, empty for keys without a command.
    static QString selectorForKey(int key);
    // Takes the focus back and types the key: typing goes on where it stopped (the field keeps
    // its text and shows no history for it).
    void resumeTypingWithKeyEvent(QKeyEvent* event);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool mResuming = false;
};

} // namespace lumi
