#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// URL pieces and form encoding shared by the service clients of this folder. Any thread.
namespace svc::detail {

// "scheme://host/path?query#fragment" or "scheme:/path?query" (no authority). The scheme is lower-cased; the
// other parts stay as written (still percent-encoded).
struct Url {
    std::string scheme;
    std::string host;
    std::string path;
    std::string query;
    std::string fragment;
    bool hasAuthority = false;

    static std::optional<Url> parse(std::string_view text);
};

std::string percentDecode(std::string_view text);
// Scheme names are compared without case (RFC 3986).
std::string lowercased(std::string text);
// "a=1&b=x%20y" (or "+" for a blank) into its pairs; a repeated name keeps its first value.
std::map<std::string, std::string> parseForm(std::string_view text);
// The pairs as application/x-www-form-urlencoded text.
std::string formEncode(std::vector<std::pair<std::string, std::string>> const& fields);

// 32 hexadecimal digits from the kernel's random source, for OAuth states and nonces.
std::string randomToken();
// Compares without stopping at the first difference, for states and tokens.
bool sameSecret(std::string_view a, std::string_view b);

// The query fields of a sign-in redirect that is at the address `expected` (scheme, host and path; any address
// when `expected` is empty) and carries `state`; nothing otherwise, a malformed address included.
std::optional<std::map<std::string, std::string>> redirectFields(std::string_view redirect, std::string_view expected,
                                                                 std::string_view state);

// A token endpoint's JSON answer.
struct TokenReply {
    std::string accessToken;
    std::string refreshToken;
    double expiresIn = 0;   // seconds; 0 when the answer gave none
};
std::optional<TokenReply> parseTokenReply(std::string const& body);

}
