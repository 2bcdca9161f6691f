// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Slows down password guessing and mass registration, in memory. Failed logins are counted per
// account and client address together, per address, and per account; after the free ones each
// further try must wait a delay that doubles with every failure. The account's count stops only
// addresses that have failed on that account lately: guesses from elsewhere never lock out an
// owner who has not mistyped. Registrations are counted per address and hour.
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
        int freeAttempts = 5;            // per account and client address
        int freeAttemptsPerAddress = 20; // per client address, over any accounts
        int freeAttemptsPerAccount = 50; // per account, over all addresses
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
    // The account logged in from the address: their failures together are forgotten (the
    // address's and the account's are not).
    void loginSucceeded(const std::string& account, const std::string& address);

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
    static std::string pairKey(const std::string& account, const std::string& address);
    static bool isOld(const Failures& f, Clock::time_point now);
    void fail(std::unordered_map<std::string, Failures>& map, const std::string& key, int freeAttempts,
              Clock::time_point now);
    void forgetOld(Clock::time_point now);

    const Rules mRules;
    std::mutex mMutex;
    std::unordered_map<std::string, Failures> mPairs;
    std::unordered_map<std::string, Failures> mAddresses;
    std::unordered_map<std::string, Failures> mAccounts;
    std::unordered_map<std::string, Registrations> mRegistrations;
};

} // namespace lumi::server
