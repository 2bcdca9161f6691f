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
    int64_t sessionLifetimeSeconds = 30 * 24 * 3600;
    size_t maxBodyBytes = 16 * 1024 * 1024;

    // A request (its line, headers and body) must arrive whole within this time from its
    // first byte; a client that sends slower is disconnected.
    int requestDeadlineSeconds = 30;
    // Connections served at once; more wait in the queue until one ends.
    int maxConnections = 512;

    // Failed logins of one account, and of one client address, that cost nothing; after them
    // every further try waits a delay that starts at loginDelaySeconds and doubles up to
    // loginMaxDelaySeconds. A success forgets the account's failures.
    int loginFreeAttempts = 5;
    int loginFreeAttemptsPerAddress = 20;
    int loginDelaySeconds = 1;
    int loginMaxDelaySeconds = 15 * 60;
    // New accounts one client address may register in an hour.
    int registrationsPerAddressPerHour = 10;

    // Reads the file when it exists; answers none with a message when it is malformed.
    static std::optional<ServerSettings> load(const QString& path, QString* error);
};

} // namespace lumi::server
