// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StudyDataPresenter.h"

#include "app/MainVCor.h"
#include "data/StudyDataController.h"
#include "tools/Alert.h"
#include "tools/LoginLimit.h"
#include "tools/SupportTools.h"

#include <QCoreApplication>

namespace lumi {

namespace {

// Carries the study model's notices to the screen. install connects the model's edit and sync
// signals to show and hands the model a login check; show then copies a notice's text to the
// pasteboard and picks toast, alert or progress by its kind. Two replaceable functions, held as
// statics inside their accessors, redirect the toast and the login prompt's context; while they
// are empty the real ones are used.
std::function<QWidget*()>& contextOverride() {
    static std::function<QWidget*()> f;
    return f;
}

std::function<void(const QString&)>& toastSink() {
    static std::function<void(const QString&)> f;
    return f;
}

} // namespace

void StudyDataPresenter::install() {
    // The static pointer makes a second call return early; without it each signal would be
    // connected twice and its notice shown twice. The object belongs to qApp, and as the context
    // of the connections it ends them when it is destroyed.
    static StudyDataPresenter* presenter = nullptr;
    if (presenter) return;
    presenter = new StudyDataPresenter(qApp);
    StudyDataController& model = StudyDataController::signalSource();
    connect(&model, &StudyDataController::editFinished, presenter,
            [](const StudyDataOutcome& outcome) { show(outcome.notice); });
    connect(&model, &StudyDataController::syncProgressed, presenter,
            [](const StudyDataNotice& notice) { show(notice); });
    connect(&model, &StudyDataController::syncFinished, presenter,
            [](const StudyDataOutcome& outcome) { show(outcome.notice); });
    StudyDataController::setSyncLoginCheck([] {
        QWidget* context =
            contextOverride() ? contextOverride()() : static_cast<QWidget*>(MainVCor::holder());
        // With no view to put a prompt over, the check answers false without asking.
        if (!context) return false;
        return LoginLimit::checkLogin(context, QStringLiteral("无法同步学习数据到云端"));
    });
}

void StudyDataPresenter::show(const StudyDataNotice& notice) {
    if (notice.pasteboard) SupportTools::setPasteboardStringWithContent(*notice.pasteboard);
    switch (notice.kind) {
    case StudyDataNotice::Kind::None:
        break;
    case StudyDataNotice::Kind::Toast:
        if (toastSink())
            toastSink()(notice.message.value_or(QString()));
        else
            SupportTools::showToastByMessage(notice.message.value_or(QString()));
        break;
    case StudyDataNotice::Kind::Alert:
        if (notice.success)
            Alert::showSuccessAlertByTitle(notice.title.value_or(QString()), notice.message, notice.button);
        else
            Alert::showWarningAlertByTitle(notice.title.value_or(QString()), notice.message, notice.button);
        break;
    case StudyDataNotice::Kind::Progress:
        Alert::showProgressingAlertWithTitle(notice.title.value_or(QString()), notice.message);
        break;
    case StudyDataNotice::Kind::EndProgress:
        Alert::hideProgressingAlert();
        break;
    }
}

void StudyDataPresenter::setSyncContextForTests(std::function<QWidget*()> context) {
    contextOverride() = std::move(context);
}

void StudyDataPresenter::setToastSinkForTests(std::function<void(const QString&)> sink) {
    toastSink() = std::move(sink);
}

} // namespace lumi
