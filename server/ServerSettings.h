// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Values an operator may set in "settings.json" of the data folder.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumi::server {

struct ServerSettings {
    QString version = QStringLiteral("1.0");
    QString updateDescription = QStringLiteral("当前是最新版本。");
    QString downloadUrl; // empty: this server's own download page, at the address it listens on
    // A session ends this long after its last use ("session_idle_seconds", formerly
    // "session_lifetime_seconds"), and this long after its login however much it is used.
    int64_t sessionIdleSeconds = 30 * 24 * 3600;
    int64_t sessionMaxLifetimeSeconds = 365 * 24 * 3600;
    size_t maxBodyBytes = 16 * 1024 * 1024;
    // What one account may keep on the server: lists, words and notes together, and the bytes
    // of their records.
    int64_t accountMaxRecords = 100000;
    int64_t accountMaxBytes = 128 * 1024 * 1024;

    // A request (its line, headers and body) must arrive whole within this time from its
    // first byte; a client that sends slower is disconnected.
    int requestDeadlineSeconds = 30;
    // Connections served at once; more wait in the queue until one ends.
    int maxConnections = 512;
    // Connections one client address may have open at once (never more than half of
    // maxConnections); one more is answered 503 at once and closed.
    int maxConnectionsPerAddress = 32;

    // Failed logins that cost nothing: of one account from one client address, of one address
    // over any accounts, and of one account over all addresses. After them every further try
    // waits a delay that starts at loginDelaySeconds and doubles up to loginMaxDelaySeconds.
    // The account's own delay holds only for addresses that failed on it lately, so that
    // nobody can lock its owner out by guessing from elsewhere. A success forgets the failures
    // of the account from that address.
    int loginFreeAttempts = 5;
    int loginFreeAttemptsPerAddress = 20;
    int loginFreeAttemptsPerAccount = 50;
    int loginDelaySeconds = 1;
    int loginMaxDelaySeconds = 15 * 60;
    // New accounts one client address may register in an hour.
    int registrationsPerAddressPerHour = 10;

    // Reads the file when it exists; answers none with a message when it is malformed.
    static std::optional<ServerSettings> load(const QString& path, QString* error);
};

} // namespace lumi::server
