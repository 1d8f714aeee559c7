/*
 * Reads a variant value as whichever type the caller asks for, and converts it to and from JSON
 * and CBOR. Both encoders go through one nlohmann tree: dates become a one-key "$date" object in
 * either format, while bytes become a base64 "$data" object in JSON and stay native in CBOR. Both
 * readers check the nesting depth before they build a tree, because turning that tree into Values
 * recurses once per level. A typed read of an unsuitable type answers zero, false or empty instead
 * of failing.
 */
#include "foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace fnd {

namespace {

// The accessors that return references point at these when the type does not match or an entry is
// missing, so the reference stays valid without belonging to the value asked.
Value const kNull;
Data const kNoData;
Array const kNoArray;
Dictionary const kNoDictionary;

// Leading white space, an optional sign and digits, as the phone's string number reads take them.
double parseNumber(std::string const& s)
{
    char const* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    char* end = nullptr;
    double d = std::strtod(p, &end);
    // strtod takes the longest numeric prefix, so "12.5abc" gives 12.5; when it takes nothing, as
    // with "abc", `end` stays at `p` and the answer is 0.
    return end == p ? 0.0 : d;
}

std::int64_t parseInteger(std::string const& s)
{
    char const* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    char* end = nullptr;
    // Stops at the first character that is not a digit, so "12.9" gives 12. A number out of range
    // comes back as the nearest 64-bit limit.
    long long i = std::strtoll(p, &end, 10);
    return end == p ? 0 : i;
}

std::string const kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(Data const& d)
{
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((d.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Adding to `i` rather than subtracting from size() avoids unsigned wraparound on short input.
    // The bytes 77, 97, 110 split into the six-bit values 19, 22, 5, 46, which is "TWFu".
    for (; i + 2 < d.size(); i += 3) {
        unsigned n = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += kBase64[n & 63];
    }
    // One byte left fills two characters, the second padded with four zero bits: 77 alone gives
    // "TQ==".
    if (i + 1 == d.size()) {
        unsigned n = d[i] << 16;
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == d.size()) {
        // Two bytes left fill three characters: 77, 97 gives "TWE=".
        unsigned n = (d[i] << 16) | (d[i + 1] << 8);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Stops at the first '=' and answers nullopt for a character outside the alphabet, white space
// included. Missing padding is accepted, and fewer than eight leftover bits are dropped.
std::optional<Data> base64Decode(std::string const& s)
{
    Data out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=')
            break;
        auto pos = kBase64.find(c);
        if (pos == std::string::npos)
            return std::nullopt;
        // Old bits shifted off the top do no harm, as at most the low 12 are still needed. For
        // "TWE=" the bit count goes 6, 12 (byte 77, 4 left), 10 (byte 97, 2 left), and the '='
        // ends the loop.
        buffer = (buffer << 6) | unsigned(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t((buffer >> bits) & 0xff));
        }
    }
    return out;
}

using nlohmann::json;

json toJsonTree(Value const& v, bool cbor)
{
    switch (v.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return v.boolValue();
    case Value::Type::Int: return v.intValue();
    case Value::Type::Double: return v.doubleValue();
    case Value::Type::String: return v.stringValue();
    case Value::Type::Data:
        if (cbor)
            return json::binary(v.dataValue());
        // The inner pair starts with a string, so nlohmann builds an object with one key here, not
        // an array.
        return json { { "$data", base64Encode(v.dataValue()) } };
    case Value::Type::Date: return json { { "$date", v.dateValue().seconds } };
    case Value::Type::Array: {
        // Starting from an explicit array makes an empty one come out as [] instead of null; the
        // object below does the same for {}.
        json a = json::array();
        for (auto const& e : v.arrayValue())
            a.push_back(toJsonTree(e, cbor));
        return a;
    }
    case Value::Type::Dictionary: {
        json o = json::object();
        for (auto const& [k, e] : v.dictionaryValue())
            o[k] = toJsonTree(e, cbor);
        return o;
    }
    }
    return nullptr;
}

// The number in this text has to agree with Value::kMaxNesting, which is what the checks compare
// against.
char const* const kTooDeep = "nested deeper than 64 levels";

// Reads JSON without building anything and stops at the first container past the nesting limit.
struct NestingCheck : nlohmann::json_sax<json> {
    int depth = 0;
    std::string error;

    bool open()
    {
        // A container at exactly the limit passes. Returning false makes the parser stop at once,
        // with the reason left in `error`.
        if (++depth > Value::kMaxNesting) {
            error = kTooDeep;
            return false;
        }
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, string_t const&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    // The comma expression closes one level and then answers true to carry on.
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t position, std::string const&, nlohmann::detail::exception const&) override
    {
        error = "not valid JSON (at byte " + std::to_string(position) + ")";
        return false;
    }
};

// True unless an array or map in the CBOR bytes opens more than `maxDepth` levels deep. Malformed bytes are left
// to the decoder: the walk only stops early, and never reads past the end.
bool cborNestingWithin(Data const& bytes, int maxDepth)
{
    // One entry for each array, map, tag or chunked string still being read.
    struct Level {
        std::uint64_t left;   // items still to read; ignored when indefinite
        bool indefinite;      // ends at a 0xff byte
        bool container;       // an array or map, not the parts of a string
    };
    std::vector<Level> open;
    int depth = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Drops finished levels before the next item. It loops because a child may have been its
        // parent's last item: in 81 81 01 both arrays have nothing left after the 01, so a further
        // byte would close both.
        while (!open.empty() && !open.back().indefinite && open.back().left == 0) {
            depth -= open.back().container;
            open.pop_back();
        }
        std::uint8_t initial = bytes[pos++];
        if (initial == 0xff) {
            // A break byte with no indefinite level to close is malformed, which is the decoder's
            // to report.
            if (open.empty() || !open.back().indefinite)
                return true;
            // Subtracts 1 for a container and 0 for a chunked string, matching what was added on
            // opening.
            depth -= open.back().container;
            open.pop_back();
            continue;
        }
        // An item is counted against its parent when it starts, so the count is already right when
        // the item is itself a container.
        if (!open.empty() && !open.back().indefinite)
            --open.back().left;
        // The top three bits are the kind and the low five its size or count: 0x83 is kind 4 with
        // 3, an array of three items.
        unsigned major = initial >> 5;
        unsigned info = initial & 31;
        std::uint64_t arg = info;
        if (info >= 24 && info <= 27) {
            // 24 to 27 mean that the argument follows in 1, 2, 4 or 8 bytes, high byte first: 19
            // 01 00 has width 2 and argument 256.
            std::size_t width = std::size_t(1) << (info - 24);
            if (bytes.size() - pos < width)
                return true;
            arg = 0;
            for (std::size_t i = 0; i < width; ++i)
                arg = (arg << 8) | bytes[pos++];
        } else if (info > 27 && info != 31) {
            return true;
        }
        bool indefinite = info == 31;
        switch (major) {
        case 2:
        case 3:
            if (indefinite) {
                // The chunks follow as items of their own until the break byte, and do not add to
                // the depth.
                open.push_back({ 0, true, false });
            } else {
                // Comparing with what remains, instead of adding to `pos`, cannot overflow on a
                // huge claimed length.
                if (arg > bytes.size() - pos)
                    return true;
                pos += std::size_t(arg);
            }
            break;
        case 4:
        case 5:
            // An item takes at least one byte. The bound also keeps the doubling for maps below
            // from overflowing.
            if (!indefinite && arg > bytes.size())
                return true;   // more items than bytes: the decoder refuses it
            // A map counts keys and values separately, so 0xa2 leaves 4 items to read.
            open.push_back({ major == 5 ? arg * 2 : arg, indefinite, true });
            if (++depth > maxDepth)
                return false;
            break;
        case 6:
            // A tag holds the one item after it; the decoder descends into it as into a container.
            open.push_back({ 1, false, true });
            if (++depth > maxDepth)
                return false;
            break;
        // Integers and simple or floating values hold no items, and their argument bytes have been
        // skipped above.
        default: break;
        }
    }
    return true;
}

// Recurses once per level; both callers have checked the nesting first.
Value fromJsonTree(json const& j)
{
    switch (j.type()) {
    case json::value_t::null: return {};
    case json::value_t::boolean: return j.get<bool>();
    case json::value_t::number_integer: return j.get<std::int64_t>();
    case json::value_t::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        // Too large for the signed type, so it becomes a double and may lose its low digits:
        // 18446744073709551615 reads as about 1.8446744073709552e19.
        if (u > std::uint64_t(INT64_MAX))
            return double(u);
        return std::int64_t(u);
    }
    case json::value_t::number_float: return j.get<double>();
    case json::value_t::string: return j.get<std::string>();
    case json::value_t::binary: return Data(j.get_binary().begin(), j.get_binary().end());
    case json::value_t::array: {
        Array a;
        a.reserve(j.size());
        for (auto const& e : j)
            a.push_back(fromJsonTree(e));
        return a;
    }
    case json::value_t::object: {
        // The wrapper forms must be the object's sole entry. A "$date" that is not a number, or a
        // "$data" that is not valid base64 text, falls through and stays an ordinary dictionary.
        if (j.size() == 1) {
            if (auto it = j.find("$date"); it != j.end() && it->is_number())
                return Date { it->get<double>() };
            if (auto it = j.find("$data"); it != j.end() && it->is_string())
                if (auto d = base64Decode(it->get<std::string>()))
                    return *d;
        }
        Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it)
            d.emplace(it.key(), fromJsonTree(it.value()));
        return d;
    }
    case json::value_t::discarded: return {};
    }
    return {};
}

}

