// SPDX-License-Identifier: GPL-3.0-or-later
// The plan chart of the study page: the local page "StudyPlan/Charts/index.html", its height,
// the plan data sent to it and the stack controls it posts.
#include "data/Curve.h"
#include "data/StudyDataController.h"
#include "platform/Dispatch.h"
#include "study/StudyLog.h"
#include "study/StudyVCor.h"
#include "study/WordsOptionsPopVCor.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "web/MyWKWebView.h"
#include "web/PageSchemes.h"

#include <QHash>
#include <QLayout>

namespace lumi {

namespace {
bool& planChartEnabled() {
    static bool enabled = true;
    return enabled;
}
const QString kPlanPage = QStringLiteral("StudyPlan/Charts/index.html");
// The tallest plan area the page may ask for; a larger answer keeps the first height.
constexpr int kMaxPlanHeight = 600;
} // namespace

void StudyVCor::setPlanChartEnabledForTests(bool enabled) {
    planChartEnabled() = enabled;
}

void StudyVCor::setupPlanWebView() {
    if (!planChartEnabled()) return;
    auto* view = new MyWKWebView(mPlanWebViewContainer);
    view->setObjectName(QStringLiteral("mPlanWebView"));
    view->resize(mPlanWebViewContainer->width(), mStudyPlanHeight);
    mPlanWebViewContainer->layout()->addWidget(view);
    mPlanWebView = view;
    view->enableCallDeviceWithDelegate(this);
    view->load(PageSchemes::urlForLocalPage(kPlanPage));
}

void StudyVCor::mWKWebViewDidFinishWithWebView(MyWKWebView* webView) {
    if (webView != mPlanWebView) return;
    QPointer<StudyVCor> self(this);
    SupportTools::delay(0.2, [self] {
        if (self) self->sendPlanScaleThenData();
    });
}

void StudyVCor::sendPlanScaleThenData() {
    if (!mPlanWebView) return;
    QPointer<StudyVCor> self(this);
    mPlanWebView->page()->runJavaScript(
        QStringLiteral("scaleViewport('osx');"), [self](const QVariant& answer) {
            if (!self) return;
            // The page answers the height it needs; anything else keeps the first height.
            bool ok = false;
            const int asked = qRound(answer.toDouble(&ok));
            const int h = ok && asked > 0 && asked <= kMaxPlanHeight ? asked : mStudyPlanHeight;
            // From now on the page's functions are there to be called.
            self->mPlanPageReady = true;
            self->mPlanWebViewContainerHeight = h + 5;
            self->mPlanWebViewContainer->setFixedHeight(self->mPlanWebViewContainerHeight);
            if (QWidget* p = self->mPlanWebViewContainer->parentWidget()) p->updateGeometry();
            self->refreshPlanData();
            emit self->planChartReady();
        });
}

void StudyVCor::refreshPlanData() {
    const bool curveMode =
        Settings::getDisplayingValueWithKey(Settings::Key::MemoMode) == Settings::Value::memo_mode_curve;
    const QJsonObject plan = mCountedPlanData
                                 ? *mCountedPlanData
                                 : makePlanData(StudyDataController::signalSource().allNewAddWords, curveMode,
                                                WordsOptionsPopVCor::memoMode(), Curve::currentTime());
    const auto json = SupportTools::encodeJsonFrom(plan);
    if (!json) {
        qCWarning(lcStudy) << "the plan data could not be written as JSON; the chart keeps its last data";
        return;
    }
    mLastPlanData = plan;
    // Before the page has loaded its script there is no updateInfo yet: the data goes to it
    // once it is ready (sendPlanScaleThenData).
    if (mPlanWebView && mPlanPageReady)
        mPlanWebView->page()->runJavaScript(QStringLiteral("updateInfo(") + *json + QStringLiteral(");"));
}

void StudyVCor::mWKWebViewDidReceiveCallDeviceWithAction(const QString& action,
                                                         const QJsonValue& /*object*/) {
    static const QHash<QString, int> items = {{"ACTION-ITEM-LEARNING", 0},
                                              {"ACTION-ITEM-START", 1},
                                              {"ACTION-ITEM-KNOWN", 2},
                                              {"ACTION-ITEM-FAMILIAR", 3},
                                              {"ACTION-ITEM-DANGER", 4}};
    const auto it = items.constFind(action);
    if (it == items.cend()) return;
    setMainWordsVCorByIndexPath(IndexPath{-2, it.value()});
}

} // namespace lumi
