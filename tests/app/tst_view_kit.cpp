// SPDX-License-Identifier: GPL-3.0-or-later
// The view kit: row rectangle, centred text line, layout over the parent, border frame.
#include "support/TestHome.h"
#include "tools/ViewKit.h"

#include <QApplication>
#include <QtTest>

using namespace lumi;

class TestViewKit : public QObject {
    Q_OBJECT
private slots:
    // The inset is 8 at each side and 5 above and below: 300 - 16 = 284 and 40 - 10 = 30.
    void rowRectangleIsInset() { QCOMPARE(roundedRowRect(QRectF(0, 0, 300, 40)), QRectF(8, 5, 284, 30)); }

    // A line is 22 high and starts at (height - 22) / 2. For 16 that is -3: the line keeps its
    // height and sticks out equally above and below.
    void textCellCentresOneLine_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("y");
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
        auto* child = new QWidget(&parent);
        // The child gets 200 - 20 - 40 = 140 by 200 - 10 - 30 = 160, once the layout has run.
        QVERIFY(fillSuperView(child, QMargins(20, 10, 40, 30))); // left, top, right, bottom
        parent.show();
        QTRY_COMPARE(child->geometry(), QRect(20, 10, 140, 160));
        // A widget without a parent is refused and is left without a layout.
        QWidget alone;
        QVERIFY(!fillSuperView(&alone, QMargins(1, 1, 1, 1)));
        QVERIFY(!alone.layout());
    }

    void borderIgnoresTheSide() {
        QWidget view;
        view.resize(120, 30);
        UITools tools;
        const auto a = tools.MakeBorderBySideAndViewInView(&view, "left");
        const auto b = tools.MakeBorderBySideAndViewInView(&view, "whatever");
        // The frame starts one point outside the view, and only its height grows: 30 + 2 = 32,
        // while the width stays 120.
        QCOMPARE(a.frame, QRectF(-1, -1, 120, 32));
        QCOMPARE(a.frame, b.frame);
        QCOMPARE(a.borderWidth, 1.0);
    }
};

LUMI_TEST_MAIN(TestViewKit)
#include "tst_view_kit.moc"
