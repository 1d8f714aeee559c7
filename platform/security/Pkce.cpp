/*
 * Makes the random values and the digest of a PKCE sign-in with libsodium. The two random makers
 * answer an empty string when the library cannot start, so callers have to check for that.
 */
#include "security/Pkce.h"

#include <sodium.h>

#include <cstring>

namespace sec {

namespace {

std::string base64Url(unsigned char const* bytes, std::size_t length)
{
    // The encoded length counts the terminator: 32 bytes need 43 characters, so 44 are reserved
    // and the resize below cuts the last one off.
    std::string out(sodium_base64_encoded_len(length, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, length, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}

std::string makeCodeVerifier()
{
    if (sodium_init() < 0)
        return {};
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return base64Url(bytes, sizeof bytes);
}

std::string codeChallengeS256(std::string_view verifier)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(verifier.data()), verifier.size());
    return base64Url(digest, sizeof digest);
}

std::string randomState()
{
    if (sodium_init() < 0)
        return {};
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits for each of the 16 bytes and a terminator make 33.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // sodium_memcmp needs equal lengths, so differing ones answer false at once; empty views are
    // equal without passing on pointers that may be null.
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

}
