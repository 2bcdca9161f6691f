// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Slows down password guessing and mass registration, in memory: failed logins are counted
// per account and per client address; after the free ones each further try must wait a delay
// that doubles with every failure. Registrations are counted per address and hour.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumi::server {

class LoginLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        int freeAttempts = 5;            // per account
        int freeAttemptsPerAddress = 20; // per client address
        std::chrono::seconds firstDelay{1};
        std::chrono::seconds maxDelay{15 * 60};
        int registrationsPerHour = 10; // per client address
    };

    explicit LoginLimiter(const Rules& rules) : mRules(rules) {}

    // Seconds the next login try of this account from this address must still wait; 0: it may
    // try now.
    int loginWait(const std::string& account, const std::string& address,
                  Clock::time_point now = Clock::now());
    // A wrong password (account known) or an unknown account (account empty).
    void loginFailed(const std::string& account, const std::string& address,
                     Clock::time_point now = Clock::now());
    // The account logged in: its failures are forgotten (the address's are not).
    void loginSucceeded(const std::string& account);

    // Seconds until this address may register again; 0: it may now. A registration that goes
    // ahead must be noted with registered().
    int registrationWait(const std::string& address, Clock::time_point now = Clock::now());
    void registered(const std::string& address, Clock::time_point now = Clock::now());

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
        Clock::time_point lockedUntil;
    };
    struct Registrations {
        int count = 0;
        Clock::time_point windowStart;
    };

    static int secondsUntil(Clock::time_point t, Clock::time_point now);
    void fail(std::unordered_map<std::string, Failures>& map, const std::string& key, int freeAttempts,
              Clock::time_point now);
    void forgetOld(Clock::time_point now);

    const Rules mRules;
    std::mutex mMutex;
    std::unordered_map<std::string, Failures> mAccounts;
    std::unordered_map<std::string, Failures> mAddresses;
    std::unordered_map<std::string, Registrations> mRegistrations;
};

} // namespace lumi::server
