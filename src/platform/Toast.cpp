// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Toast.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace lumi::platform {

static const char* kToastName = "lumi-toast";

void Toast::showMessage(QWidget* over, const QString& text, int durationMs) {
    if (!over) return;
    // One toast at a time over a widget: a new one replaces the old.
    for (QLabel* old : over->findChildren<QLabel*>(kToastName, Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto* label = new QLabel(text, over);
    label->setTextFormat(Qt::PlainText); // toasts quote words and list names: never markup
    label->setObjectName(kToastName);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet("QLabel { background: rgba(0,0,0,190); color: white; border-radius: 8px;"
                         " padding: 8px 16px; font-size: 13px; }");
    const int maxWidth = qMax(120, over->width() - 40);
    label->setMaximumWidth(maxWidth);
    label->adjustSize();
    label->move((over->width() - label->width()) / 2, qMax(0, over->height() - label->height() - 40));
    label->show();
    label->raise();
    auto* effect = new QGraphicsOpacityEffect(label);
    effect->setOpacity(1.0);
    label->setGraphicsEffect(effect);
    QTimer::singleShot(qMax(0, durationMs), label, [label, effect] {
        auto* fade = new QPropertyAnimation(effect, "opacity", label);
        fade->setDuration(400);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        QObject::connect(fade, &QPropertyAnimation::finished, label, &QObject::deleteLater);
        fade->start();
    });
}

QString Toast::currentText(QWidget* over) {
    if (!over) return {};
    const auto labels = over->findChildren<QLabel*>(kToastName, Qt::FindDirectChildrenOnly);
    return labels.isEmpty() ? QString() : labels.last()->text();
}

} // namespace lumi::platform
