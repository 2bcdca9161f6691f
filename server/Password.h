// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Salted slow password hashes (PBKDF2-HMAC-SHA256 from OpenSSL) and random session tokens.
#include <string>

namespace lumi::server {

struct PasswordHash {
    std::string salt; // raw bytes
    std::string hash; // raw bytes
    int iterations = 0;
};

class Password {
public:
    static constexpr int kIterations = 200000;
    static PasswordHash hash(const std::string& password, int iterations = kIterations);
    static bool verify(const std::string& password, const PasswordHash& stored);
    // A new random token as 64 hexadecimal digits.
    static std::string randomToken();
    // SHA-256 of a text, raw bytes: how session tokens are kept on disk.
    static std::string sha256(const std::string& text);
};

} // namespace lumi::server
