// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text encodings of MDX packs: UTF-8, UTF-16LE, GBK/GB2312 (read as GB18030) and Big5.
#include <QByteArray>
#include <QString>
#include <optional>

namespace lumi::mdx {

class TextCodec {
public:
    enum class Kind { Utf8, Utf16Le, Icu };

    // The codec for a header's Encoding value; none when we cannot read it. An empty value means
    // UTF-16LE, as MDict itself reads it.
    static std::optional<TextCodec> forName(const QString& encoding);
    static TextCodec utf8() { return TextCodec(Kind::Utf8, {}); }
    static TextCodec utf16() { return TextCodec(Kind::Utf16Le, {}); }

    Kind kind() const { return mKind; }
    // Bytes of one NUL code unit: 2 for UTF-16, 1 otherwise.
    int unitSize() const { return mKind == Kind::Utf16Le ? 2 : 1; }
    QString decode(const char* data, qsizetype size) const;
    QString decode(const QByteArray& data) const { return decode(data.constData(), data.size()); }
    QByteArray encode(const QString& text) const;
    // The ICU converter name ("GB18030", "Big5"), empty for the two Unicode forms.
    QString converterName() const { return mIcuName; }

private:
    TextCodec(Kind kind, QString icuName) : mKind(kind), mIcuName(std::move(icuName)) {}
    Kind mKind;
    QString mIcuName;
};

} // namespace lumi::mdx
