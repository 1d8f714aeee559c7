/*
 * Checks which addresses and files are handed to the desktop's opener and in what form. A script
 * named xdg-open is put ahead of the real one on PATH, and it records its arguments in a file that
 * the tests read back. A refusal is judged twice, by the function's return value and by the
 * absence of that record. The fake changes the environment of the whole process, so it has to
 * exist before the call under test and be destroyed after it.
 */
#include "host/Opener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <vector>

#include "foundation/FileManager.h"
#include "support/TempDir.h"

namespace {

// Puts a stand-in xdg-open first on PATH that writes its arguments beside itself.
class FakeOpener {
public:
    FakeOpener()
    {
        // Written under a temporary name and then renamed, so whoever waits for the final name
        // finds complete content. Each argument gets its own line, which would make an argument
        // split in two visible as an extra line.
        std::string script = m_dir.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        ::chmod(script.c_str(), 0755);
        // The old search path stays behind the fake's folder because the script itself still has
        // to find mv.
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (m_dir.path() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", m_oldPath.c_str(), 1); }

    // What the opener was given, once it ran (a real process: polled until a deadline).
    std::string arguments() const
    {
        std::string file = m_dir.file("xdg-open.args");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fnd::FileManager::exists(file) && std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 10);
        return fnd::FileManager::exists(file) ? testing_support::readAll(file) : std::string("(not run)");
    }
    bool ran() const { return fnd::FileManager::exists(m_dir.file("xdg-open.args")); }

private:
    testing_support::TempDir m_dir;
    std::string m_oldPath;
};

}

TEST(Opener, HandsWebAndMailAddressesToTheDesktopAsOneArgument)
{
    FakeOpener opener;
    ASSERT_TRUE(host::openWithDesktop("https://example.org/sign in?x=1&y=$(id)"));
    EXPECT_EQ(opener.arguments(), "https://example.org/sign in?x=1&y=$(id)\n");
}

TEST(Opener, RefusesOtherSchemesAndControlCharacters)
{
    FakeOpener opener;
    // The explicit length of 11 keeps the NUL byte and the b after it; built from the bare
    // literal, the string would end at the a.
    for (std::string const& url : std::vector<std::string> { "file:///etc/passwd", "vornmurmurcase://oauth", "javascript:alert(1)", "no scheme",
                             "https://example.org/\n--help", std::string("https://a\0b", 11) }) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(host::openWithDesktop(url));
    }
    EXPECT_FALSE(opener.ran());
}

TEST(Opener, HandsARegularFileInsideTheLibraryAsOneArgumentAndNothingElse)
{
    testing_support::TempDir dir;
    std::string const library = dir.path() + "/Documents";
    std::string const odd = dir.write("Documents/it's $(touch PWNED) ;x.mp3", "mp3");
    dir.write("Documents/Bookmarks/Data/n.txt", "note");
    std::string const outside = dir.write("secret.txt", "secret");
    // The link's own path lies in the library while its target does not, so comparing path
    // prefixes alone would let it through.
    ASSERT_EQ(::symlink(outside.c_str(), (library + "/link.mp3").c_str()), 0);
    {
        FakeOpener opener;
        ASSERT_TRUE(host::openFileWithDesktop(odd, { "", library }));
        EXPECT_EQ(opener.arguments(), odd + "\n");
    }
    {
        FakeOpener opener;
        ASSERT_TRUE(host::openFileWithDesktop(library + "/Bookmarks/Data/n.txt", { library }));
        EXPECT_EQ(opener.arguments(), library + "/Bookmarks/Data/n.txt\n");
    }
    FakeOpener opener;
    // In order: a file outside, a link leading outside, a folder, a name that does not exist, a
    // path climbing out with dots, a relative path, a name with a line break, and no path.
    for (std::string const& path : std::vector<std::string> {
             outside, library + "/link.mp3", library + "/Bookmarks", library + "/gone.mp3",
             library + "/Bookmarks/../../secret.txt", "Documents/x.mp3", library + "/a\nb.mp3", "" }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(host::openFileWithDesktop(path, { library }));
    }
    // With no folder allowed, even the file accepted above is refused.
    EXPECT_FALSE(host::openFileWithDesktop(odd, {}));
    EXPECT_FALSE(opener.ran());
    // Had a shell expanded the odd file name, its touch command would have left this file in the
    // working directory.
    EXPECT_FALSE(fnd::FileManager::exists("PWNED"));
}
