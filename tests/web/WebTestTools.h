// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the page-view tests: a recording owner and waiting for loads and scripts.
#include "web/MyWKWebView.h"

#include <QBuffer>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QVariant>
#include <QtTest>

namespace lumi::test {

struct RecordingOwner : MyWKWebViewDelegate {
    QList<QPair<QString, QJsonValue>> messages;
    std::optional<bool> veto; // answer of the navigation veto; none: not implemented
    QList<QUrl> asked;
    int finished = 0;

    void mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) override {
        messages.append({action, object});
    }
    std::optional<bool> mWKWebViewShouldStartLoadWithWebView(MyWKWebView*, const QUrl& request) override {
        asked << request;
        return veto;
    }
    void mWKWebViewDidFinishWithWebView(MyWKWebView*) override { ++finished; }
    bool received(const QString& name) const {
        for (const auto& m : messages)
            if (m.first == name) return true;
        return false;
    }
};

// A PNG picture of one colour, for pages that show a pack's images.
inline QByteArray solidPng(int width, int height, const QColor& colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline bool loadAndWait(MyWKWebView* view, const QUrl& url, int timeoutMs = 20000) {
    QSignalSpy spy(view, &QWebEngineView::loadFinished);
    view->load(url);
    if (!spy.wait(timeoutMs)) return false;
    return spy.last().at(0).toBool();
}

// The script's result in the page; an invalid value when the page does not answer in time.
inline QVariant runScript(QWebEnginePage* page, const QString& script, int timeoutMs = 20000) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!done) qWarning() << "the page did not answer:" << script;
    return result;
}

inline QVariant runScript(MyWKWebView* view, const QString& script, int timeoutMs = 20000) {
    return runScript(view->page(), script, timeoutMs);
}

} // namespace lumi::test
