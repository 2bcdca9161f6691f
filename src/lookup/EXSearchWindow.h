// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floating quick-lookup panel: a narrow always-on-top window at the right edge of the screen
// under the pointer, holding a word detail view in its floating placement. It opens for a word
// caught on the screen, chosen in the word list, or followed as an "entry://" / "word://" link,
// and closes on a left press outside it and outside the windows opened from it.
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

namespace lumi {

class SearchDetagliVCor;

class EXSearchWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 300;
    static constexpr int kPanelMargin = 10;

    // The panel, made on first use.
    static EXSearchWindow* shared();
    // The panel when it has been made; null before.
    static EXSearchWindow* sharedIfMade();
    static void resetForTests();

    // Cleans the text; nothing left shows "似乎点击了无效的单词", otherwise the panel opens with
    // the word and looks it up.
    static void handleCatchWordWithWordString(const QString& wordString);
    // Closes the panel when it is shown and the pointer is outside it and outside every window
    // opened from it (the notes editor, an alert, a menu).
    static void tryClose();
    // The word without the marks , . ? ! : ; / { } [ ] " ，。？！：；、 ” and without white space
    // at either end.
    static QString removingCatchPunctuation(const QString& wordString);

    // A screen: its whole area and the part free of panels and docks.
    struct ScreenArea {
        QRect geometry;
        QRect available;
    };
    // The panel's frame on the screen that holds the pointer (else the first screen given):
    // 300 wide, 10 from the right, top and bottom edges of that screen's available area.
    static QRect panelFrameForPointer(const QPoint& pointer, const QList<ScreenArea>& screens);
    static QRect panelFrameForAvailableGeometry(const QRect& available);

    // The desktop's "every workspace" request for a shown window (installed at start-up on X11).
    static void setShowOnAllDesktops(std::function<void(QWidget*)> show);

    // Empties the page and starts the quick look-up of mCatchedText.
    void trigerFastSearchThenDisplay();
    // Whether the pointer lies inside the panel's frame.
    bool isMouseInside() const;
    // Whether the window is the panel or was opened from it (its parents lead to the panel).
    bool isOpenedFromPanel(const QWidget* window) const;

    QString mCatchedText;
    QPointer<SearchDetagliVCor> mEXSearchDetagliVCor;

private:
    EXSearchWindow();
    void placeOnScreenUnderPointer();
    static QPointer<EXSearchWindow> sShared;
};

} // namespace lumi
