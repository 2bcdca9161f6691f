// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serves the pictures, styles and sounds that entries take from their pack's MDD volumes to the
// detail page, under the scheme "lumi-mdd": lumi-mdd://pack/<pack title>/<resource path>.
//
// The renderer's caller rewrites an entry's resource references (src="a.png", <link href="a.css">,
// "sound://a.mp3") into that form with the title of the entry's pack, so a style sheet's own
// relative url(...) resolves inside the same pack. The bytes come from a provider, the dictionary
// engine's resource look-up; it may be called from any thread.
//
// Only what entries use as resources is served: style sheets, pictures, fonts and sounds, each
// with the content type of its kind. Anything else (HTML, script, SVG, XML, packs' own files,
// unknown kinds) and bytes that are a document in disguise are refused: the web engine of this
// Qt gives a scheme handler no way to add response headers (no "nosniff", no policy), so a
// document must never be answered at all.
#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>

class QWebEngineProfile;

namespace lumi {

class MddSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static inline const QByteArray kScheme = QByteArrayLiteral("lumi-mdd");
    static inline const QString kHost = QStringLiteral("pack");

    using ResourceProvider =
        std::function<std::optional<QByteArray>(const QString& name, const QString& dizioName)>;

    // Declares the scheme to the web engine; must run before the QApplication is made.
    static void registerScheme();
    // The one handler, installed on a profile once (further calls do nothing).
    static MddSchemeHandler& shared();
    static void installOn(QWebEngineProfile* profile);
    // Where the bytes come from; none answers "not found".
    void setResourceProvider(ResourceProvider provider);

    // The address of a pack's resource.
    static QString resourceUrl(const QString& dizioName, const QString& name);
    // The entry's relative resource references turned into lumi-mdd addresses of its pack.
    static QString rewriteResourceLinks(const QString& html, const QString& dizioName);
    // The (pack title, resource path) of an address, none when it is not one of ours or climbs
    // out of the pack (".." segments).
    static std::optional<std::pair<QString, QString>> parseUrl(const QUrl& url);

    // The content type a resource is served with, by the kind its name gives; none when it is
    // not a resource kind or its bytes are a document (HTML, XML, SVG) under another name.
    static std::optional<QByteArray> servedContentType(const QString& name, const QByteArray& bytes);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    MddSchemeHandler() = default;
    ResourceProvider mProvider;
};

} // namespace lumi
