// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/SearchDetagliRenderer.h"

#include "data/StudyDataController.h"
#include "lookup/SearchDetagliVCor.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "tools/SupportTools.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace lumi {

// Turns dictionary results, the displayed word and its note into HTML and hands it to the word
// page as a script call. The render methods that take a view read the word from it, fetch the note
// from the study data, have an HTML builder compose the page and pass it to send(), which records
// the HTML on the view and runs the script. The full render picks a block builder per dictionary
// and writes the key text it settled on back to the view. Entry bodies go in as HTML, while the
// index, key and note texts are escaped.
SearchDetagliRenderer& SearchDetagliRenderer::shared() {
    static SearchDetagliRenderer renderer;
    return renderer;
}

// Missing and empty settings both give the default, so storing "" through the setter brings the
// default title back.
QString SearchDetagliRenderer::mMainDizioTitle() {
    auto title = platform::UserDefaults::standard().string(kMainDizioTitleKey);
    return title && !title->isEmpty() ? *title : kDefaultMainDizioTitle;
}

void SearchDetagliRenderer::setMMainDizioTitle(const QString& title) {
    platform::UserDefaults::standard().setString(kMainDizioTitleKey, title);
}

// ---- text helpers ----

QString SearchDetagliRenderer::escapeHtml(const QString& text) {
    // Works one character at a time, so an ampersand it has just written is not escaped again:
    // "<&" becomes "&lt;&amp;". The reserve leaves an eighth more room for the longer entities;
    // longer output still grows the string.
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        // The templates below put values in single-quoted attributes, so an unescaped apostrophe
        // in a title would end the attribute early.
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reduces entry HTML to one line of text. The order matters: script and style bodies go first,
// since removing only their tags would leave their code as text, and entities are decoded after
// the tags are gone, so "&lt;b&gt;" ends as a readable "<b>" instead of being stripped.
QString SearchDetagliRenderer::plainKeyText(const QString& html) {
    static const QRegularExpression dropped(QStringLiteral("<(script|style)\\b[^>]*>.*?</\\1\\s*>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blockTag(
        QStringLiteral("</?(br|p|div|li|ul|ol|tr|td|th|table|section|h[1-6]|hr|blockquote)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = html;
    text.replace(dropped, QStringLiteral(" "));
    // Block tags become a blank and other tags vanish: "<p>a</p><p>b</p>" gives "a b", while
    // "c<b>a</b>ne" gives "cane".
    text.replace(blockTag, QStringLiteral(" "));
    text.remove(tag);
    QString decoded;
    qsizetype last = 0;
    // One pass over the text, copying the stretch before each entity and then its replacement.
    // Decoded output is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        auto m = it.next();
        decoded += QStringView(text).mid(last, m.capturedStart() - last);
        QString name = m.captured(1);
        // Starts as the entity itself, so an unknown name or an unusable number stays as it was
        // written.
        QString replacement = m.captured(0);
        if (name.startsWith('#')) {
            bool ok = false;
            uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                            ? name.mid(2).toUInt(&ok, 16)
                            : name.mid(1).toUInt(&ok, 10);
            // Takes only real code points: zero, surrogates, values above 0x10FFFF and numbers too
            // large to parse are refused. "&#233;" gives "é", while "&#xD800;" is left alone.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else if (name == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (name == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (name == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (name == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (name == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (name == QLatin1String("nbsp"))
            replacement = QStringLiteral(" ");
        decoded += replacement;
        last = m.capturedEnd();
    }
    decoded += QStringView(text).mid(last);
    // A numeric "&#160;" decodes to U+00A0, which \s does not match without the Unicode option, so
    // it must become a plain blank before runs of blanks are collapsed.
    decoded.replace(QChar(0x00A0), QLatin1Char(' '));
    return decoded.replace(blanks, QStringLiteral(" ")).trimmed();
}

// JSON encoding quotes the HTML, so quotes and line breaks in it cannot break the script. The page
// function receives an array holding one string; when encoding fails there is no script.
std::optional<QString> SearchDetagliRenderer::makeDisplayContentScript(const QString& html) {
    auto json = SupportTools::encodeJsonFrom(QJsonArray{html});
    if (!json) return std::nullopt;
    return QStringLiteral("displayContent(") + *json + QStringLiteral(");");
}

// ---- blocks ----

QString SearchDetagliRenderer::makeAppuntoBlock(const std::optional<QString>& noteContent, bool touchAction) {
    if (!noteContent || noteContent->isEmpty()) return {};
    // Lines are split and escaped before they are joined with <br>; escaping afterwards would turn
    // the breaks into visible text. "a<b" and "c" on two lines give "a&lt;b<br>c".
    QStringList lines = noteContent->split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = escapeHtml(line);
    QString open = touchAction ? QStringLiteral("<div id='appuntoDiv' class='TouchAction'>")
                               : QStringLiteral("<div id='appuntoDiv'>");
    return open + lines.join(QStringLiteral("<br>")) + QStringLiteral("</div>");
}

QString SearchDetagliRenderer::fastRenderHTML(const QString& index, const QString& key,
                                              const std::optional<QString>& note) {
    // The Fast class marks both paragraphs as coming from the quick look-up. Here the note follows
    // the key, whereas the full and plain pages begin with it.
    QString head = QStringLiteral("<p id='theIndice' class='Fast TouchAction'>") + escapeHtml(index) +
                   QStringLiteral("</p><p id='theKeys' class='Fast TouchAction'>") + escapeHtml(key) +
                   QStringLiteral("</p>");
    return head + makeAppuntoBlock(note, false);
}

QString SearchDetagliRenderer::plainRenderHTML(const QList<ResultModel>& results,
                                               const std::optional<QString>& note) {
    QString sections;
    for (const ResultModel& r : results) {
        // A result without a main part adds no section; one with an empty main part still adds an
        // empty section.
        if (!r.result_mainpart) continue;
        sections += QStringLiteral("<section>") + *r.result_mainpart + QStringLiteral("</section>");
    }
    return makeAppuntoBlock(note, true) + sections;
}

SearchDetagliRenderer::FullRender
SearchDetagliRenderer::fullRenderHTML(const QString& index, const QString& key,
                                      const QList<ResultModel>& results, const std::optional<QString>& note,
                                      const QString& mainDizioTitle, const EntryParser& parser) {
    // Starts from the caller's key and is replaced by each main dictionary entry that yields
    // readable text, so with several such entries the last one wins.
    QString keyText = key;
    QString blocks;
    for (const ResultModel& r : results) {
        if (!r.dizio_name || !r.result_index || !r.result_mainpart) continue;
        const QString& mainpart = *r.result_mainpart;
        // An entry whose whole text is "nil" counts as having no content.
        if (mainpart == QLatin1String("nil")) continue;
        // Only entries written in the main dictionary's own format are parsed: a pack of that
        // title whose entries are plain HTML is shown as any other dictionary.
        if (*r.dizio_name == mainDizioTitle && WordShell::isStructuredEntry(mainpart)) {
            // A parser passed in takes precedence; an empty one falls back to the shared
            // WordShell.
            WordShell::oneword word = parser ? parser(*r.result_index, mainpart)
                                             : WordShell::shared().makeOneWord(*r.result_index, mainpart);
            QStringList keys = word.keys.value_or(QStringList());
            // The key text is the meaning line and becomes the stored meaning of the word: it is
            // kept as plain text, never the entry's HTML; nothing readable keeps the previous key.
            QString candidate = plainKeyText(keys.isEmpty() ? word.preferred_raw_value.value_or(QString())
                                                            : keys.join(QStringLiteral(", ")));
            if (!candidate.isEmpty()) keyText = candidate;
            // Gets the key text as updated just above, because the block shows the raw value
            // itself only when no key text exists for the head.
            blocks += MakeItalianHTMLStringWithOneWord(word, keyText);
        } else if (*r.dizio_name == kProverbsDizioTitle) {
            blocks += MakeOriginHTMLStringWithOriginString(mainpart);
        } else {
            blocks += MakeNormalDizioHtmlStringWithTitleString(*r.dizio_name, mainpart);
        }
    }
    // Built after the loop because parsing the entries may have changed the key text. The page
    // order is note, head, then blocks in result order.
    QString head =
        QStringLiteral("<p id='theIndice' class='TouchAction'>") + escapeHtml(index) + QStringLiteral("</p>");
    if (!keyText.isEmpty())
        head += QStringLiteral("<p id='theKeys' class='TouchAction'>") + escapeHtml(keyText) +
                QStringLiteral("</p>");
    return {makeAppuntoBlock(note, false) + head + blocks, keyText};
}

QString SearchDetagliRenderer::MakeItalianHTMLStringWithOneWord(const WordShell::oneword& oneWord,
                                                                const QString& keyText) {
    const QStringList keys = oneWord.keys.value_or(QStringList());
    const QList<WordShell::oneproperty> propertys =
        oneWord.propertys.value_or(QList<WordShell::oneproperty>());
    QString result;
    // With neither keys nor properties the raw value is all there is. It is shown here only if the
    // key text is empty, for example when the raw value holds just an image; otherwise the head
    // already carries it.
    if (keys.isEmpty() && propertys.isEmpty()) {
        if (oneWord.preferred_raw_value && keyText.isEmpty())
            result = QStringLiteral("<p id='theKeys'>") + trimLeadingBreakTag(*oneWord.preferred_raw_value) +
                     QStringLiteral("</p>");
    } else {
        // Two strings grow side by side: contents is the summary with links, body holds the full
        // meanings they point to. Whether the summary is used is decided only after the meanings
        // are counted.
        QString contents = QStringLiteral("<ul class='sommario'>");
        QString body =
            QStringLiteral("<div id='main'><input class='functionButton' value='详细释义和例句' "
                           "type='button'/><div id='italian_main' class='checkerDIV TouchAction'>");
        int allMeans = 0;
        int meansWithFrases = 0;
        for (qsizetype p = 0; p < propertys.size(); ++p) {
            const WordShell::oneproperty& property = propertys[p];
            const QString propertyKey = property.property_key.value_or(QString());
            body += QStringLiteral("<div class=\"property\">") + propertyKey + QStringLiteral("</div>");
            contents += QStringLiteral("<div class='sommarioProperty'>") + propertyKey;
            const QString note = property.property_note.value_or(QString());
            if (!note.isEmpty()) {
                QString extra;
                // The first match wins, so a note with both words is styled as riflessivo. The
                // leading blank in extra separates it from the class name before it.
                if (note.contains(QStringLiteral("自反")))
                    extra = QStringLiteral(" riflessivo");
                else if (note.contains(QStringLiteral("副词")))
                    extra = QStringLiteral(" avv");
                body += QStringLiteral("<div class='property-note") + extra + QStringLiteral("'>") + note +
                        QStringLiteral("</div>");
                contents += QStringLiteral("<br><div class='property-note-indicator") + extra +
                            QStringLiteral("'>") + note + QStringLiteral("</div>");
            }
            const QList<WordShell::onemean> means = property.means.value_or(QList<WordShell::onemean>());
            for (qsizetype s = 0; s < means.size(); ++s) {
                ++allMeans;
                const WordShell::onemean& mean = means[s];
                // A mean without a frases list is counted in allMeans but appears in neither
                // string. A list that is present but empty still gives a heading and a summary
                // link.
                if (!mean.frases) continue;
                ++meansWithFrases;
                // Digits are joined, not added: property 0, mean 2 gives "02", used both as the id
                // in the body and as the link target in the summary.
                const QString anchor = QString::number(p) + QString::number(s);
                const QString meanKey = mean.mean_key.value_or(QString());
                body += QStringLiteral("<span class=\"oneMean\" id='") + anchor + QStringLiteral("'><span>") +
                        meanKey + QStringLiteral("</span></span>");
                contents += QStringLiteral("<li><a href='#") + anchor + QStringLiteral("'>") + meanKey +
                            QStringLiteral("</a></li>");
                for (const WordShell::onefrase& frase : *mean.frases) {
                    body += QStringLiteral("<div class='oneFrase'>");
                    if (frase.frase)
                        body += QStringLiteral("<span class='frase-body'>") + *frase.frase +
                                QStringLiteral("</span>");
                    if (frase.mean)
                        body += QStringLiteral("<span class='frase-mean'>") + *frase.mean +
                                QStringLiteral("</span>");
                    body += QStringLiteral("</div>");
                }
            }
            contents += QStringLiteral("</div>");
        }
        contents += QStringLiteral("</ul>");
        body += QStringLiteral("</div></div>");
        // The summary is placed in front from seven listed means on: with six the result is the
        // body alone.
        if (meansWithFrases >= 7) {
            result = contents + body;
        } else {
            result = body;
            // A block with no means and at most one property starts hidden. Means that were
            // skipped for lack of frases still count here and keep it visible. The full quoted id
            // is matched so that italian_main is left alone.
            if (allMeans == 0 && propertys.size() <= 1)
                result.replace(QStringLiteral("id='main'"), QStringLiteral("id='main' class='Hidden'"));
        }
    }
    const QString alias = oneWord.alias_string.value_or(QString());
    if (!alias.isEmpty())
        result =
            QStringLiteral("<p id='alias' class='italian_alias'>") + alias + QStringLiteral("</p>") + result;
    return result;
}

QString SearchDetagliRenderer::MakeOriginHTMLStringWithOriginString(const QString& originString) {
    static const QString synonyms = QStringLiteral("<b>SYNONYMS</font></b>");
    static const QString antonyms = QStringLiteral("<b>ANTONYMS</font></b>");
    QString origin = originString;
    QString semantic;
    // The synonyms marker is tried first and the loop stops at the first hit. For "X", synonyms
    // "a", antonyms "b", origin becomes "X" and semantic keeps both lists; a second round would
    // overwrite them and leave "a" inside origin.
    for (const QString& marker : {synonyms, antonyms}) {
        if (!originString.contains(marker)) continue;
        QStringList pieces = originString.split(marker);
        origin = pieces.value(0);
        // The marker is put back because split() removes it and the tests below look for it to
        // tell which lists are present.
        semantic = marker + pieces.value(1);
        break;
    }
    // An entry that begins with a marker has no text before it, and so gets no conjugation block.
    if (!origin.isEmpty()) {
        static const QList<QPair<QString, QString>> table = {
            {QStringLiteral("INFINITO"), QStringLiteral("不定式")},
            {QStringLiteral("PARTICIPIO"), QStringLiteral("分词")},
            {QStringLiteral("GERUNDIO"), QStringLiteral("动名词")},
            {QStringLiteral("INDICATIVO"), QStringLiteral("直陈式")},
            {QStringLiteral("CONGIUNTIVO"), QStringLiteral("虚拟式")},
            {QStringLiteral("CONDIZIONALE"), QStringLiteral("条件式")},
            {QStringLiteral("IMPERATIVO"), QStringLiteral("命令式")},
        };
        for (const auto& [keyword, label] : table) {
            // Only the first occurrence of each mood name gets a label. Each search runs on the
            // text as already extended, so earlier insertions do not shift its position wrongly.
            qsizetype at = origin.indexOf(keyword);
            if (at < 0) continue;
            origin.insert(at + keyword.size(), QStringLiteral("<span>") + label + QStringLiteral("<span>"));
        }
        origin =
            QStringLiteral("<div id='OriDiv'><input class='functionButton' value='变位表' type='button'/>"
                           "<div class='checkerDIV TouchAction'>") +
            origin + QStringLiteral("</div></div>");
    }
    QString synonymBlock;
    QString antonymBlock;
    if (!semantic.isEmpty()) {
        const QString close = QStringLiteral("</div></div>");
        const QString synOpen =
            QStringLiteral("<div class='SemDiv'><input class='functionButton' value='近义词' "
                           "type='button'/><div class='checkerDIV TouchAction'>");
        const QString antOpen =
            QStringLiteral("<div class='SemDiv'><input class='functionButton' value='反义词' "
                           "type='button'/><div class='checkerDIV TouchAction'>");
        bool hasSyn = semantic.contains(synonyms);
        bool hasAnt = semantic.contains(antonyms);
        if (hasSyn && hasAnt) {
            // Splitting at the antonyms marker leaves the synonyms on the left, still led by their
            // own marker, and the antonyms on the right.
            QStringList pieces = semantic.split(antonyms);
            synonymBlock = synOpen + pieces.value(0) + close;
            antonymBlock = antOpen + pieces.value(1) + close;
        } else if (hasAnt) {
            antonymBlock = antOpen + semantic + close;
        } else if (hasSyn) {
            synonymBlock = synOpen + semantic + close;
        }
        // The button captions name the lists, so the markers are dropped. On a block that was not
        // built this does nothing.
        synonymBlock.remove(synonyms);
        antonymBlock.remove(antonyms);
    }
    return origin + synonymBlock + antonymBlock;
}

QString SearchDetagliRenderer::MakeNormalDizioHtmlStringWithTitleString(const QString& titleString,
                                                                        const QString& contentString) {
    QString title = titleString;
    title.remove(QStringLiteral("《")).remove(QStringLiteral("》"));
    // A title containing one of these phrases is replaced whole by a short caption, whatever else
    // it says.
    if (title.contains(QStringLiteral("同义词辨析"))) title = QStringLiteral("近义词 辨析");
    if (title.contains(QStringLiteral("动词搭配"))) title = QStringLiteral("动词搭配讲解");
    // A pack's title comes from its file: it is text, and it sits in an attribute.
    return QStringLiteral("<div><input class='functionButton' value='") + escapeHtml(title) +
           QStringLiteral("' type='button'/><div class='checkerDIV TouchAction'>") + contentString +
           QStringLiteral("</div></div>");
}

QString SearchDetagliRenderer::MakeDizioCSSAndJS() {
    QFile file(platform::Bundle::resourcePath() +
               QStringLiteral("/LumivocareWebPage/SearchDetail/index.html"));
    // An unreadable page file gives an empty string, with no other sign of failure.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // The encoding is detected from the leading bytes, with UTF-8 when they do not settle it.
    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

} // namespace lumi

namespace lumi {

// Takes the first note whose parent word equals the text exactly. The search stops there even if
// that note has no content, so an empty result can mean either no note or a note without content.
std::optional<QString> SearchDetagliRenderer::appuntoContentOfWord(const QString& word) {
    for (Appunto* appunto : StudyDataController::shared().allAppuntis) {
        if (appunto->parent_word() && *appunto->parent_word() == word) return appunto->content();
    }
    return std::nullopt;
}

} // namespace lumi

namespace lumi {

// The recorded HTML and the page change together: without a view or a script neither is touched.
void SearchDetagliRenderer::send(SearchDetagliVCor* view, const QString& html) {
    if (!view) return;
    auto script = makeDisplayContentScript(html);
    if (!script) return;
    view->setShownHtml(html);
    view->evaluatePageScript(*script);
}

void SearchDetagliRenderer::doFastRenderWithResultIndex(SearchDetagliVCor* view, const QString& resultIndex,
                                                        const QString& resultMean) {
    if (!view) return;
    // The note is looked up by the view's displayed word, not by resultIndex, so the view must
    // hold its word before this call.
    send(view, fastRenderHTML(resultIndex, resultMean, appuntoContentOfWord(view->mDisplayingIndexString)));
}

void SearchDetagliRenderer::doPlainRenderWithResults(SearchDetagliVCor* view,
                                                     const QList<ResultModel>& results) {
    if (!view) return;
    send(view, plainRenderHTML(results, appuntoContentOfWord(view->mDisplayingIndexString)));
}

void SearchDetagliRenderer::doFullRenderWithResults(SearchDetagliVCor* view,
                                                    const QList<ResultModel>& results) {
    if (!view) return;
    // The view's current key goes in as the fallback for results that yield no readable key.
    FullRender page = fullRenderHTML(view->mDisplayingIndexString, view->mDisplayingKeyString, results,
                                     appuntoContentOfWord(view->mDisplayingIndexString), mMainDizioTitle());
    // Kept on the view so that a later full render starts from this text.
    view->mDisplayingKeyString = page.keyText;
    send(view, page.html);
}

} // namespace lumi
