// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/Alert.h"
#include "tools/ToolsLog.h"

#include "platform/NotificationCenter.h"
#include "tools/SupportTools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace lumi {

// Builds the modal alerts and desktop notices and turns the user's answer into a return value, a
// callback or an action. Modal alerts fill a Spec and pass it to runModal, which blocks until
// there is an answer: 1000 plus the button's position, or 0 when the dialog is closed without one.
// Notices skip runModal and go through deliverNotice to the notification centre. Two
// function-local statics hold the replaceable parts, the test presenter and the actions; both
// start empty and are tested before use.
static Alert::Presenter& presenter() {
    static Alert::Presenter p;
    return p;
}

// An installed presenter answers each later runModal call until it is replaced; passing an empty
// one brings the real dialog back.
void Alert::setPresenterForTests(Presenter p) {
    presenter() = std::move(p);
}

static Alert::Actions& actions() {
    static Alert::Actions a;
    return a;
}

// Replaces both handlers together, so a handler left unset in the argument is cleared even if it
// was installed before.
void Alert::setActions(Actions a) {
    actions() = std::move(a);
}

int Alert::runModal(Spec& spec) {
    // The presenter gets the caller's own Spec, so a change it makes to inputText reaches the
    // caller just as typed text does.
    if (presenter()) return presenter()(spec);
    // A plain dialog rather than QMessageBox: QMessageBox sorts buttons by role, and the
    // answers here depend on the order in which the buttons were added.
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("澜图"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(&dialog);
    const auto sp =
        spec.style == Style::Warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(dialog.style()->standardIcon(sp).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout();
    if (!spec.messageText.isEmpty()) {
        auto* m = new QLabel(spec.messageText, &dialog);
        m->setTextFormat(Qt::PlainText); // texts may quote names and pages: never read as HTML
        QFont f = m->font();
        f.setBold(true);
        m->setFont(f);
        m->setWordWrap(true);
        texts->addWidget(m);
    }
    if (!spec.informativeText.isEmpty()) {
        // Callers pad this text with line breaks; trimming drops them here, while a presenter
        // still sees the padded text.
        auto* i = new QLabel(spec.informativeText.trimmed(), &dialog);
        i->setTextFormat(Qt::PlainText);
        i->setWordWrap(true);
        texts->addWidget(i);
    }
    QLineEdit* field = nullptr;
    if (spec.hasInputField) {
        field = new QLineEdit(spec.inputText, &dialog);
        field->setFixedSize(300, 24);
        texts->addWidget(field);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    int answer = kFirstButton;
    for (int i = 0; i < spec.buttons.size(); ++i) {
        auto* b = new QPushButton(spec.buttons[i], &dialog);
        // Enter triggers the first button at the start, so the order of spec.buttons also decides
        // the default answer.
        if (i == 0) b->setDefault(true);
        // The index is captured by value because the loop has moved on by the time of a click: the
        // button at index 2 answers 1002. The dialog and answer can be captured by reference
        // because exec() below blocks while both are alive.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &answer, i] {
            answer = kFirstButton + i;
            dialog.done(QDialog::Accepted);
        });
        row->addWidget(b);
    }
    layout->addLayout(row);
    // Closing the dialog without a button (Escape, the window's close box) answers no button.
    if (dialog.exec() != QDialog::Accepted) answer = 0;
    // The text is copied back whatever the answer was, so callers must check the answer before
    // using it. It has to happen here, since the field dies with the dialog on return.
    if (field) spec.inputText = field->text();
    return answer;
}

namespace {

// A one-button alert: the title alone, or the title over the message.
Alert::Spec titledSpec(const QString& title, const std::optional<QString>& message, const QString& actionText,
                       Alert::Style style) {
    // Title "A" with message "B" gives a bold "A" over "B". Without a message, "A" goes into
    // informativeText and appears in normal weight.
    Alert::Spec spec;
    if (message) {
        spec.messageText = title;
        spec.informativeText = "\n" + *message + "\n";
    } else {
        spec.informativeText = title;
    }
    spec.style = style;
    spec.buttons = {actionText};
    return spec;
}

} // namespace

void Alert::showWarningAlertByTitle(const QString& title, const std::optional<QString>& message,
                                    const QString& actionText) {
    Spec spec = titledSpec(title, message, actionText, Style::Warning);
    runModal(spec);
}

void Alert::showSuccessAlertByTitle(const QString& title, const std::optional<QString>& message,
                                    const QString& actionText) {
    // The same layout as a warning, with the information icon.
    Spec spec = titledSpec(title, message, actionText, Style::Informational);
    runModal(spec);
}

void Alert::showConfirmByTitle(const QString& title, const std::optional<QString>& message,
                               const QString& actionText,
                               const std::function<void(bool)>& completionHandler) {
    Spec spec;
    if (message) {
        spec.messageText = title;
        spec.informativeText = *message;
    } else {
        spec.informativeText = title;
    }
    // Cancel comes first, which makes it the default button and puts the action at 1001.
    spec.buttons = {QStringLiteral("取消"), actionText};
    const int answer = runModal(spec);
    // Both cancel (1000) and closing the dialog (0) report false; only the action reports true. An
    // empty handler is allowed and is skipped.
    if (completionHandler) completionHandler(answer == kSecondButton);
}

std::optional<QString> Alert::showInputAlertByTitle(const QString& title,
                                                    const std::optional<QString>& defaultText) {
    Spec spec;
    spec.messageText = title;
    spec.buttons = {QStringLiteral("好的"), QStringLiteral("取消")};
    spec.hasInputField = true;
    spec.inputText = defaultText.value_or(QString());
    // Here the confirming button comes first, unlike in showConfirmByTitle, so 1000 means
    // accepted. An emptied field returns an empty string, which callers can tell apart from the
    // nullopt of a cancelled or closed dialog.
    if (runModal(spec) == kFirstButton) return spec.inputText;
    return std::nullopt;
}

void Alert::showUnloginAlertWithContext(QWidget* context, const QString& message) {
    Spec spec;
    spec.messageText = QStringLiteral("您还没有登录哦");
    spec.informativeText = "\n" + message;
    spec.style = Style::Informational;
    spec.buttons = {QStringLiteral("登录 | 注册"), QStringLiteral("再逛逛")};
    // Declining (1001) and closing the dialog (0) both end here without opening anything.
    if (runModal(spec) != kFirstButton) return;
    // Calling an empty std::function throws, so an uninstalled handler is logged instead.
    if (actions().showLogin)
        actions().showLogin(context);
    else
        qCWarning(lcTools).noquote() << "no login window is installed; the login prompt opened nothing";
}

void Alert::showAutoSyncAlert() {
    Spec spec;
    spec.messageText = QStringLiteral("欢迎回到澜图");
    spec.informativeText = QStringLiteral("\n似乎在服务器有一些您的学习数据, 同步一下吗?\n");
    spec.style = Style::Informational;
    spec.buttons = {QStringLiteral("现在同步"), QStringLiteral("暂不")};
    // Only an explicit click on the first button, or Enter on it, starts the sync; closing the
    // dialog counts as declining.
    if (runModal(spec) != kFirstButton) return;
    if (actions().syncStudyData)
        actions().syncStudyData();
    else
        qCWarning(lcTools).noquote() << "no study-data sync is installed; the sync offer started nothing";
}

// A progress notice stays until it is hidden or the next notice replaces it; other notices
// last as long as the notification service keeps them.
enum class NoticeLifetime { ServiceDefault, UntilRemoved };

static void deliverNotice(const QString& title, const std::optional<QString>& subtitle,
                          NoticeLifetime lifetime = NoticeLifetime::ServiceDefault) {
    auto& centre = platform::NotificationCenter::shared();
    // Clearing first keeps at most one of these notices showing, and it is also how a new notice
    // ends a progress notice.
    centre.removeAllDeliveredNotifications();
    // A lone title is delivered in the subtitle place under an empty title: "A" alone becomes ("",
    // "A"), while "A" with subtitle "B" stays ("A", "B").
    const QString shownTitle = subtitle ? title : QString();
    const QString shownSubtitle = subtitle ? *subtitle : title;
    if (lifetime == NoticeLifetime::UntilRemoved)
        centre.deliverUntilRemoved(shownTitle, shownSubtitle);
    else
        centre.deliver(shownTitle, shownSubtitle);
}

// Whoever shows this must call hideProgressingAlert when the work ends, on failure too, unless
// another notice follows.
void Alert::showProgressingAlertWithTitle(const QString& title, const std::optional<QString>& message) {
    deliverNotice(title, message, NoticeLifetime::UntilRemoved);
}

// Clears whatever notices are delivered, not just a progress one, and needs no earlier show call.
void Alert::hideProgressingAlert() {
    platform::NotificationCenter::shared().removeAllDeliveredNotifications();
}

void Alert::showNotificationByTitle(const QString& title, const std::optional<QString>& subtitle,
                                    const std::optional<double>& removeDelay) {
    deliverNotice(title, subtitle);
    if (removeDelay)
        SupportTools::delay(*removeDelay,
                            [] { platform::NotificationCenter::shared().removeAllDeliveredNotifications(); });
}

} // namespace lumi
