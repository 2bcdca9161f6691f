// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures of the dictionary file page: a resource folder of its own holding the real page, the
// window opened and its page started, the calls made on the page, drops sent to the view's
// render widget as a file manager sends them, and scripts run in the page.
#include "../web/WebTestTools.h"
#include "dictionary/MdxFileManager.h"
#include "tools/MyFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace lumi::test {

inline bool writeFile(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(content) == content.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString packFolder() {
    QString folder = MyFileManager::appMdxFilesFolderUrl().toLocalFile();
    if (folder.endsWith('/')) folder.chop(1);
    return folder;
}

// A resource folder with a copy of the program's local pages and an empty "packs" folder; the
// program reads its resources from it while the object lives.
struct PageResources {
    QTemporaryDir dir;
    QByteArray previous;

    static bool copyTree(const QString& from, const QString& to) {
        if (!QDir().mkpath(to)) return false;
        const QDir source(from);
        for (const QFileInfo& info : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString target = to + "/" + info.fileName();
            if (info.isDir() ? !copyTree(info.filePath(), target) : !QFile::copy(info.filePath(), target))
                return false;
        }
        return true;
    }
    bool install() {
        previous = qgetenv("LUMIVOCARE_RESOURCES");
        const QString pages = QString::fromLocal8Bit(previous) + "/LumivocareWebPage";
        if (!QFileInfo::exists(pages + "/MdxFileManager/index.html")) return false;
        if (!copyTree(pages, dir.path() + "/LumivocareWebPage") || !QDir().mkpath(packs())) return false;
        qputenv("LUMIVOCARE_RESOURCES", dir.path().toUtf8());
        return true;
    }
    QString packs() const { return dir.path() + "/packs"; }
    ~PageResources() {
        if (!previous.isNull()) qputenv("LUMIVOCARE_RESOURCES", previous);
    }
};

// The open file page: the calls made on it and the reloads its closing asked for.
struct OpenFilePage {
    QStringList scripts;
    int reloads = 0;
    QPointer<MdxFileManager> connected;

    MdxFileManager* manager() const { return MdxFileManager::holder(); }
    QWebEnginePage* page() const { return manager()->mWebView->page(); }

    // Shows the window; the first showing waits until the page has started (its lists, language
    // and switch sent after the load).
    bool open() {
        MdxFileManager* m = MdxFileManager::holder();
        const bool fresh = connected != m;
        if (fresh) {
            connected = m;
            scripts.clear();
            QObject::connect(m, &MdxFileManager::closedAfterChange, m, [this] { ++reloads; });
        }
        m->show();
        if (fresh) {
            if (!m->mWebView) return false;
            QObject::connect(m->mWebView, &WKWebViewWithDrop::pageScriptEvaluated, m,
                             [this](const QString& s) { scripts << s; });
            // The first showing's own refreshLists ran before the recorder was connected.
            if (!QTest::qWaitFor([&] { return started(); }, 30000)) return false;
        }
        return true;
    }
    bool started() const {
        for (const QString& s : scripts)
            if (s.startsWith("setPreferredLanguage(")) return true;
        return false;
    }
    void close() { manager()->close(); }

    // Scripts whose text begins with the call's name.
    QStringList callsOf(const QString& name) const {
        QStringList found;
        for (const QString& s : scripts)
            if (s.startsWith(name + "(")) found << s;
        return found;
    }

    QWidget* renderWidget() const {
        auto* view = manager()->mWebView.data();
        if (QWidget* proxy = view->focusProxy()) return proxy;
        const auto children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return children.isEmpty() ? view : children.first();
    }

    // A drag from a file manager: it comes over the view, then drops these files.
    void dropFiles(const QList<QUrl>& urls) {
        QWidget* target = renderWidget();
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at(200, 200);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }

    QVariant run(const QString& script) { return runScript(page(), script, 15000); }
};

} // namespace lumi::test
