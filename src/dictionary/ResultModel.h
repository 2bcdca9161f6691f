// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One dictionary hit: five optional texts.
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lumi {

struct ResultModel {
    std::optional<QString> dizio_name;      // the dictionary's title
    std::optional<QString> searching;       // the searched text
    std::optional<QString> result_index;    // the headword
    std::optional<QString> result_mean;     // the short meaning
    std::optional<QString> result_mainpart; // the entry's body as HTML

    bool operator==(const ResultModel&) const = default;

    QJsonObject toJson() const {
        QJsonObject o;
        auto put = [&o](const char* k, const std::optional<QString>& v) {
            if (v) o.insert(QLatin1String(k), *v);
        };
        put("dizio_name", dizio_name);
        put("searching", searching);
        put("result_index", result_index);
        put("result_mean", result_mean);
        put("result_mainpart", result_mainpart);
        return o;
    }
};

} // namespace lumi
