// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumi::server {

namespace {

// Reads the server's settings from a JSON file on top of the defaults in ServerSettings. Each key
// is matched by name, type and range; the first one that does not fit ends the load with an error
// naming it, so a misspelt key is noticed. After all keys are read, limits that depend on each
// other are brought into line. This constant serves as the upper bound for several whole-number
// settings, counts as well as seconds.
constexpr int kDay = 24 * 3600;

// A whole number from `least` to `most`.
bool wholeNumber(const QJsonValue& v, int least, int most, int* out) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // The range is checked before the conversion, which would be undefined for a huge double. A
    // value such as 3.5 differs from its converted 3 and is refused; *out is then left untouched.
    if (d < least || d > most || d != double(int64_t(d))) return false;
    *out = int(d);
    return true;
}

} // namespace

std::optional<ServerSettings> ServerSettings::load(const QString& path, QString* error) {
    ServerSettings s;
    QFile file(path);
    // A file that does not exist is no error: the defaults apply. One that exists but cannot be
    // read is an error.
    if (!file.exists()) return s;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        bool ok = true;
        // The type and range tests are part of the conditions, so a known key with a bad value
        // falls through to the last branch and is refused like an unknown one. Values converted
        // directly lose their fraction, 90.7 becoming 90, while those read by wholeNumber must be
        // whole. Both session_idle_seconds and session_lifetime_seconds set the same field; if
        // both are present, the one read last counts.
        if (k == "version" && v.isString())
            s.version = v.toString();
        else if (k == "update_description" && v.isString())
            s.updateDescription = v.toString();
        else if (k == "download_url" && v.isString())
            s.downloadUrl = v.toString();
        else if ((k == "session_idle_seconds" || k == "session_lifetime_seconds") && v.isDouble() &&
                 v.toDouble() >= 1 && v.toDouble() <= 1e10)
            s.sessionIdleSeconds = int64_t(v.toDouble());
        else if (k == "session_max_lifetime_seconds" && v.isDouble() && v.toDouble() >= 1 &&
                 v.toDouble() <= 1e10)
            s.sessionMaxLifetimeSeconds = int64_t(v.toDouble());
        else if (k == "max_body_bytes" && v.isDouble() && v.toDouble() >= 1024 && v.toDouble() <= 1e9)
            s.maxBodyBytes = size_t(v.toDouble());
        else if (k == "account_max_records" && v.isDouble() && v.toDouble() >= 1 && v.toDouble() <= 1e12)
            s.accountMaxRecords = int64_t(v.toDouble());
        else if (k == "account_max_bytes" && v.isDouble() && v.toDouble() >= 1024 && v.toDouble() <= 1e15)
            s.accountMaxBytes = int64_t(v.toDouble());
        else if (k == "request_deadline_seconds")
            ok = wholeNumber(v, 1, kDay, &s.requestDeadlineSeconds);
        else if (k == "max_connections")
            ok = wholeNumber(v, 4, 4096, &s.maxConnections);
        else if (k == "max_connections_per_address")
            ok = wholeNumber(v, 1, 4096, &s.maxConnectionsPerAddress);
        else if (k == "login_free_attempts")
            ok = wholeNumber(v, 1, kDay, &s.loginFreeAttempts);
        else if (k == "login_free_attempts_per_address")
            ok = wholeNumber(v, 1, kDay, &s.loginFreeAttemptsPerAddress);
        else if (k == "login_free_attempts_per_account")
            ok = wholeNumber(v, 1, kDay, &s.loginFreeAttemptsPerAccount);
        else if (k == "login_delay_seconds")
            ok = wholeNumber(v, 1, kDay, &s.loginDelaySeconds);
        else if (k == "login_max_delay_seconds")
            ok = wholeNumber(v, 1, kDay, &s.loginMaxDelaySeconds);
        else if (k == "registrations_per_address_per_hour")
            ok = wholeNumber(v, 1, kDay, &s.registrationsPerAddressPerHour);
        else
            ok = false;
        // Returning nullopt discards the settings already read, so the caller never gets a
        // half-applied file.
        if (!ok) {
            *error = QStringLiteral("%1: unknown setting or wrong type: %2").arg(path, k);
            return std::nullopt;
        }
    }
    // The pairs are compared only after the loop, when both values are final. A first delay of 60
    // with a maximum of 30 raises the maximum to 60.
    if (s.loginMaxDelaySeconds < s.loginDelaySeconds) s.loginMaxDelaySeconds = s.loginDelaySeconds;
    // The idle time wins in the same way: the longest session lifetime is raised to it if it was
    // set shorter.
    if (s.sessionMaxLifetimeSeconds < s.sessionIdleSeconds)
        s.sessionMaxLifetimeSeconds = s.sessionIdleSeconds;
    return s;
}

} // namespace lumi::server
