// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdx/TextCodec.h"

#include <unicode/ucnv.h>

#include <map>
#include <memory>
#include <string>

namespace lumi::mdx {
namespace {

// Converts between the bytes of a pack and QString. Qt handles UTF-8 and UTF-16LE; the other
// encodings go through an ICU converter that converterFor opens once per thread and name and
// closes when the thread ends. A codec keeps just the converter's name and looks it up on each
// call, so it can be used on a thread other than the one that made it.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// ICU converters are not thread-safe: every thread keeps its own.
UConverter* converterFor(const QString& name) {
    thread_local std::map<std::string, std::unique_ptr<UConverter, ConverterCloser>> cache;
    const std::string key = name.toStdString();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(key.c_str(), &status);
    // A failed open is not cached, so the next call tries again.
    if (U_FAILURE(status)) return nullptr;
    cache.emplace(key, std::unique_ptr<UConverter, ConverterCloser>(c));
    return c;
}

} // namespace

std::optional<TextCodec> TextCodec::forName(const QString& encoding) {
    const QString e = encoding.trimmed().toUpper();
    if (e == "UTF-8" || e == "UTF8") return TextCodec(Kind::Utf8, {});
    if (e.isEmpty() || e == "UTF-16" || e == "UTF-16LE" || e == "UTF16") return TextCodec(Kind::Utf16Le, {});
    QString icu;
    if (e == "GBK" || e == "GB2312" || e == "GB18030" || e == "CP936")
        icu = QStringLiteral("GB18030");
    else if (e == "BIG5" || e == "BIG-5" || e == "CP950")
        icu = QStringLiteral("Big5");
    else
        return std::nullopt;
    // Opening the converter now makes an encoding that ICU lacks fail here, instead of later as
    // empty texts.
    if (!converterFor(icu)) return std::nullopt;
    return TextCodec(Kind::Icu, icu);
}

QString TextCodec::decode(const char* data, qsizetype size) const {
    switch (mKind) {
    case Kind::Utf8:
        return QString::fromUtf8(data, size);
    case Kind::Utf16Le:
        // The size is in bytes but fromUtf16 counts 16-bit units: 5 bytes give 2 units, and the
        // odd byte is dropped.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(data), size / 2);
    case Kind::Icu: {
        UConverter* c = converterFor(mIcuName);
        if (!c || size <= 0) return {};
        // The converter is reused by every call on this thread, so state left by an earlier text
        // must be cleared.
        ucnv_reset(c);
        QString out(size + 1, Qt::Uninitialized);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), data,
                                        int32_t(size), &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
        out.resize(n);
        return out;
    }
    }
    return {};
}

QByteArray TextCodec::encode(const QString& text) const {
    switch (mKind) {
    case Kind::Utf8:
        return text.toUtf8();
    case Kind::Utf16Le:
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    case Kind::Icu: {
        UConverter* c = converterFor(mIcuName);
        if (!c || text.isEmpty()) return {};
        ucnv_reset(c);
        // Four bytes per UTF-16 unit is the most GB18030 needs; 3 units get 3 * 4 + 4 = 16 bytes,
        // and resize then cuts to the length written.
        QByteArray out(text.size() * 4 + 4, '\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n =
            ucnv_fromUChars(c, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(text.utf16()),
                            int32_t(text.size()), &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
        out.resize(n);
        return out;
    }
    }
    return {};
}

} // namespace lumi::mdx
