// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page view of the dictionary file page: a MyWKWebView that takes an MDX file dragged in
// from a file manager and copies it into the dictionary-pack folder.
//
// The web engine hands drag events to its render widget, a child of the view, not to the view
// itself: the view watches that child and catches drags that come from outside the program
// before the page sees them (drags that start inside the page are left to the page).
#include "web/MyWKWebView.h"

#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

namespace lumi {

// Told when a dropped pack has been copied into the dictionary-pack folder.
class WKWebViewDropDelegate {
public:
    virtual ~WKWebViewDropDelegate() = default;
    virtual void webviewDidFinishDrop() {}
};

class WKWebViewWithDrop : public MyWKWebView {
    Q_OBJECT
public:
    static inline const QString kNoFileInfoToast = QStringLiteral("获取文件信息失败");
    static inline const QString kInvalidFileToast = QStringLiteral("无效的文件");
    static inline const QString kCopyFailedToast = QStringLiteral("文件复制失败");

    explicit WKWebViewWithDrop(QWidget* parent = nullptr);

    // The owner; it outlives the view (the view is its child).
    WKWebViewDropDelegate* mWKWebViewDropDelegate = nullptr;

    // Runs a call in the page without waiting for it; every call made on the page goes through here.
    void evaluatePageScript(const QString& script);

    // A drag came over the view / left it.
    void draggingEntered();
    void draggingExited();
    // The drag ended with a drop of these files: the first one is copied when it is an ".mdx"
    // file, and the delegate is told. Answers the toast shown, empty on success.
    QString draggingEnded(const QList<QUrl>& urls);

signals:
    void pageScriptEvaluated(const QString& script);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchChild(QObject* child);
    bool isFromOutside(const QObject* source) const;
    void showToast(const QString& message);

    bool mOutsideDragOver = false; // a drag from outside the program is over the view
};

} // namespace lumi
