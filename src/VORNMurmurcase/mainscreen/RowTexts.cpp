/*
 * Turns a record's position, name, length, size and date into the texts of its list row. The
 * functions keep no state except date, which shares one formatter and remembers the last text for
 * each thread.
 */
#include "VORNMurmurcase/mainscreen/RowTexts.h"

#include "foundation/DateFormatter.h"
#include "foundation/Format.h"
#include "foundation/Path.h"

namespace rowtext {

std::string name(std::int64_t index, std::string const& fileName, bool withoutNumber, bool showExtension)
{
    std::string text = withoutNumber ? fileName : fnd::stringWithFormat("%d", index + 1) + ". " + fileName;
    if (!showExtension)
        text = fnd::path::deletingPathExtension(text);
    return text;
}

std::string duration(float milliseconds, bool pad)
{
    // Written as a negated test so that NaN gives the empty text too.
    if (!(milliseconds > 0))
        return {};
    float s = milliseconds / 1000.0f;
    int whole = int(s);
    // For 65250 ms, s is 65.25 and this gives 25: the pad shows "1:05,25", the phone "01:05".
    int hundredths = (int(s * 1000.0f) % 1000) / 10;
    if (s > 3600.0f) {
        int hours = int(s / 3600.0f);
        // 3725.5 s gives 1 hour, 2 minutes from the remaining 125.5 s, and 5 seconds: "01:02:05".
        int minutes = int((s - float(hours) * 3600.0f) / 60.0f);
        int seconds = whole % 60;
        if (pad)
            return fnd::stringWithFormat("%02d:%02d:%02d,%2.2d", hours, minutes, seconds, hundredths);
        return fnd::stringWithFormat("%02d:%02d:%02d", hours, minutes, seconds);
    }
    if (pad)
        return fnd::stringWithFormat("%d:%02d,%02d", whole / 60, whole % 60, hundredths);
    return fnd::stringWithFormat("%02d:%02d", (whole / 60) % 60, whole % 60);
}

std::string size(float bytes)
{
    return size(bytes, bytes);
}

std::string size(float totalBytes, float ownBytes)
{
    // With 900000 own bytes and a total of 1200000 the text stays in the smaller unit: "1200.00
    // Kb".
    if (ownBytes > 1000000.0f)
        return fnd::stringWithFormat("%0.2f Mb", totalBytes / 1000000.0f);
    return fnd::stringWithFormat("%0.2f Kb", totalBytes / 1000.0f);
}

std::string date(fnd::Date date)
{
    // One formatter for every row; made on first use so that it takes the zone in force then.
    static fnd::DateFormatter const formatter("yyyy-MM-dd' 'HH:mm:ss");
    // The row being recorded asks for its date with every new size, several times a second.
    thread_local double lastSeconds = 0;
    thread_local std::string lastText;
    // The empty text marks a thread's first call; without that test a date of 0 seconds would
    // match the initial lastSeconds and return "".
    if (lastText.empty() || date.seconds != lastSeconds) {
        lastText = formatter.string(date);
        lastSeconds = date.seconds;
    }
    return lastText;
}

std::string dateAndSize(fnd::Date date, std::string const& sizeText)
{
    return rowtext::date(date) + " / " + sizeText;
}

}
