// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoginLimiter.h"

#include <algorithm>

namespace lumi::server {

namespace {

// Entries are looked through for old ones once a table holds this many; a table that is still
// beyond the hard limit (clients from a great many addresses) starts again empty.
constexpr size_t kTidyAbove = 10000;
constexpr size_t kHardLimit = 200000;
const auto kHour = std::chrono::hours(1);

} // namespace

// Rounds up, so a lock with 0.2 seconds left reports 1; 0 is returned only once the lock has
// really run out.
int LoginLimiter::secondsUntil(Clock::time_point t, Clock::time_point now) {
    if (t <= now) return 0;
    return int(std::chrono::ceil<std::chrono::seconds>(t - now).count());
}

// The newline keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would share
// one counter.
std::string LoginLimiter::pairKey(const std::string& account, const std::string& address) {
    return account + '\n' + address;
}

// The later of the two times counts, because failures within the free attempts leave lockedUntil
// at its default while a long lock ends well after the last failure.
bool LoginLimiter::isOld(const Failures& f, Clock::time_point now) {
    // Failures an hour past their lock are forgotten.
    return now - std::max(f.last, f.lockedUntil) > kHour;
}

int LoginLimiter::loginWait(const std::string& account, const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mMutex);
    int wait = 0;
    if (auto it = mAddresses.find(address); it != mAddresses.end())
        wait = std::max(wait, secondsUntil(it->second.lockedUntil, now));
    if (account.empty()) return wait;
    auto pair = mPairs.find(pairKey(account, address));
    // This return comes before the account's lock is read, so a pair with no recent failure of its
    // own is held back only by its address.
    if (pair == mPairs.end() || pair->second.count == 0 || isOld(pair->second, now)) return wait;
    wait = std::max(wait, secondsUntil(pair->second.lockedUntil, now));
    if (auto it = mAccounts.find(account); it != mAccounts.end())
        wait = std::max(wait, secondsUntil(it->second.lockedUntil, now));
    return wait;
}

// The caller must hold mMutex. With 5 free attempts and the default delays, the fifth failure
// locks for 1 second, the sixth for 2, the seventh for 4, and from the fifteenth on it stays at
// 900.
void LoginLimiter::fail(std::unordered_map<std::string, Failures>& map, const std::string& key,
                        int freeAttempts, Clock::time_point now) {
    Failures& f = map[key];
    if (f.count > 0 && isOld(f, now)) f = Failures{};
    ++f.count;
    f.last = now;
    const int beyond = f.count - freeAttempts;
    if (beyond < 0) return;
    auto delay = mRules.firstDelay;
    // Doubling ends once maxDelay is reached, so a very large count can neither overflow the delay
    // nor make the loop long.
    for (int i = 0; i < beyond && delay < mRules.maxDelay; ++i)
        delay *= 2;
    f.lockedUntil = now + std::min(delay, mRules.maxDelay);
}

void LoginLimiter::loginFailed(const std::string& account, const std::string& address,
                               Clock::time_point now) {
    std::lock_guard lock(mMutex);
    // Tidying comes before counting, so this failure is still recorded when a table has just been
    // emptied.
    forgetOld(now);
    fail(mAddresses, address, mRules.freeAttemptsPerAddress, now);
    if (account.empty()) return;
    fail(mPairs, pairKey(account, address), mRules.freeAttempts, now);
    fail(mAccounts, account, mRules.freeAttemptsPerAccount, now);
}

void LoginLimiter::loginSucceeded(const std::string& account, const std::string& address) {
    std::lock_guard lock(mMutex);
    mPairs.erase(pairKey(account, address));
}

int LoginLimiter::registrationWait(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mMutex);
    auto it = mRegistrations.find(address);
    if (it == mRegistrations.end() || now - it->second.windowStart >= kHour) return 0;
    if (it->second.count < mRules.registrationsPerHour) return 0;
    // The whole hour must run out: with the window opened at 10:00 and its count used up, a call
    // at 10:40 returns 1200.
    return secondsUntil(it->second.windowStart + kHour, now);
}

void LoginLimiter::registered(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mMutex);
    forgetOld(now);
    Registrations& r = mRegistrations[address];
    // A new map entry has count 0 and opens its window here. The window is fixed from its first
    // registration and does not slide with later ones.
    if (r.count == 0 || now - r.windowStart >= kHour) r = Registrations{0, now};
    ++r.count;
}

void LoginLimiter::forgetOld(Clock::time_point now) {
    // The parameter isOld hides the member function of that name, so each table is judged by the
    // test passed in with it.
    auto tidy = [&](auto& map, auto isOld) {
        if (map.size() < kTidyAbove) return;
        for (auto it = map.begin(); it != map.end();)
            it = isOld(it->second) ? map.erase(it) : std::next(it);
        if (map.size() >= kHardLimit) map.clear();
    };
    auto oldFailures = [&](const Failures& f) { return isOld(f, now); };
    tidy(mPairs, oldFailures);
    tidy(mAddresses, oldFailures);
    tidy(mAccounts, oldFailures);
    tidy(mRegistrations, [&](const Registrations& r) { return now - r.windowStart >= kHour; });
}

} // namespace lumi::server