bool Value::boolValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v);
    case Type::Int: return std::get<std::int64_t>(m_v) != 0;
    case Type::Double: return std::get<double>(m_v) != 0;
    case Type::String: {
        // The phone reads "Y", "y", "T", "t" or a non-zero digit after white space and zeros as true.
        auto const& s = std::get<std::string>(m_v);
        std::size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n'))
            ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        while (i < s.size() && s[i] == '0')
            ++i;
        if (i == s.size())
            return false;
        // The first character after the sign and zeros decides: "-007" reaches '7' and is true,
        // "0.5" reaches '.' and is false, and "000" has already answered false.
        char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default: return false;
    }
}

std::int64_t Value::intValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Int: return std::get<std::int64_t>(m_v);
    case Type::Double: {
        double d = std::get<double>(m_v);
        // NaN fails both comparisons below and would reach the cast, which is undefined for it.
        if (std::isnan(d))
            return 0;
        // Converting a double outside the 64-bit range is undefined. The bound lies a little under
        // the real limit of about 9.223e18, so 9.21e18 also answers INT64_MAX.
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        // Drops the fraction toward zero: -2.7 gives -2.
        return std::int64_t(d);
    }
    case Type::String: return parseInteger(std::get<std::string>(m_v));
    default: return 0;
    }
}

