// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/StudyUploadRules.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace lumi {

namespace {

// Checks records against fixed tables of attribute names and types before they are uploaded, and
// does the size arithmetic for requests. refusalOf looks up each key in the table of the record's
// kind, tests the value's type, and then requires the identifying texts. sizeInRequest and
// budgetBelow work in the same unit, bytes of compact JSON, so their results can be compared
// directly. statedBodyLimit reads a limit out of a server reply, in a form budgetBelow can take.
enum class Type { Text, Int16, Bool };

struct Attribute {
    const char* name;
    Type type;
};

// The tables are the full list of keys allowed for each kind. A key newly added to a record's JSON
// must be added here as well, or refusalOf turns down every record that carries it.
constexpr Attribute kListAttributes[] = {{"unico_id", Type::Text},
                                         {"parent_user_email", Type::Text},
                                         {"parent_cover_list_id", Type::Text},
                                         {"list_name", Type::Text},
                                         {"being", Type::Text},
                                         {"likes", Type::Text},
                                         {"preferred_language", Type::Text},
                                         {"created_at", Type::Text},
                                         {"order_id", Type::Int16},
                                         {"is_sharing", Type::Bool},
                                         {"is_book", Type::Bool},
                                         {"is_fresh", Type::Bool}};
constexpr Attribute kWordAttributes[] = {{"parent_user_email", Type::Text},
                                         {"parent_list_unico_id", Type::Text},
                                         {"word_string", Type::Text},
                                         {"word_key", Type::Text},
                                         {"being", Type::Text},
                                         {"preferred_language", Type::Text},
                                         {"created_at", Type::Text},
                                         {"curve_points", Type::Text},
                                         {"memo", Type::Int16},
                                         {"order_id", Type::Int16},
                                         {"is_fresh", Type::Bool}};
constexpr Attribute kAppuntoAttributes[] = {{"parent_user_email", Type::Text},
                                            {"parent_word", Type::Text},
                                            {"content", Type::Text},
                                            {"likes", Type::Text},
                                            {"is_fresh", Type::Bool}};

// The array's length is deduced, so rows can be added freely. The result points into a static
// table and stays valid; nullptr means the key is unknown.
template <size_t N> const Attribute* find(const Attribute (&table)[N], const QString& key) {
    for (const Attribute& a : table)
        if (key == QLatin1String(a.name)) return &a;
    return nullptr;
}

const Attribute* attributeOf(StudyUploadRules::Kind kind, const QString& key) {
    switch (kind) {
    case StudyUploadRules::Kind::List:
        return find(kListAttributes, key);
    case StudyUploadRules::Kind::Word:
        return find(kWordAttributes, key);
    case StudyUploadRules::Kind::Appunto:
        return find(kAppuntoAttributes, key);
    }
    return nullptr;
}

// The keys that must hold non-empty text. A word needs both of its keys, the list it belongs to
// and its own text.
QStringList identifiersOf(StudyUploadRules::Kind kind) {
    switch (kind) {
    case StudyUploadRules::Kind::List:
        return {QStringLiteral("unico_id")};
    case StudyUploadRules::Kind::Word:
        return {QStringLiteral("parent_list_unico_id"), QStringLiteral("word_string")};
    case StudyUploadRules::Kind::Appunto:
        return {QStringLiteral("parent_word")};
    }
    return {};
}

bool fits(const QJsonValue& v, Type type) {
    // Null passes for every type, so an optional attribute may be empty; identifiers are held to
    // more in refusalOf.
    if (v.isNull()) return true;
    switch (type) {
    case Type::Text:
        return v.isString();
    case Type::Bool:
        return v.isBool();
    case Type::Int16: {
        if (!v.isDouble()) return false;
        const double d = v.toDouble();
        // The value must be whole and fit 16 signed bits: 32767 passes, 32768 and 1.5 do not.
        return std::isfinite(d) && d == std::floor(d) && d >= -32768 && d <= 32767;
    }
    }
    return false;
}

} // namespace

std::optional<QString> StudyUploadRules::refusalOf(Kind kind, const QJsonObject& record) {
    // Only keys that are present are tested here, so a missing attribute is no reason to refuse
    // unless it is an identifier.
    for (auto it = record.begin(); it != record.end(); ++it) {
        const Attribute* a = attributeOf(kind, it.key());
        if (!a) return QStringLiteral("unknown attribute \"%1\"").arg(it.key());
        if (!fits(it.value(), a->type))
            return QStringLiteral("\"%1\" holds a value of the wrong kind").arg(it.key());
    }
    for (const QString& id : identifiersOf(kind)) {
        const QJsonValue v = record.value(id);
        // A missing key, a null and an empty string all end here, including the null that passed
        // the type test above.
        if (!v.isString() || v.toString().isEmpty()) return QStringLiteral("no text \"%1\"").arg(id);
    }
    return std::nullopt;
}

QString StudyUploadRules::nameOf(Kind kind, const QJsonObject& record) {
    // Gives an empty string for a missing or non-text value, so a record refused for a wrong type
    // can still be named by its second choice or by the placeholder.
    auto text = [&record](const char* key) { return record.value(QLatin1String(key)).toString(); };
    QString name;
    switch (kind) {
    case Kind::List:
        name = text("list_name");
        if (name.isEmpty()) name = text("unico_id");
        break;
    case Kind::Word:
        name = text("word_string");
        if (name.isEmpty()) name = text("word_key");
        break;
    case Kind::Appunto:
        name = text("parent_word");
        if (name.isEmpty()) name = text("content");
        break;
    }
    // A name is for reading: long ones are cut.
    if (name.size() > 40) name = name.left(40) + QStringLiteral("…");
    return name.isEmpty() ? QStringLiteral("(空)") : name;
}

qsizetype StudyUploadRules::sizeInRequest(const QJsonObject& record) {
    // The extra byte is for the comma between array elements: {"a":1} is 7 bytes and counts as 8.
    // The last element has no comma, so the sum errs on the high side.
    return QJsonDocument(record).toJson(QJsonDocument::Compact).size() + 1;
}

std::optional<qsizetype> StudyUploadRules::statedBodyLimit(const QByteArray& reply) {
    // A reply that is not a JSON object yields an empty object here, and both lookups below then
    // find nothing.
    const QJsonObject o = QJsonDocument::fromJson(reply).object();
    const QJsonValue stated = o.value(QStringLiteral("max_body_bytes"));
    // The numeric field wins over the text. The upper bound keeps the conversion to an integer in
    // range, and a fraction is cut off.
    if (stated.isDouble() && stated.toDouble() >= 1 && stated.toDouble() < 1e12)
        return qsizetype(stated.toDouble());
    // Falls back to a limit written in the message: "上限 1048576 字节" gives 1048576. Twelve digits
    // at most always fit in 64 bits; a longer number does not match.
    static const QRegularExpression number(QStringLiteral("上限\\s*(\\d{1,12})\\s*字节"));
    const auto match = number.match(o.value(QStringLiteral("result")).toString());
    if (match.hasMatch()) return match.captured(1).toLongLong();
    return std::nullopt;
}

// A limit of 1000000 gives 900000 less kEnvelopeBytes. For very small limits the subtraction could
// drop to the envelope's size or below, so the result is held at one byte above it.
qsizetype StudyUploadRules::budgetBelow(qsizetype limit) {
    // A tenth below the limit, for the request's headers and the envelope.
    return std::max<qsizetype>(kEnvelopeBytes + 1, limit - limit / 10 - kEnvelopeBytes);
}

} // namespace lumi
