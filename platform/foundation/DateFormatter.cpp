/*
 * Wraps one ICU formatter and its time zone behind a mutex to turn dates into text and back. The
 * constructor settles locale and zone; a pattern ICU rejects leaves no formatter, after which
 * string returns empty text and date returns nothing. The test zone is read only at construction,
 * so changing it leaves existing formatters alone.
 */
#include "foundation/DateFormatter.h"

#include <mutex>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "foundation/Locale.h"

namespace fnd {

namespace {

std::mutex g_zoneMutex;
std::string g_defaultZone;   // guarded by g_zoneMutex

std::string defaultZone()
{
    std::lock_guard lock(g_zoneMutex);
    return g_defaultZone;
}

icu::UnicodeString unicode(std::string const& s)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
}

}

struct DateFormatter::Impl {
    std::string pattern;
    mutable std::mutex mutex;   // ICU formatters keep a working calendar
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::TimeZone> zone;
};

DateFormatter::DateFormatter(std::string pattern, std::string locale, std::string timeZone)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->pattern = std::move(pattern);
    if (locale.empty())
        locale = Locale::currentIdentifier();
    if (timeZone.empty())
        timeZone = defaultZone();
    m_impl->zone.reset(timeZone.empty() ? icu::TimeZone::detectHostTimeZone()
                                        : icu::TimeZone::createTimeZone(unicode(timeZone)));
    UErrorCode err = U_ZERO_ERROR;
    // Reads the pattern from m_impl because the parameter has been moved from.
    m_impl->format = std::make_unique<icu::SimpleDateFormat>(unicode(m_impl->pattern), icu::Locale(locale.c_str()), err);
    if (U_FAILURE(err)) {
        m_impl->format.reset();
        return;
    }
    m_impl->format->setTimeZone(*m_impl->zone);
    m_impl->format->setLenient(false);
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

std::string DateFormatter::string(Date date) const
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->format)
        return {};
    icu::UnicodeString text;
    m_impl->format->format(UDate(date.unix() * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> DateFormatter::date(std::string const& text) const
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->format)
        return std::nullopt;
    // Fields the pattern lacks come from 2000-01-01 00:00:00 in the formatter's zone, as on the phone.
    UErrorCode err = U_ZERO_ERROR;
    icu::GregorianCalendar gregorian(*m_impl->zone, err);
    gregorian.clear();
    gregorian.set(2000, UCAL_JANUARY, 1, 0, 0, 0);
    UDate start = gregorian.getTime(err);
    // The clone brings the formatter's zone and strictness along, while the parse leaves the
    // formatter's own calendar alone.
    std::unique_ptr<icu::Calendar> calendar(m_impl->format->getCalendar()->clone());
    if (U_FAILURE(err) || !calendar)
        return std::nullopt;
    // Set before the parse, which overwrites the fields the pattern names: with mm:ss, the text
    // 03:20 gives 2000-01-01 00:03:20.
    calendar->setTime(start, err);
    auto u = unicode(text);
    icu::ParsePosition position(0);
    m_impl->format->parse(u, *calendar, position);
    // Index and length both count UTF-16 units, so text left over is caught: 03:20x stops at index
    // 5 of 6 and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != u.length())
        return std::nullopt;
    // A strict calendar checks its fields when the time is computed, so a day such as 30 February
    // fails here.
    UDate when = calendar->getTime(err);
    if (U_FAILURE(err))
        return std::nullopt;
    return Date::fromUnix(when / 1000.0);
}

std::string const& DateFormatter::pattern() const
{
    return m_impl->pattern;
}

void DateFormatter::setDefaultTimeZoneForTesting(std::string const& zone)
{
    std::lock_guard lock(g_zoneMutex);
    g_defaultZone = zone;
}

}
