#pragma once
#include <cstdint>
#include <string>

#include "foundation/Date.h"

// The texts of a record list row. Sizes and durations are computed in single precision, as the items keep them.
namespace rowtext {

// "3. Rec": the row number (index + 1), ". " and the file name; without the number for a phone row in iCloud
// conflict; the extension is cut off the whole text unless it is shown.
std::string name(std::int64_t index, std::string const& fileName, bool withoutNumber, bool showExtension);
// "" for 0 ms or less; the phone shows "mm:ss" up to an hour and "HH:mm:ss" above, the pad adds hundredths.
std::string duration(float milliseconds, bool pad);
// "123.46 Kb" up to 1000000 bytes, "1.00 Mb" above (decimal units).
std::string size(float bytes);
// The size refresh of a recording row: the unit follows the record's own size, the number the total.
std::string size(float totalBytes, float ownBytes);
// "2026-12-19 04:17:45" in the local time zone.
std::string date(fnd::Date date);
// The date and size label: date, " / ", size.
std::string dateAndSize(fnd::Date date, std::string const& sizeText);

}
