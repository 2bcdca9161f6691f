// SPDX-License-Identifier: GPL-3.0-or-later
#include "Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace lumi::server {

namespace {
// Turns passwords into salted PBKDF2 hashes, checks them, and makes random tokens and plain
// SHA-256 digests. Hashing and checking both go through this function, so the same password, salt
// and iteration count give the same 32 bytes. A failure in OpenSSL's derivation or random source
// is thrown as a runtime_error.
std::string derive(const std::string& password, const std::string& salt, int iterations) {
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()), iterations,
                          EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
        throw std::runtime_error("no random bytes");
    return out;
}
} // namespace

PasswordHash Password::hash(const std::string& password, int iterations) {
    PasswordHash h;
    // A fresh salt for each call gives equal passwords different hashes. Salt and iteration count
    // are kept in the result because verify() needs both to repeat the derivation.
    h.salt = randomBytes(16);
    h.iterations = iterations;
    h.hash = derive(password, h.salt, iterations);
    return h;
}

bool Password::verify(const std::string& password, const PasswordHash& stored) {
    // A default-constructed record has 0 iterations and is refused here. The length check also
    // matters below, where 32 bytes are read from both strings.
    if (stored.iterations <= 0 || stored.hash.size() != 32) return false;
    const std::string got = derive(password, stored.salt, stored.iterations);
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(got.data(), stored.hash.data(), got.size()) == 0;
}

std::string Password::randomToken() {
    static const char* hex = "0123456789abcdef";
    const std::string raw = randomBytes(32);
    std::string out;
    // The unsigned type keeps both indexes within 0 to 15: byte 0x3f gives "3f".
    for (unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string Password::sha256(const std::string& text) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

} // namespace lumi::server
