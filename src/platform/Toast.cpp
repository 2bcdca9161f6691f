// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Toast.h"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace lumi::platform {

static const char* kToastName = "lumi-toast";
static const char* kOverProperty = "lumi-toast-over";

namespace {

// Where a toast over the widget lives: in the widget's window, above all the window's content,
// so that no notice or overlay raised inside the window later can cover it. A widget that is
// a window itself, or not shown, holds its toast itself.
QWidget* hostFor(QWidget* over) {
    QWidget* window = over->window();
    return window != over && over->isVisible() ? window : over;
}

bool isToastOver(const QObject* label, const QWidget* over) {
    return label->property(kOverProperty).value<QObject*>() == over;
}

QList<QLabel*> toastsOver(QWidget* over) {
    QList<QLabel*> found;
    QList<QWidget*> hosts{over};
    if (over->window() != over) hosts << over->window();
    for (QWidget* host : hosts)
        for (QLabel* label : host->findChildren<QLabel*>(kToastName, Qt::FindDirectChildrenOnly))
            if (isToastOver(label, over)) found << label;
    return found;
}

bool isToast(const QObject* object) {
    return object->objectName() == QLatin1String(kToastName);
}

// Keeps a toast on top of its host's other children and over its widget while it is shown.
class ToastKeeper : public QObject {
public:
    ToastKeeper(QLabel* label, QWidget* over, QWidget* host)
        : QObject(label), mLabel(label), mOver(over), mHost(host) {
        host->installEventFilter(this);
        for (QWidget* sibling : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!isToast(sibling)) sibling->installEventFilter(this);
        if (over != host) over->installEventFilter(this);
        place();
    }

    void place() {
        if (!mOver) return;
        const QPoint origin = mOver == mHost ? QPoint(0, 0) : mOver->mapTo(mHost, QPoint(0, 0));
        const int maxWidth = qMax(120, mOver->width() - 40);
        // A text that fits keeps to one line; a longer one wraps at the widest the widget allows
        // (a wrapping label alone would break even a short text to look squarer).
        mLabel->setWordWrap(false);
        mLabel->setMinimumSize(0, 0);
        mLabel->setMaximumWidth(QWIDGETSIZE_MAX);
        mLabel->adjustSize();
        if (mLabel->width() > maxWidth) {
            mLabel->setWordWrap(true);
            mLabel->setFixedWidth(maxWidth);
            mLabel->resize(maxWidth, mLabel->heightForWidth(maxWidth));
        }
        mLabel->move(origin.x() + (mOver->width() - mLabel->width()) / 2,
                     origin.y() + qMax(0, mOver->height() - mLabel->height() - 40));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // A widget added later lies above the toast: watch it and lift the toast again.
            if (watched == mHost) {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->isWidgetType() && !isToast(child)) {
                    child->installEventFilter(this);
                    liftLater();
                }
            }
            break;
        case QEvent::ZOrderChange:
            // Toasts over other widgets do not push each other: the newest one stays on top.
            if (watched != mHost && watched != mOver.data() && !isToast(watched)) liftLater();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == mOver.data() || watched == mHost) place();
            break;
        case QEvent::Hide:
            if (watched == mOver.data()) mLabel->hide();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void liftLater() { mLabel->raise(); }

    QLabel* mLabel;
    QPointer<QWidget> mOver;
    QWidget* mHost;
};

} // namespace

void Toast::showMessage(QWidget* over, const QString& text, int durationMs) {
    if (!over) return;
    // One toast at a time over a widget: a new one replaces the old.
    for (QLabel* old : toastsOver(over)) {
        old->setProperty(kOverProperty, QVariant());
        old->hide();
        old->deleteLater();
    }
    QWidget* host = hostFor(over);
    auto* label = new QLabel(text, host);
    label->setTextFormat(Qt::PlainText); // toasts quote words and list names: never markup
    label->setObjectName(kToastName);
    label->setProperty(kOverProperty, QVariant::fromValue<QObject*>(over));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet("QLabel { background: rgba(0,0,0,190); color: white; border-radius: 8px;"
                         " padding: 8px 16px; font-size: 13px; }");
    new ToastKeeper(label, over, host);
    // The toast goes with its widget.
    if (host != over) QObject::connect(over, &QObject::destroyed, label, &QObject::deleteLater);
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
    QLabel* label = currentToast(over);
    return label ? label->text() : QString();
}

QLabel* Toast::currentToast(QWidget* over) {
    if (!over) return nullptr;
    const QList<QLabel*> labels = toastsOver(over);
    return labels.isEmpty() ? nullptr : labels.last();
}

} // namespace lumi::platform
