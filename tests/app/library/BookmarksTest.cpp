/*
 * Pins down Bookmarks in two groups: BookmarkFile for the XML it writes and reads, BookmarkModel
 * for the lists in memory. Bookmarks are kept sorted by position, while the route is a second list
 * in its own play order, and the two helpers below read one each. The file holds both: route
 * members come first in route order, the others follow by position, and the Play attribute tells
 * them apart. Reading a written file therefore restores both lists.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;

// Expected at the start of written files. Reading does not need it, as the cases that begin with a
// bare root element show.
std::string const kHead = "<?xml version=\"1.0\"?>\n";

std::vector<std::int32_t> positions(Bookmarks const& b)
{
    std::vector<std::int32_t> out;
    for (int i = 0; i < b.size(); ++i)
        out.push_back(b.get_bookmark(i).position);
    return out;
}

std::vector<std::int32_t> routePositions(Bookmarks const& b)
{
    std::vector<std::int32_t> out;
    for (int i = 0; i < b.get_route_size(); ++i)
        out.push_back(b.get_route(i).position);
    return out;
}

}

TEST(BookmarkFile, WritesTheDocumentedBytes)
{
    Bookmarks b;
    // The third argument puts the bookmark in the route and is written as Play; the fourth is the
    // default mark. An empty note name still gets its attribute.
    b.add(1500, L"insert", true, 0, L"", { L"p1.png" });
    EXPECT_EQ(b.toXml(), kHead
                  + "<Bookmarks><Bookmark Name=\"insert\" Position=\"1500\" Play=\"true\" IsDefault=\"false\" "
                    "textPathFile=\"\"><PhotoPaths><PhotoPath>p1.png</PhotoPath></PhotoPaths></Bookmark></Bookmarks>\n");
    EXPECT_EQ(Bookmarks().toXml(), kHead + "<Bookmarks/>\n");
}

TEST(BookmarkFile, RouteMembersFirstThenTheOthersByPosition)
{
    Bookmarks b;
    // 9000 is added before 0, so the route is 9000, 0 while the stored order is 0, 5000, 9000. The
    // file lists c, a, then b.
    b.add(9000, L"c", true, 0);
    b.add(5000, L"b", false, 1, L"n.txt", {});
    b.add(0, L"a", true, 0);
    EXPECT_EQ(b.toXml(),
              kHead
                  + "<Bookmarks>"
                    "<Bookmark Name=\"c\" Position=\"9000\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
                    "<Bookmark Name=\"a\" Position=\"0\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
                    "<Bookmark Name=\"b\" Position=\"5000\" Play=\"false\" IsDefault=\"true\" textPathFile=\"n.txt\"><PhotoPaths/></Bookmark>"
                    "</Bookmarks>\n");
    auto back = Bookmarks::fromXml(b.toXml());
    EXPECT_EQ(positions(back), (std::vector<std::int32_t> { 0, 5000, 9000 }));
    EXPECT_EQ(routePositions(back), (std::vector<std::int32_t> { 9000, 0 }));
    // Writing what was read gives the same bytes, so opening and saving does not reorder a file.
    EXPECT_EQ(back.toXml(), b.toXml());
}

TEST(BookmarkFile, EscapesAndCharacterReferencesRoundTrip)
{
    Bookmarks b;
    std::wstring name = L"Tom & \"Jerry\" <caf\u00e9>\n\t\U0001F600";
    b.add(10, name, false, 0, L"n\u00e9.txt", { L"a&b.png" });
    auto bytes = b.toXml();
    // Newline and tab must be character references: an XML parser turns raw ones inside an
    // attribute into spaces, and the name would not survive the round trip.
    EXPECT_NE(bytes.find("Name=\"Tom &amp; &quot;Jerry&quot; &lt;caf&#xE9;&gt;&#10;&#9;&#x1F600;\""), std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("textPathFile=\"n&#xE9;.txt\""), std::string::npos);
    EXPECT_NE(bytes.find("<PhotoPath>a&amp;b.png</PhotoPath>"), std::string::npos);
    // unsigned char matters here; as a signed char a byte of 0x80 or more would be negative and
    // pass the check.
    for (unsigned char c : bytes)
        EXPECT_LT(c, 0x80);
    auto back = Bookmarks::fromXml(bytes);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.get_bookmark(0).name, name);
    EXPECT_EQ(back.get_bookmark(0).textPathFile, L"n\u00e9.txt");
    EXPECT_EQ(back.get_bookmark(0).photoPaths, std::vector<std::wstring> { L"a&b.png" });
}

TEST(BookmarkFile, ControlCharactersAreLeftOutSoTheFileStaysReadable)
{
    Bookmarks b;
    // The literal is split because a hex escape takes in all hex digits that follow, so "\x01b"
    // would be one character. XML 1.0 allows neither U+0001 nor U+FFFF.
    b.add(1, std::wstring(L"a\x01" L"b\xFFFF" L"c"), false, 0);
    b.add(2, L"second", false, 0);
    auto back = Bookmarks::fromXml(b.toXml());
    // The second bookmark shows that the rest of the file is still read.
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.get_bookmark(0).name, L"abc");
}

TEST(BookmarkFile, ReadsOnlyFourOrFiveAttributeElements)
{
    // "three" and "six" fall outside the accepted attribute counts, and Other has the wrong
    // element name; the root's name does not matter. "old" has four attributes and is read without
    // its photos, "new" has five and keeps them.
    auto b = Bookmarks::fromXml(kHead
                                + "<Root>"
                                  "<Bookmark Name=\"three\" Position=\"1\" Play=\"true\"/>"
                                  "<Bookmark Name=\"six\" Position=\"2\" Play=\"true\" IsDefault=\"no\" textPathFile=\"\" X=\"1\"/>"
                                  "<Bookmark Name=\"old\" Position=\"3\" Play=\"yes\" IsDefault=\"1\"><PhotoPaths><PhotoPath>x.png</PhotoPath></PhotoPaths></Bookmark>"
                                  "<Other Name=\"o\" Position=\"4\" Play=\"true\" IsDefault=\"no\"/>"
                                  "<Bookmark Name=\"new\" Position=\"5\" Play=\"false\" IsDefault=\"0\" textPathFile=\"t.txt\">"
                                  "<PhotoPaths><PhotoPath>p1.png</PhotoPath><PhotoPath>p2.png</PhotoPath></PhotoPaths></Bookmark>"
                                  "</Root>\n");
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b.get_bookmark(0).name, L"old");
    EXPECT_TRUE(b.get_bookmark(0).photoPaths.empty());
    EXPECT_NE(b.get_bookmark(0).isDefault, 0);
    // Play="yes" counts as true, so "old" is the one route member.
    EXPECT_EQ(b.get_route_size(), 1);
    EXPECT_EQ(b.get_bookmark(1).textPathFile, L"t.txt");
    EXPECT_EQ(b.get_bookmark(1).photoPaths, (std::vector<std::wstring> { L"p1.png", L"p2.png" }));
    EXPECT_EQ(Bookmarks::fromXml(kHead + "<Bookmarks/>\n").size(), 0);
    // Text that does not parse and a path that does not exist both give an empty object instead of
    // an error.
    EXPECT_EQ(Bookmarks::fromXml("not xml").size(), 0);
    EXPECT_EQ(Bookmarks("/nonexistent/x.bm").size(), 0);
}

TEST(BookmarkFile, NumbersAndTruthValuesReadLikeThePhone)
{
    struct Case { std::string position; std::int32_t expected; std::string play; bool inRoute; };
    // Positions skip leading blanks and stop at the first character that is no digit, so "12.9"
    // reads as 12; without digits the value is 0, and numbers too large are held at the 32-bit
    // limits. For Play, blanks, a sign and zeros are passed over and the next character decides: "
    // 0001" reaches 1 and "-0t" reaches t, both true, while "0" has nothing left.
    for (auto const& c : std::vector<Case> {
             { "  42ms", 42, "true", true }, { "-7", -7, "YES", true }, { "+8", 8, " 0001", true },
             { "abc", 0, "false", false }, { "", 0, "", false }, { "99999999999", 2147483647, "no", false },
             { "-99999999999", -2147483647 - 1, "-0t", true }, { "12.9", 12, "0", false } }) {
        SCOPED_TRACE(c.position + " / " + c.play);
        auto b = Bookmarks::fromXml("<B><Bookmark Name=\"n\" Position=\"" + c.position + "\" Play=\"" + c.play
                                    + "\" IsDefault=\"\"/></B>");
        ASSERT_EQ(b.size(), 1);
        EXPECT_EQ(b.get_bookmark(0).position, c.expected);
        EXPECT_EQ(b.get_route_size(), c.inRoute ? 1 : 0);
    }
    // An absent attribute of a five-attribute element reads as empty.
    auto b = Bookmarks::fromXml("<B><Bookmark Name=\"n\" Position=\"5\" Play=\"true\" IsDefault=\"1\" Z=\"\"/></B>");
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b.get_bookmark(0).textPathFile.empty());
    EXPECT_TRUE(b.get_bookmark(0).photoPaths.empty());
}

TEST(BookmarkFile, OutsideFilesCannotPullInEntitiesOrNameOtherFolders)
{
    TempDir dir;
    // The file really exists, so a parser that followed the entity would bring its text into the
    // photo name.
    auto secret = dir.write("secret.txt", "TOPSECRET");
    auto b = Bookmarks::fromXml(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE B [<!ENTITY x SYSTEM \"file://" + secret + "\">]>\n"
        "<B><Bookmark Name=\"n\" Position=\"1\" Play=\"false\" IsDefault=\"0\" textPathFile=\"../../etc/passwd\">"
        "<PhotoPaths><PhotoPath>&x;</PhotoPath><PhotoPath>..</PhotoPath><PhotoPath>a/b.png</PhotoPath>"
        "<PhotoPath></PhotoPath><PhotoPath>ok.png</PhotoPath></PhotoPaths></Bookmark></B>");
    // The bookmark itself is kept. Its note name points to another folder and becomes empty; of
    // the five photo entries the entity, "..", the one with a slash and the empty one are dropped.
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b.get_bookmark(0).textPathFile.empty());
    EXPECT_EQ(b.get_bookmark(0).photoPaths, std::vector<std::wstring> { L"ok.png" });
}

TEST(BookmarkFile, DeclaredEntitiesAreNotExpanded)
{
    // Three levels of ten: a file of a few hundred bytes that would expand to thousands of characters a name.
    std::string dtd = "<!DOCTYPE B [<!ENTITY a \"aaaaaaaaaa\">";
    char prev = 'a';
    // Each round defines e as ten references to prev, then prev takes the old e. So b is ten times
    // a, c is ten times b, and one &c; would stand for 10 * 10 * 10 = 1000 characters.
    for (char e = 'b'; e <= 'c'; prev = e++) {
        dtd += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i)
            dtd += std::string("&") + prev + ";";
        dtd += "\">";
    }
    dtd += "]>";
    auto b = Bookmarks::fromXml("<?xml version=\"1.0\"?>\n" + dtd
                                + "<B><Bookmark Name=\"x&c;y\" Position=\"1\" Play=\"false\" IsDefault=\"0\" "
                                  "textPathFile=\"n.txt\"><PhotoPaths><PhotoPath>&c;p.png</PhotoPath></PhotoPaths>"
                                  "</Bookmark></B>");
    ASSERT_EQ(b.size(), 1);
    // The reference simply disappears from between its neighbours.
    EXPECT_EQ(b.get_bookmark(0).name, L"xy");
    EXPECT_EQ(b.get_bookmark(0).photoPaths, std::vector<std::wstring> { L"p.png" });
}

TEST(BookmarkFile, SaveWritesAtomicallyAndReportsFailure)
{
    TempDir dir;
    Bookmarks b;
    b.add(3, L"x", true, 0);
    auto path = dir.file("Rec.mp3.bm");
    ASSERT_TRUE(b.save(path));
    EXPECT_EQ(testing_support::readAll(path), b.toXml());
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(dir.path())->size(), 1u);   // no temporary left
    EXPECT_EQ(Bookmarks(path).get_route_size(), 1);
    // save does not create folders, so callers must do that first.
    EXPECT_FALSE(b.save(dir.file("missing/folder/x.bm")));
}

TEST(BookmarkModel, AddKeepsOrderRouteAndExistingPositions)
{
    Bookmarks b;
    EXPECT_EQ(b.add(5000, L"b", true, 0), 0);
    EXPECT_EQ(b.add(9000, L"c", true, 0), 1);
    // Before both route members: their route entries shift, so the route still names them.
    EXPECT_EQ(b.add(1000, L"a", false, 0), 0);
    EXPECT_EQ(routePositions(b), (std::vector<std::int32_t> { 5000, 9000 }));
    // An existing position answers its index and changes nothing.
    EXPECT_EQ(b.add(5000, L"other", false, 1, L"n.txt", { L"p.png" }), 1);
    EXPECT_EQ(b.get_bookmark(1).name, L"b");
    EXPECT_TRUE(b.get_bookmark(1).textPathFile.empty());
    EXPECT_EQ(b.get_bookmark(1).isDefault, 0);
    EXPECT_EQ(b.get_route_size(), 2);
    // 5000 is in the route already, and a second entry is not made.
    b.add_to_route(1);
    EXPECT_EQ(b.get_route_size(), 2);
    // A new member goes to the end of the route whatever its position.
    b.add_to_route(0);
    EXPECT_EQ(routePositions(b), (std::vector<std::int32_t> { 5000, 9000, 1000 }));
}

TEST(BookmarkModel, InsertJoinsTheRouteInsideASegmentOnly)
{
    // Built anew for each case, because insert changes the object.
    auto make = [] {
        Bookmarks b;
        b.add(1000, L"r1", true, 0);
        b.add(5000, L"free", false, 0);
        b.add(8000, L"r2", true, 0);
        return b;
    };
    struct Case { std::int32_t position; std::vector<std::int32_t> route; };
    // The bookmark just before the new one decides: if it is a route member, the new one joins
    // right after it. 3000 follows 1000 and joins; 6000 follows 5000, which is outside the route,
    // and does not.
    for (auto const& c : std::vector<Case> {
             { 3000, { 1000, 3000, 8000 } },   // between a route member and the next bookmark
             { 500, { 1000, 8000 } },          // before the first bookmark
             { 6000, { 1000, 8000 } },         // after a bookmark outside the route
             { 12000, { 1000, 8000, 12000 } }, // after the last bookmark, a route member
             { 8000, { 1000, 8000 } } }) {     // an existing route member
        SCOPED_TRACE(c.position);
        auto b = make();
        int k = b.insert(c.position, L"new");
        EXPECT_EQ(b.get_bookmark(k).position, c.position);
        EXPECT_EQ(routePositions(b), c.route);
    }
    Bookmarks empty;
    // With nothing before it, the first bookmark stays out of the route.
    EXPECT_EQ(empty.insert(10, L"x"), 0);
    EXPECT_EQ(empty.get_route_size(), 0);
}

TEST(BookmarkModel, SegmentEndsAtTheNextBookmarkOfAnyKind)
{
    Bookmarks b;
    b.add(1000, L"r1", true, 0);
    b.add(4000, L"free", false, 0);
    b.add(9000, L"r2", true, 0);
    // The first segment runs from 1000 to 4000, where a bookmark outside the route ends it. The
    // second has no bookmark after 9000 and runs to the given end of 12000.
    EXPECT_EQ(b.get_route_length(0, 12000), 3000);
    EXPECT_EQ(b.get_route_length(1, 12000), 3000);
}

TEST(BookmarkModel, WideTextConversions)
{
    EXPECT_EQ(Bookmarks::NSStringToStringW("a\xC3\xA9\xF0\x9F\x98\x80"), std::wstring(L"a\u00e9\U0001F600"));
    // In turn: a sequence cut short, an overlong form, an encoded surrogate, a byte that is never
    // valid and a value above U+10FFFF. One bad sequence empties the whole result, including the
    // valid "a" before 0xFF.
    for (std::string bad : { "\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\xFF", "\xF4\x90\x80\x80" })
        EXPECT_EQ(Bookmarks::NSStringToStringW(bad), L"") << bad.size();
    EXPECT_EQ(Bookmarks::StringWToNSString(L"\u00e9"), "\xC3\xA9");
    // A lone surrogate has no UTF-8 form.
    EXPECT_EQ(Bookmarks::StringWToNSString(std::wstring(1, wchar_t(0xD800))), "");
}

TEST(BookmarkFile, ReadTellsAMissingFileFromAnUnreadableOne)
{
    TempDir dir;
    struct Case {
        char const* name;
        // Optional, so that no file and a file of zero bytes are separate cases.
        std::optional<std::string> bytes;   // none: no file
        Bookmarks::FileState state;
        int count;
    };
    // Four of the five cases hold no bookmarks, so the count cannot tell them apart and the state
    // has to. A file of zero bytes is Unreadable, while a document with an empty root is Read.
    for (auto const& c : std::vector<Case> {
             { "missing", std::nullopt, Bookmarks::FileState::Missing, 0 },
             { "empty document", std::string("<?xml version=\"1.0\"?>\n<Bookmarks/>"), Bookmarks::FileState::Read, 0 },
             { "one", std::string("<Bookmarks><Bookmark Name=\"a\" Position=\"5\" Play=\"false\" IsDefault=\"false\"/></Bookmarks>"),
               Bookmarks::FileState::Read, 1 },
             { "cut short", std::string("<Bookmarks><Bookmark Name="), Bookmarks::FileState::Unreadable, 0 },
             { "zero bytes", std::string(), Bookmarks::FileState::Unreadable, 0 } }) {
        SCOPED_TRACE(c.name);
        auto path = dir.file(std::string(c.name) + ".bm");
        if (c.bytes)
            dir.write(std::string(c.name) + ".bm", *c.bytes);
        // Starting from Read means the missing and unreadable cases pass only if read() sets the
        // state itself.
        auto state = Bookmarks::FileState::Read;
        EXPECT_EQ(Bookmarks::read(path, state).size(), c.count);
        EXPECT_EQ(state, c.state);
    }
}
