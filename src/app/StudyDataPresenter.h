// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shows what the study model reports: the toasts, alerts, progress notices and pasteboard texts
// of its edits, backups and syncs, exactly as the model words them. Installed once at start-up
// (LayerSeams), together with the sync's login check (the main view exists and a user is logged
// in, else the login prompt over the main view).
#include "data/StudyDataOutcome.h"

#include <QObject>
#include <functional>

class QWidget;

namespace lumi {

class StudyDataPresenter : public QObject {
    Q_OBJECT
public:
    // Connects to the model's signals (once; later calls do nothing).
    static void install();
    // Shows one notice: its pasteboard text first, then the toast, alert or progress notice.
    static void show(const StudyDataNotice& notice);

    // Tests: what stands in for the main view as the login prompt's context, and where the
    // toasts go instead of over the main window.
    static void setSyncContextForTests(std::function<QWidget*()> context);
    static void setToastSinkForTests(std::function<void(const QString&)> sink);

private:
    using QObject::QObject;
};

} // namespace lumi
