// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/WKWebViewWithDrop.h"

#include "dictionary/DictionaryLog.h"
#include "dictionary/MdxFileManager.h"
#include "tools/MyFileManager.h"
#include "tools/SupportTools.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QWebEnginePage>

namespace lumi {

WKWebViewWithDrop::WKWebViewWithDrop(QWidget* parent) : MyWKWebView(parent) {
    // The file page's controller takes all of its messages; the page host acts on none.
    mHandlesGlobalMessages = false;
    setAcceptDrops(true);
    for (QObject* child : children())
        watchChild(child);
}

void WKWebViewWithDrop::evaluatePageScript(const QString& script) {
    emit pageScriptEvaluated(script);
    page()->runJavaScript(script);
}

void WKWebViewWithDrop::watchChild(QObject* child) {
    if (child) child->installEventFilter(this);
}

bool WKWebViewWithDrop::event(QEvent* event) {
    // The render widget is made (and remade) by the engine as a child of the view.
    if (event->type() == QEvent::ChildAdded) watchChild(static_cast<QChildEvent*>(event)->child());
    return MyWKWebView::event(event);
}

bool WKWebViewWithDrop::isFromOutside(const QObject* source) const {
    for (const QObject* o = source; o; o = o->parent())
        if (o == this) return false;
    return true;
}

bool WKWebViewWithDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!isFromOutside(e->source())) break;
        mOutsideDragOver = true;
        draggingEntered();
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (!isFromOutside(e->source())) break;
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
    }
    case QEvent::DragLeave:
        // A leave carries no source: it belongs to the page unless a drag from outside is over it.
        if (!mOutsideDragOver) break;
        mOutsideDragOver = false;
        draggingExited();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!isFromOutside(e->source())) break;
        mOutsideDragOver = false;
        e->setDropAction(Qt::CopyAction);
        e->accept();
        const QList<QUrl> urls = e->mimeData() ? e->mimeData()->urls() : QList<QUrl>{};
        draggingEnded(urls);
        return true;
    }
    default:
        break;
    }
    return MyWKWebView::eventFilter(watched, event);
}

void WKWebViewWithDrop::draggingEntered() {
    evaluatePageScript(QStringLiteral("showDragingMask(true);"));
}

void WKWebViewWithDrop::draggingExited() {
    evaluatePageScript(QStringLiteral("showDragingMask(false);"));
}

void WKWebViewWithDrop::showToast(const QString& message) {
    // Over the file page's own window, where the drop was made.
    SupportTools::showToastByMessage(message, window());
}

QString WKWebViewWithDrop::draggingEnded(const QList<QUrl>& urls) {
    evaluatePageScript(QStringLiteral("showDragingMask(false);"));

    // Only the first file counts.
    if (urls.isEmpty() || !urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty()) {
        qCWarning(lcDictionary) << "drop: no file in the dragged data; nothing was copied";
        showToast(kNoFileInfoToast);
        return kNoFileInfoToast;
    }
    const QFileInfo source(urls.first().toLocalFile());
    const QString name = source.fileName();
    // The extension exactly "mdx"; a folder that happens to be named so is no pack.
    if (source.suffix() != QLatin1String("mdx") || !MdxFileManager::isSafePackTitle(name) ||
        !source.isFile()) {
        qCWarning(lcDictionary).noquote() << "drop: refused" << source.filePath() << "(not an .mdx file)";
        showToast(kInvalidFileToast);
        return kInvalidFileToast;
    }
    // A file that only bears the name (empty, cut short, anything else) is not taken in.
    if (const auto reason = MdxFileManager::unreadableReasonOfPackAt(source.filePath())) {
        qCWarning(lcDictionary).noquote() << "drop: refused" << source.filePath() << "(" << *reason << ")";
        showToast(kInvalidFileToast);
        return kInvalidFileToast;
    }

    const QUrl folderUrl = MyFileManager::appMdxFilesFolderUrl();
    QString folder = folderUrl.toLocalFile();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const auto target = MyFileManager::pathOfDirectory(folder, name);
    // A file of that name is never replaced.
    if (!MyFileManager::tryMakeFolderWithUrl(folderUrl) || !target || QFileInfo(*target).exists() ||
        QFileInfo(*target).isSymLink() || !QFile::copy(source.filePath(), *target)) {
        qCWarning(lcDictionary).noquote()
            << "drop: could not copy" << source.filePath() << "into" << folder << "; nothing was added";
        showToast(kCopyFailedToast);
        return kCopyFailedToast;
    }

    if (mWKWebViewDropDelegate) mWKWebViewDropDelegate->webviewDidFinishDrop();
    return QString();
}

} // namespace lumi