double Value::doubleValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Int: return double(std::get<std::int64_t>(m_v));
    case Type::Double: return std::get<double>(m_v);
    case Type::String: return parseNumber(std::get<std::string>(m_v));
    // A date reads as its seconds here, whereas intValue() answers 0 for one.
    case Type::Date: return std::get<Date>(m_v).seconds;
    default: return 0;
    }
}

std::string Value::stringValue() const
{
    switch (type()) {
    case Type::String: return std::get<std::string>(m_v);
    case Type::Int: return std::to_string(std::get<std::int64_t>(m_v));
    case Type::Bool: return std::get<bool>(m_v) ? "1" : "0";
    case Type::Double: {
        char buf[32];
        // Writes the shortest text that reads back as the same double, whatever the locale: 0.1
        // gives "0.1" and 2.0 gives "2". That takes at most 24 characters, and no terminator is
        // written, hence the use of r.ptr.
        auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(m_v));
        return std::string(buf, r.ptr);
    }
    default: return {};
    }
}

// The reference points into this value when the type matches, so it must not be used after the
// value is changed or destroyed.
Data const& Value::dataValue() const
{
    return type() == Type::Data ? std::get<Data>(m_v) : kNoData;
}

Date Value::dateValue() const
{
    return type() == Type::Date ? std::get<Date>(m_v) : Date {};
}

