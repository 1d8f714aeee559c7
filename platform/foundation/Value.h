#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Date.h"

namespace fnd {

class Value;
using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// A property-list value: null, bool, int64, double, string (UTF-8), data, date, array or dictionary.
// Typed reads never fail: an absent or mistyped entry answers 0, false or empty, as the phone's stores do,
// and strings convert the way the phone's string-to-number reads do ("12abc" is 12, "YES" is true).
class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(std::int64_t(i)) {}
    Value(long i) : m_v(std::int64_t(i)) {}
    Value(long long i) : m_v(std::int64_t(i)) {}
    Value(unsigned i) : m_v(std::int64_t(i)) {}
    Value(unsigned long i) : m_v(std::int64_t(i)) {}
    Value(unsigned long long i) : m_v(std::int64_t(i)) {}
    Value(float d) : m_v(double(d)) {}
    Value(double d) : m_v(d) {}
    Value(char const* s) : m_v(std::string(s)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(std::string_view s) : m_v(std::string(s)) {}
    Value(Data d) : m_v(std::move(d)) {}
    Value(Date d) : m_v(d) {}
    Value(Array a) : m_v(std::move(a)) {}
    Value(Dictionary d) : m_v(std::move(d)) {}

    Type type() const { return Type(m_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Int || type() == Type::Double || type() == Type::Bool; }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    bool boolValue() const;
    std::int64_t intValue() const;
    double doubleValue() const;
    float floatValue() const { return float(doubleValue()); }
    // Strings as they are; numbers in their shortest decimal form; anything else empty.
    std::string stringValue() const;
    Data const& dataValue() const;
    Date dateValue() const;
    Array const& arrayValue() const;
    Dictionary const& dictionaryValue() const;

    // Mutable access; turns a null into an empty array or dictionary first.
    Array& array();
    Dictionary& dictionary();

    // Dictionary entry, or null when this is no dictionary or the key is absent.
    Value const& operator[](std::string const& key) const;
    bool contains(std::string const& key) const;
    // Array element, or null when out of range.
    Value const& at(std::size_t index) const;
    std::size_t size() const;   // elements of an array or entries of a dictionary, else 0

    bool operator==(Value const& other) const;

    // JSON: data as {"$data": base64}, dates as {"$date": seconds}. Parsing fails with nullopt, and `error` (when
    // given) says why. Arrays and dictionaries nested deeper than kMaxNesting are refused before anything is built.
    std::string toJson(bool pretty = false) const;
    static std::optional<Value> fromJson(std::string_view text, std::string* error = nullptr);
    // CBOR, as it crosses the watch link: data as byte strings, dates as {"$date": seconds}.
    Data toCbor() const;
    static std::optional<Value> fromCbor(Data const& bytes, std::string* error = nullptr);

    static constexpr int kMaxNesting = 64;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> m_v;
};

}
