/*
 * Checks the variant value type: lenient reads across types, equality, and encoding to JSON and
 * CBOR and back. Reads do not fail but answer zero, false, empty or null when the type does not
 * fit. The decoders are strict instead: they return no value for broken or excessive input and can
 * supply an error text. Both share one nesting limit, which the last test probes from either side.
 */
#include <gtest/gtest.h>

#include "foundation/Value.h"

using fnd::Value;

TEST(Value, TypedReadsAnswerAsThePhoneStoresDo)
{
    struct Case { Value v; bool b; std::int64_t i; double d; std::string s; };
    // A string is read as the number it begins with, after any blanks, and the integer form is cut
    // towards zero: "  -3.5" gives -3, not -4. The boolean has a rule of its own, as "YES" is true
    // although its number is 0.
    for (auto const& c : std::vector<Case> {
             { Value(), false, 0, 0, "" },
             { Value(true), true, 1, 1, "1" },
             { Value(42), true, 42, 42, "42" },
             { Value(2.75), true, 2, 2.75, "2.75" },
             { Value("12abc"), true, 12, 12, "12abc" },
             { Value("  -3.5"), true, -3, -3.5, "  -3.5" },
             { Value("YES"), true, 0, 0, "YES" },
             { Value("no"), false, 0, 0, "no" },
             { Value("007"), true, 7, 7, "007" },
             { Value(fnd::Array { 1 }), false, 0, 0, "" },
         }) {
        SCOPED_TRACE(c.v.toJson());
        EXPECT_EQ(c.v.boolValue(), c.b);
        EXPECT_EQ(c.v.intValue(), c.i);
        EXPECT_DOUBLE_EQ(c.v.doubleValue(), c.d);
        EXPECT_EQ(c.v.stringValue(), c.s);
    }
    Value d = fnd::Dictionary { { "a", 1 } };
    EXPECT_TRUE(d["missing"].isNull());
    // A lookup inside something that is no dictionary gives null too, so lookups can be chained
    // without checking each step.
    EXPECT_TRUE(d["a"]["deeper"].isNull());
    EXPECT_TRUE(Value(5).at(3).isNull());
    EXPECT_TRUE(Value(5).arrayValue().empty());
}

TEST(Value, JsonAndCborRoundTripEveryType)
{
    // The values are picked to break weak encoders: 1 << 40 needs more than 32 bits, 0.1 has no
    // exact binary form and so needs enough digits, and the null entry and the empty containers
    // must not vanish.
    Value v = fnd::Dictionary {
        { "null", nullptr },
        { "bool", false },
        { "int", std::int64_t(1) << 40 },
        { "double", 0.1 },
        { "string", "Zürich \"quoted\"\n" },
        { "data", fnd::Data { 0, 1, 2, 250, 255 } },
        { "date", fnd::Date { 567890123.25 } },
        { "array", fnd::Array { 1, "two", fnd::Array {} } },
        { "dict", fnd::Dictionary { { "nested", fnd::Dictionary {} } } },
    };
    auto fromJson = Value::fromJson(v.toJson());
    ASSERT_TRUE(fromJson);
    EXPECT_EQ(*fromJson, v);
    auto fromCbor = Value::fromCbor(v.toCbor());
    ASSERT_TRUE(fromCbor);
    EXPECT_EQ(*fromCbor, v);
    EXPECT_FALSE(Value::fromJson("{\"a\": "));
    // 0xff is the CBOR break code and cannot begin an item.
    EXPECT_FALSE(Value::fromCbor(fnd::Data { 0xff, 0x00 }));
    // An array or a map that claims 2^63 entries is refused, not thrown out of the reader.
    for (std::uint8_t head : { 0x9b, 0xbb }) {
        // Both heads announce a count in the next eight bytes, here 0x80 and seven zeros.
        // Reserving room for that many entries would throw, so the count has to be checked first.
        fnd::Data huge { head, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x00 };
        std::string error;
        EXPECT_FALSE(Value::fromCbor(huge, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Value, NumbersCompareByValue)
{
    // An integer and a double meet as numbers, but a string or a boolean is not equal to a number
    // even where its typed read would give the same one.
    EXPECT_EQ(Value(3), Value(3.0));
    EXPECT_NE(Value(3), Value("3"));
    EXPECT_NE(Value(true), Value(1));
}

TEST(Value, NestingPastSixtyFourLevelsIsRefusedInJsonAndCbor)
{
    // Arrays nested `depth` deep around one zero, in each encoding; the indefinite-length CBOR form (0x9f ... 0xff)
    // and a map around each array as well.
    auto json = [](std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); };
    // 0x81 opens an array of exactly one item, so no closing bytes are needed after the zero.
    auto cbor = [](std::size_t depth) {
        fnd::Data d(depth, 0x81);
        d.push_back(0x00);
        return d;
    };
    auto indefinite = [](std::size_t depth) {
        fnd::Data d(depth, 0x9f);
        d.push_back(0x00);
        d.insert(d.end(), depth, 0xff);
        return d;
    };
    // 0xa1 opens a map of one pair and 0x61 a key of one letter. Depth 3 gives a map, an array and
    // a map around the zero.
    auto maps = [](std::size_t depth) {   // {"k": [{"k": [... 0]}]}: depth counts maps and arrays alike
        fnd::Data d;
        for (std::size_t i = 0; i < depth; ++i)
            if (i % 2 == 0)
                d.insert(d.end(), { 0xa1, 0x61, 'k' });
            else
                d.push_back(0x81);
        d.push_back(0x00);
        return d;
    };
    struct Case { std::size_t depth; bool accepted; };
    for (auto const& [depth, accepted] : std::vector<Case> {
             { 63, true }, { 64, true }, { 65, false }, { 100000, false } }) {
        // 64 is the last depth taken and 65 the first refused. The depth of 100000 shows that
        // decoding stops at the limit and does not recurse until the stack runs out.
        SCOPED_TRACE(depth);
        std::string error;
        auto j = Value::fromJson(json(depth), &error);
        EXPECT_EQ(bool(j), accepted);
        EXPECT_EQ(error.find("64") != std::string::npos, !accepted) << error;
        fnd::Data tags(depth, 0xc6);   // tag 6 around tag 6 ... around a zero: the decoder descends alike
        tags.push_back(0x00);
        for (auto const& bytes : { cbor(depth), indefinite(depth), maps(depth), tags }) {
            // The string is shared between the encodings, so a message left by one could hide that
            // the next gave none.
            error.clear();
            auto c = Value::fromCbor(bytes, &error);
            EXPECT_EQ(bool(c), accepted);
            EXPECT_EQ(error.find("64") != std::string::npos, !accepted) << error;
        }
        if (accepted) {   // what is taken is whole: 63 or 64 arrays, then the zero
            // v points into the tree held by j and steps one array down at a time, which proves
            // that the accepted value was not cut short.
            Value const* v = &*j;
            std::size_t levels = 0;
            while (v->isArray()) {
                v = &v->at(0);
                ++levels;
            }
            EXPECT_EQ(levels, depth);
            EXPECT_EQ(*v, Value(0));
        }
    }
    // Strings in indefinite parts are no level of their own.
    fnd::Data parts = cbor(64);
    // The zero in the middle becomes an indefinite byte string with one part, "x", and a break. It
    // already sits at the full 64 levels, so counting it as one more would get it refused.
    parts.back() = 0x5f;
    parts.insert(parts.end(), { 0x41, 'x', 0xff });
    EXPECT_TRUE(Value::fromCbor(parts));
}
