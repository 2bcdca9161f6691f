// SPDX-License-Identifier: GPL-3.0-or-later
// The view kit: row rectangle, centred text line, layout over the parent, border frame, and the
// view helpers' styles (background, corners, frame, dark tint), which stand together.
#include "support/TestHome.h"
#include "tools/MioColor.h"
#include "tools/ViewKit.h"
#include "tools/ViewTools.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

using namespace lumi;

// Checks widget geometry by exact rectangles, and styling by drawing a button and reading its
// pixels. The style table lists helper calls as short texts; the slot replays them in order on a
// fresh button, grabs its picture and looks at one point in the middle and one near the top edge.
// This way the rows test what is visible after several helpers have touched the same widget, not
// the style text they produce. Each slot builds its own widgets, so none depends on another.
class TestViewKit : public QObject {
    Q_OBJECT
private slots:
    // The inset is 8 at the left and right and 5 at the top and bottom: 300 - 16 = 284 and 40 - 10
    // = 30.
    void rowRectangleIsInset() { QCOMPARE(roundedRowRect(QRectF(0, 0, 300, 40)), QRectF(8, 5, 284, 30)); }

    void textCellCentresOneLine_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("y");
        // The line is 22 high and y is (height - 22) / 2, so 30 gives 4. At height 16 it gives -3:
        // the line keeps its height and sticks out equally above and below.
        QTest::newRow("taller") << 30.0 << 4.0;
        QTest::newRow("exact") << 22.0 << 0.0;
        QTest::newRow("shorter") << 16.0 << -3.0;
    }
    void textCellCentresOneLine() {
        QFETCH(double, height);
        QFETCH(double, y);
        QCOMPARE(MyTextFieldCell::drawingRectForBounds(QRectF(0, 0, 200, height)), QRectF(0, y, 200, 22));
    }

    void fillSuperViewUsesTheInsets() {
        QWidget parent;
        parent.resize(200, 200);
        // The parent owns the child and deletes it when it leaves scope, so the child must not be
        // deleted here.
        auto* child = new QWidget(&parent);
        QVERIFY(fillSuperView(child, QMargins(20, 10, 40, 30))); // left, top, right, bottom
        parent.show();
        // The margins leave 200 - 20 - 40 = 140 by 200 - 10 - 30 = 160. The check is retried
        // because a layout may be applied only once events have been processed.
        QTRY_COMPARE(child->geometry(), QRect(20, 10, 140, 160));
        QWidget alone;
        // A widget without a parent has nothing to fill: the call reports false and must not leave
        // a layout on the widget itself.
        QVERIFY(!fillSuperView(&alone, QMargins(1, 1, 1, 1)));
        QVERIFY(!alone.layout());
    }

    void borderIgnoresTheSide() {
        QWidget view;
        view.resize(120, 30);
        UITools tools;
        const auto a = tools.MakeBorderBySideAndViewInView(&view, "left");
        const auto b = tools.MakeBorderBySideAndViewInView(&view, "whatever");
        // The frame starts one unit outside the view and is two units higher (30 + 2), but keeps
        // the view's width of 120.
        QCOMPARE(a.frame, QRectF(-1, -1, 120, 32));
        QCOMPARE(a.frame, b.frame);
        QCOMPARE(a.borderWidth, 1.0);
    }

    // Each step is one helper call; the drawn widget shows whether the earlier ones survived.
    // "centre" and "edge" are the colours at the middle and at the top edge: a name, "dark" (the
    // tint) or "-" (anything but red, the colour of the wiped background).
    void helpersKeepEachOthersStyle_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("centre");
        QTest::addColumn<QString>("edge");
        QTest::newRow("background, then frame") << QStringList{"bg:#ff0000", "frame:#0000ff"} << "#ff0000"
                                                << "#0000ff";
        // The same two calls in reverse order must look the same, so neither helper may replace
        // the whole style of the widget.
        QTest::newRow("frame, then background") << QStringList{"frame:#0000ff", "bg:#ff0000"} << "#ff0000"
                                                << "#0000ff";
        QTest::newRow("corners keep the background")
            << QStringList{"bg:#ff0000", "corners", "frame:#0000ff"} << "#ff0000"
            << "#0000ff";
        // Clearing the background brings back the button's own look, which depends on the platform
        // style; the row can therefore only demand that red is gone.
        QTest::newRow("background cleared, frame stays")
            << QStringList{"bg:#ff0000", "frame:#0000ff", "bg:none"} << "-"
            << "#0000ff";
        // Here the border comes from a style sheet set directly on the button, not from a helper,
        // and setBackgroundColor has to keep it.
        QTest::newRow("style given elsewhere stays") << QStringList{"own:#00ff00", "bg:#ff0000"} << "#ff0000"
                                                     << "#00ff00";
        QTest::newRow("tint, then frame") << QStringList{"tint", "frame:#0000ff"} << "dark"
                                          << "#0000ff";
        // The later background replaces the tint, and with no frame the edge shows the same colour
        // as the centre.
        QTest::newRow("tint, then background") << QStringList{"tint", "bg:#00ff00"} << "#00ff00"
                                               << "#00ff00";
        // Unlike setBackgroundColor, the tint does not leave an earlier frame visible: the edge
        // turns dark too.
        QTest::newRow("frame, then tint") << QStringList{"frame:#0000ff", "tint"} << "dark"
                                          << "dark";
    }
    void helpersKeepEachOthersStyle() {
        QFETCH(QStringList, steps);
        QFETCH(QString, centre);
        QFETCH(QString, edge);
        QPushButton button;
        button.resize(80, 40);
        for (const QString& step : steps) {
            // Takes all that follows the first colon; for a step without one, such as "corners",
            // the argument is empty and unused.
            const QString arg = step.section(':', 1);
            if (step.startsWith("bg:"))
                setBackgroundColor(&button, arg == "none" ? std::nullopt : std::optional(QColor(arg)));
            else if (step.startsWith("frame:"))
                addBorder(&button, QColor(arg), 4, BorderSide::all);
            else if (step == "corners")
                setCornerWithRadius(&button, 3);
            else if (step == "tint")
                setTintDark(&button);
            else if (step.startsWith("own:"))
                button.setStyleSheet(QStringLiteral("QPushButton { border: 4px solid %1; }").arg(arg));
        }
        // grab() draws the widget into a picture without it having to be shown.
        const QImage image = button.grab().toImage();
        auto check = [](const QColor& seen, const QString& expected) {
            if (expected == "-") return seen != QColor("#ff0000");
            // The tint is judged by brightness, with a limit of 90 out of 255, so it need not
            // match one exact colour.
            if (expected == "dark") return qGray(seen.rgb()) < 90;
            return seen == QColor(expected);
        };
        const QColor atCentre = image.pixelColor(image.width() / 2, image.height() / 2);
        // Row 1 lies inside the 4 pixel border, and the middle column keeps the point clear of the
        // rounded corners.
        const QColor atEdge = image.pixelColor(image.width() / 2, 1);
        QVERIFY2(check(atCentre, centre), qPrintable("centre " + atCentre.name()));
        QVERIFY2(check(atEdge, edge), qPrintable("edge " + atEdge.name()));
    }

    void tintIsTheDarkBackground() {
        QPushButton button;
        setTintDark(&button);
        // The tint can be read back as an ordinary background colour, and setting the corners
        // afterwards must not lose it.
        QCOMPARE(backgroundColor(&button), std::optional(MioColor::shared().DarkButtonBackColor));
        setCornerWithRadius(&button, 6);
        QCOMPARE(backgroundColor(&button), std::optional(MioColor::shared().DarkButtonBackColor));
    }
};

LUMI_TEST_MAIN(TestViewKit)
#include "tst_view_kit.moc"
