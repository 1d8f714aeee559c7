/*
 * Takes addresses and form text apart and puts form text together for the OAuth sign-ins. A
 * redirect goes to redirectFields(), which parses it, compares its address and state with the
 * expected ones and hands back the decoded query; parseTokenReply() then reads the answer to the
 * code exchange. The functions keep no state between calls, and malformed input gives an empty
 * optional or stays in the text as written.
 */
#include "services/detail/Url.h"

#include <cctype>
#include <cerrno>
#include <sys/random.h>

#include <nlohmann/json.hpp>

namespace svc::detail {

namespace {

bool isSchemeChar(char c)
{
    return std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

std::optional<Url> Url::parse(std::string_view text)
{
    auto colon = text.find(':');
    // A scheme must start with a letter, so "//host", ":x" and "1a:x" give nothing.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha((unsigned char)text[0]))
        return std::nullopt;
    Url url;
    for (char c : text.substr(0, colon)) {
        if (!isSchemeChar(c))
            return std::nullopt;
        url.scheme.push_back(char(std::tolower((unsigned char)c)));
    }
    std::string_view rest = text.substr(colon + 1);
    // The fragment goes first, because a '?' behind the '#' belongs to it; the query goes next, so
    // that a '/' inside it is not taken for the start of the path.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority = true;
        rest = rest.substr(2);
        auto slash = rest.find('/');
        url.host = std::string(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    url.path = std::string(rest);
    return url;
}

std::string lowercased(std::string text)
{
    for (char& c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%20" (size 3) passes with 0 + 2 < 3 and gives 2 *
        // 16 + 0 = 32, a blank, while "%2" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::map<std::string, std::string> parseForm(std::string_view text)
{
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        auto amp = text.find('&');
        // Split before decoding, so an encoded "%26" or "%3D" stays inside its value.
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty())
            continue;
        auto eq = pair.find('=');
        std::string name(pair.substr(0, eq)), value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        for (auto* part : { &name, &value }) {
            for (char& c : *part) {
                // Done before the percent-decoding, so that an encoded plus survives: "a+b%2Bc"
                // becomes "a b+c".
                if (c == '+')
                    c = ' ';
            }
            *part = percentDecode(*part);
        }
        fields.emplace(std::move(name), std::move(value));
    }
    return fields;
}

std::string formEncode(std::vector<std::pair<std::string, std::string>> const& fields)
{
    auto encode = [](std::string const& text) {
        static char const hex[] = "0123456789ABCDEF";
        std::string out;
        // Unsigned, so that bytes from 128 up give valid indexes into hex: 0xC3 splits into 12 and
        // 3, "%C3". A blank becomes "%20", not "+".
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out.push_back(char(c));
            } else {
                out.push_back('%');
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
        return out;
    };
    std::string out;
    for (auto const& [name, value] : fields) {
        if (!out.empty())
            out.push_back('&');
        out += encode(name) + "=" + encode(value);
    }
    return out;
}

std::string randomToken()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted or give fewer bytes than asked for, so the loop goes on
        // behind those it has.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort();   // no randomness: a guessable state would let another page finish a sign-in
        got += std::size_t(n);
    }
    static char const hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Different lengths answer at once. Two empty texts count as equal, so a caller must not come
    // with an empty state; handleRedirectURL() turns that case away first.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<TokenReply> parseTokenReply(std::string const& body)
{
    // With exceptions off, malformed JSON gives a discarded value, which is no object.
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto token = json.find("access_token");
    if (token == json.end() || !token->is_string() || token->get<std::string>().empty())
        return std::nullopt;
    TokenReply reply;
    reply.accessToken = token->get<std::string>();
    if (auto it = json.find("refresh_token"); it != json.end() && it->is_string())
        reply.refreshToken = it->get<std::string>();
    // A lifetime sent as a string is ignored and leaves 0.
    if (auto it = json.find("expires_in"); it != json.end() && it->is_number())
        reply.expiresIn = it->get<double>();
    return reply;
}

std::optional<std::map<std::string, std::string>> redirectFields(std::string_view redirect, std::string_view expected,
                                                                 std::string_view state)
{
    auto url = Url::parse(redirect);
    if (!url)
        return std::nullopt;
    if (!expected.empty()) {
        auto at = Url::parse(expected);
        // Host and path are compared as written, with case; a query in the expected address plays
        // no part.
        if (!at || at->scheme != url->scheme || at->host != url->host || at->path != url->path)
            return std::nullopt;
    }
    auto fields = parseForm(url->query);
    if (!sameSecret(fields["state"], state))
        return std::nullopt;
    return fields;
}

}
