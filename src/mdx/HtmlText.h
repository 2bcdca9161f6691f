// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text helpers over entry bodies: tags and entities, the short meaning, StyleSheet markers.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lumi::mdx {

// Decodes the named entities of HTML's core set (&amp; &lt; &gt; &quot; &apos; &nbsp;) and numeric ones.
QString decodeEntities(QStringView text);
// The text of an HTML fragment: tags removed (block tags such as <br> and <p> read as a blank),
// <script> and <style> contents dropped, entities decoded. Blanks are kept as they are.
void stripTags(QStringView html, QString& out);
QString stripTags(QStringView html);
// Collapses runs of blanks into one blank and trims.
QString collapseBlanks(QStringView text);
// The short meaning of an entry: text without tags and entities, blanks collapsed, a leading copy
// of the headword dropped, cut to at most 60 characters.
QString shortMeaning(QStringView body, QStringView headword);
// Plain text of a "Format=Text" pack as HTML: escaped, line breaks kept as <br>.
QString plainTextToHtml(QStringView text);

} // namespace lumi::mdx
