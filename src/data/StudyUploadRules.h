// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the study-data server takes in an upload, so that the client sends only records it
// accepts, in requests that fit its body limit. The server refuses a whole request for one bad
// record; a record it would refuse is left out (and named to the user) instead.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lumi {

class StudyUploadRules {
public:
    enum class Kind { List, Word, Appunto };

    // Why the server would refuse the record (an unknown attribute, a value of the wrong kind,
    // a missing identifier text), none when it takes it.
    static std::optional<QString> refusalOf(Kind kind, const QJsonObject& record);
    // How the user knows the record: a word's headword, a list's name, a note's word (or its
    // identifier when that text is empty).
    static QString nameOf(Kind kind, const QJsonObject& record);

    // The bytes a request carries at most when the server has not said its limit.
    static constexpr qsizetype kDefaultBodyBudget = qsizetype(8) << 20;
    // The room the request's envelope ({"lists":[…],"words":[…],"appuntis":[…]}) needs.
    static constexpr qsizetype kEnvelopeBytes = 64;
    // The size of the record in the request (compact JSON and its separating comma).
    static qsizetype sizeInRequest(const QJsonObject& record);
    // The limit a refusing server states: "max_body_bytes" of its reply, or the number in its
    // "result" text ("…上限 N 字节…"); none when the reply states none.
    static std::optional<qsizetype> statedBodyLimit(const QByteArray& reply);
    // The budget for requests to a server whose limit is the given number of bytes: safely
    // below it.
    static qsizetype budgetBelow(qsizetype limit);
};

} // namespace lumi
