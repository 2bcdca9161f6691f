// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floating quick-lookup panel. This outline opens the panel with the caught word; the
// panel's own word detail page and its fast look-up come with the lookup views.
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace lumi {

class EXSearchWindow : public QWidget {
    Q_OBJECT
public:
    // The panel, made on first use; null before.
    static EXSearchWindow* shared();
    static EXSearchWindow* sharedIfMade();
    static void resetForTests();

    // Strips punctuation; nothing left shows "似乎点击了无效的单词", otherwise the panel opens
    // with the word and looks it up.
    static void handleCatchWordWithWordString(const QString& wordString);
    // Closes the panel when it is shown and the mouse is outside it.
    static void tryClose();
    // The word without the marks , . ? ! : ; / { } [ ] " ，。？！：；、 ”.
    static QString removingCatchPunctuation(const QString& wordString);

    void trigerFastSearchThenDisplay();

    QString mCatchedText;

private:
    EXSearchWindow();
    QLabel* mWordLabel = nullptr;
    static QPointer<EXSearchWindow> sShared;
};

} // namespace lumi
