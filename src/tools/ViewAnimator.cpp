// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ViewAnimator.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace lumi {

// Sets widget opacity through a graphics effect and runs named number animations that feed a
// setter. The requested alpha and the running animation of each name are kept as dynamic
// properties on the widget or owner, so no table outlives them. One process-wide switch makes
// animate apply the target at once.
static bool gAnimationsEnabled = true;
static const char* kAlphaProperty = "lumiAlpha";

bool ViewAnimator::animationsEnabled() {
    return gAnimationsEnabled;
}
void ViewAnimator::setAnimationsEnabled(bool enabled) {
    gAnimationsEnabled = enabled;
}

void ViewAnimator::setAlpha(QWidget* view, double alpha) {
    if (!view) return;
    alpha = qBound(0.0, alpha, 1.0);
    view->setProperty(kAlphaProperty, alpha);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (alpha >= 1.0) {
        // Passing null makes the widget delete its effect, so an opaque view is painted directly
        // again. An effect of another kind is left alone here.
        if (effect) view->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

double ViewAnimator::alpha(const QWidget* view) {
    if (!view) return 0;
    const QVariant v = view->property(kAlphaProperty);
    return v.isValid() ? v.toDouble() : 1.0;
}

void ViewAnimator::animate(QObject* owner, const QString& name, double from, double to, double seconds,
                           std::function<void(double)> setter) {
    if (!owner || !setter) return;
    const QByteArray key = "lumiAnimation:" + name.toUtf8();
    if (auto* running = owner->property(key).value<QVariantAnimation*>()) {
        // Stopping midway does not emit finished, so the old target is not applied over the new
        // animation's values.
        running->stop();
        running->deleteLater();
        owner->setProperty(key, QVariant());
    }
    if (!gAnimationsEnabled || seconds <= 0) {
        setter(to);
        return;
    }
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(int(seconds * 1000));
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [setter](const QVariant& v) { setter(v.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, owner, [owner, key, setter, to, animation] {
        setter(to);
        // The setter may itself have started a new animation under this name; the entry is cleared
        // only while it still points at this one.
        if (owner->property(key).value<QVariantAnimation*>() == animation)
            owner->setProperty(key, QVariant());
        animation->deleteLater();
    });
    owner->setProperty(key, QVariant::fromValue(animation));
    animation->start();
}

} // namespace lumi
