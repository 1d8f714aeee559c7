/*
 * Stores a passcode as a libsodium password hash in a keychain item and checks entries against it.
 * The count of wrong entries and the lockout's end are text attributes of the same item, converted
 * by parseNumber() and numberText(). This code only records them: verify() neither counts a wrong
 * entry nor looks at the lockout, so the caller has to do both.
 */
#include "security/PasscodeStore.h"

#include <charconv>
#include <sodium.h>

namespace sec {

namespace {

constexpr char kService[] = "service";
constexpr char kAccount[] = "account";
constexpr char kFailedAttempts[] = "failedAttempts";
constexpr char kLockUntil[] = "lockUntil";

bool sodiumReady()
{
    // sodium_init() answers 0 the first time, 1 when already initialised and -1 on failure; the
    // static keeps the first result for the whole run.
    static int const result = sodium_init();
    return result >= 0;
}

std::optional<double> parseNumber(std::string const& text)
{
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "12" gives 12, while "12x" and " 12" give nothing.
    if (err != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string numberText(double value)
{
    char buffer[64];
    // This form of to_chars writes the shortest text that reads back as the same double, whatever
    // the locale.
    auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return err == std::errc() ? std::string(buffer, end) : std::string();
}

}

PasscodeStore::PasscodeStore(std::string identifier, std::string service)
    : m_item(std::move(identifier)), m_service(std::move(service))
{
}

bool PasscodeStore::hasPasscode() const
{
    return m_item.hasData();
}

bool PasscodeStore::verify(std::string_view passcode) const
{
    return verifier()(passcode);
}

std::function<bool(std::string_view)> PasscodeStore::verifier() const
{
    // The lambda owns a copy of the hash and touches neither the item nor this object, so it can
    // outlive both. It goes on checking against the old passcode if a new one is set meanwhile.
    return [hash = m_item.data()](std::string_view passcode) {
        // The verifier expects a terminated string that fits in crypto_pwhash_STRBYTES with its
        // terminator, so a longer stored value is refused.
        if (!sodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
            return false;
        return crypto_pwhash_str_verify(hash.c_str(), passcode.data(), passcode.size()) == 0;
    };
}

fnd::Status PasscodeStore::setPasscode(std::string_view passcode)
{
    if (passcode.empty())
        return remove();
    if (!sodiumReady())
        return fnd::Status::failure("the hashing library could not start");
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, passcode.data(), passcode.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return fnd::Status::failure("not enough memory to hash the passcode");
    // Attributes first: a failure then leaves the old passcode in force, never a new one without its record.
    if (auto s = m_item.setAttribute(kService, m_service); !s)
        return s;
    if (auto s = m_item.setAttribute(kAccount, m_item.identifier()); !s)
        return s;
    if (auto s = setFailedAttempts(0, std::nullopt); !s)
        return s;
    // The hash is passed as a C string, so the unused bytes after its terminator are not stored.
    auto status = m_item.setData(hash);
    sodium_memzero(hash, sizeof hash);
    return status;
}

fnd::Status PasscodeStore::remove()
{
    return m_item.reset();
}

std::uint32_t PasscodeStore::failedAttempts() const
{
    auto value = parseNumber(m_item.attribute(kFailedAttempts));
    // A count below 0 or above 1e9 reads as 0, and a missing or unreadable one does too.
    if (!value || *value < 0 || *value > 1e9)
        return 0;
    return std::uint32_t(*value);
}

std::optional<fnd::Date> PasscodeStore::lockUntilDate() const
{
    auto value = parseNumber(m_item.attribute(kLockUntil));
    if (!value)
        return std::nullopt;
    return fnd::Date { *value };
}

fnd::Status PasscodeStore::setFailedAttempts(std::uint32_t count, std::optional<fnd::Date> lockUntil)
{
    // A count of 0 and an absent lockout are stored as empty text, which removes the attribute.
    // These are two separate writes, the count first.
    if (auto s = m_item.setAttribute(kFailedAttempts, count ? std::to_string(count) : std::string()); !s)
        return s;
    return m_item.setAttribute(kLockUntil, lockUntil ? numberText(lockUntil->seconds) : std::string());
}

}