Array const& Value::arrayValue() const
{
    return type() == Type::Array ? std::get<Array>(m_v) : kNoArray;
}

Dictionary const& Value::dictionaryValue() const
{
    return type() == Type::Dictionary ? std::get<Dictionary>(m_v) : kNoDictionary;
}

// For building in place: a value of another type is discarded and becomes an empty array, so
// callers that merely want to look should use arrayValue().
Array& Value::array()
{
    if (type() != Type::Array)
        m_v = Array {};
    return std::get<Array>(m_v);
}

Dictionary& Value::dictionary()
{
    if (type() != Type::Dictionary)
        m_v = Dictionary {};
    return std::get<Dictionary>(m_v);
}

// A wrong type and a missing key both answer the shared null, so lookups can be chained, as in
// v["a"]["b"], without checking each step.
Value const& Value::operator[](std::string const& key) const
{
    if (type() != Type::Dictionary)
        return kNull;
    auto const& d = std::get<Dictionary>(m_v);
    auto it = d.find(key);
    return it == d.end() ? kNull : it->second;
}

// Tells a key stored with a null value from an absent one, which operator[] cannot.
bool Value::contains(std::string const& key) const
{
    return type() == Type::Dictionary && std::get<Dictionary>(m_v).count(key) != 0;
}

Value const& Value::at(std::size_t index) const
{
    if (type() != Type::Array)
        return kNull;
    auto const& a = std::get<Array>(m_v);
    return index < a.size() ? a[index] : kNull;
}

// Counts entries of arrays and dictionaries; strings and data answer 0.
std::size_t Value::size() const
{
    if (type() == Type::Array)
        return std::get<Array>(m_v).size();
    if (type() == Type::Dictionary)
        return std::get<Dictionary>(m_v).size();
    return 0;
}

bool Value::operator==(Value const& other) const
{
    // Numbers compare by value whatever their width, as the phone's number objects do.
    bool numeric = (type() == Type::Int || type() == Type::Double) && (other.type() == Type::Int || other.type() == Type::Double);
    // Int 1 equals Double 1.0 through this branch. Bool is not counted as numeric, so true and Int
    // 1 differ by their variant type.
    if (numeric && type() != other.type())
        return doubleValue() == other.doubleValue();
    return m_v == other.m_v;
}

std::string Value::toJson(bool pretty) const
{
    // An indent of -1 gives one compact line. The replace handler substitutes invalid UTF-8 in
    // strings, where the default handler would throw.
    return toJsonTree(*this, false).dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

std::optional<Value> Value::fromJson(std::string_view text, std::string* error)
{
    NestingCheck check;
    // The first pass builds no tree, so text nested too deeply is refused before memory is spent
    // on it; the text is then parsed a second time to build one.
    if (!json::sax_parse(text, &check)) {
        if (error)
            *error = check.error;
        return std::nullopt;
    }
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        if (error)
            *error = "not valid JSON";
        return std::nullopt;
    }
    return fromJsonTree(j);
}

Data Value::toCbor() const
{
    return json::to_cbor(toJsonTree(*this, true));
}

std::optional<Value> Value::fromCbor(Data const& bytes, std::string* error)
{
    // The CBOR decoder recurses per level, so the depth is measured by our own walk before it runs.
    if (!cborNestingWithin(bytes, Value::kMaxNesting)) {
        if (error)
            *error = kTooDeep;
        return std::nullopt;
    }
    json j;
    try {   // a container that claims more entries than memory holds throws even with exceptions turned off
        // The arguments ask that the whole input be used up, that errors give a discarded value
        // instead of an exception, and that tags be skipped while the items they hold are kept.
        j = json::from_cbor(bytes, true, false, json::cbor_tag_handler_t::ignore);
    } catch (json::exception const&) {
        // Marks the result as discarded so that both kinds of failure take the same path below.
        j = json::value_t::discarded;
    }
    if (j.is_discarded()) {
        if (error)
            *error = "not valid CBOR";
        return std::nullopt;
    }
    return fromJsonTree(j);
}

}
