#pragma once
#include <memory>
#include <optional>
#include <string>

#include "foundation/Date.h"

namespace fnd {

// Dates to text and back with the phone's pattern syntax (Unicode date patterns: "yyyy-MM-dd' 'HH:mm:ss",
// "mm:ss", "MMM d, yyyy"), in the local time zone unless told otherwise. Parsing is strict and must take the
// whole text; fields the pattern lacks come from 2000-01-01 00:00:00, as on the phone. Any thread (calls on one
// formatter take turns).
class DateFormatter {
public:
    explicit DateFormatter(std::string pattern, std::string locale = {}, std::string timeZone = {});
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    std::string string(Date date) const;
    std::optional<Date> date(std::string const& text) const;
    std::string const& pattern() const;

    // Tests: the zone every formatter made afterwards uses when none is given ("" for the system's).
    static void setDefaultTimeZoneForTesting(std::string const& zone);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
