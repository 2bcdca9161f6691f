// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the study model reports to the user after an edit or a step of a sync: plain values that
// the model emits and the presenter in app shows (a toast, a modal alert, a progress notice),
// with the text to put on the pasteboard first. The texts are the program's own, exactly.
#include <QMetaType>
#include <QString>
#include <optional>

namespace lumi {

struct StudyDataNotice {
    enum class Kind {
        None,        // nothing to show
        Toast,       // message over the main window's content
        Alert,       // a modal warning alert: title, message, button
        Progress,    // a progress notice: title, message
        EndProgress, // the progress notice goes
    };
    Kind kind = Kind::None;
    std::optional<QString> title;
    std::optional<QString> message;
    QString button;
    // An alert that reports a success (shown as information, not as a warning).
    bool success = false;
    // Put on the general pasteboard before the notice is shown.
    std::optional<QString> pasteboard;

    static StudyDataNotice toast(const QString& text) {
        StudyDataNotice n;
        n.kind = Kind::Toast;
        n.message = text;
        return n;
    }
    static StudyDataNotice alert(const std::optional<QString>& title, const std::optional<QString>& message,
                                 const QString& button) {
        StudyDataNotice n;
        n.kind = Kind::Alert;
        n.title = title;
        n.message = message;
        n.button = button;
        return n;
    }
    static StudyDataNotice progress(const std::optional<QString>& title,
                                    const std::optional<QString>& message) {
        StudyDataNotice n;
        n.kind = Kind::Progress;
        n.title = title;
        n.message = message;
        return n;
    }
    static StudyDataNotice endProgress() {
        StudyDataNotice n;
        n.kind = Kind::EndProgress;
        return n;
    }
};

struct StudyDataOutcome {
    // The operation did what it was asked to (for a sync: the store holds the server's data, or
    // the upload alone was accepted).
    bool succeeded = true;
    StudyDataNotice notice;

    static StudyDataOutcome ok(StudyDataNotice notice = {}) { return {true, std::move(notice)}; }
    static StudyDataOutcome failed(StudyDataNotice notice = {}) { return {false, std::move(notice)}; }
};

} // namespace lumi

Q_DECLARE_METATYPE(lumi::StudyDataNotice)
Q_DECLARE_METATYPE(lumi::StudyDataOutcome)
