/*
 * Checks where the program finds its folders: the sandbox with its subfolders, the shared folders
 * and the bundle of resources. A sandbox set for testing wins over the environment variables, and
 * these win over the built-in fallback. That override is shared by the whole process, so a test
 * that sets it clears it again with an empty string. Temporary directories and scoped variables
 * supply the rest of each situation.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

namespace loc = fnd::Locations;
using testing_support::TempDir;

TEST(Locations, TestRootHoldsEveryFolderAndIgnoresTheEnvironment)
{
    TempDir dir;
    // Both variables point somewhere else on purpose, so reading them too early gives a visibly
    // wrong path. They take effect at the end, once the override is cleared.
    ScopedEnv home("MURMURCASE_HOME", dir.file("env-home").c_str());
    ScopedEnv icloud("MURMURCASE_ICLOUD", dir.file("env-icloud").c_str());
    loc::setSandboxForTesting(dir.file("root"));
    struct Case { std::string actual, expected; };
    for (auto const& [actual, expected] : std::vector<Case> {
             { loc::sandbox(), dir.file("root") },
             { loc::documents(), dir.file("root/Documents") },
             { loc::library(), dir.file("root/Library") },
             { loc::preferences(), dir.file("root/Library/Preferences") },
             { loc::caches(), dir.file("root/Library/Caches") },
             { loc::tmp(), dir.file("root/tmp") },
             { loc::icloudRoot(), dir.file("root/iCloud") },
             { loc::appGroup(), dir.file("root/AppGroup") } }) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(actual, expected);
        // The test creates none of these folders itself, so this shows that they exist by the time
        // their paths have been asked for.
        EXPECT_TRUE(fnd::FileManager::isDirectory(actual));
    }
    loc::setSandboxForTesting("");
    EXPECT_EQ(loc::sandbox(), dir.file("env-home"));
    EXPECT_EQ(loc::icloudRoot(), dir.file("env-icloud"));
}

TEST(Locations, EnvironmentChoosesTheSandboxAndTheSharedFolders)
{
    TempDir dir;
    {
        ScopedEnv home("MURMURCASE_HOME", dir.file("home").c_str());
        ScopedEnv icloud("MURMURCASE_ICLOUD", dir.file("cloud").c_str());
        // Without its own variable the app group falls back to a folder inside the sandbox, while
        // iCloud follows its variable to a place outside.
        ScopedEnv group("MURMURCASE_APP_GROUP", nullptr);
        EXPECT_EQ(loc::documents(), dir.file("home/Documents"));
        EXPECT_EQ(loc::icloudRoot(), dir.file("cloud"));
        EXPECT_EQ(loc::appGroup(), dir.file("home/AppGroup"));
    }
    // With the home variable out of the way, XDG_DATA_HOME decides, and the program's own folder
    // name is added below it.
    ScopedEnv home("MURMURCASE_HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", dir.file("xdg").c_str());
    EXPECT_EQ(loc::sandbox(), dir.file("xdg/murmurcase"));
}

TEST(Locations, BundleComesFromTheEnvironmentElseTheSourceTree)
{
    TempDir dir;
    dir.write("begin_record3332.aiff", "FORM");
    {
        ScopedEnv bundle("MURMURCASE_BUNDLE", dir.path().c_str());
        EXPECT_EQ(loc::bundle(), dir.path());
        EXPECT_EQ(loc::bundleResource("begin_record3332", "aiff"), dir.file("begin_record3332.aiff"));
        // Only the aiff file was written; a resource that is not there answers with an empty
        // string, not with a path that leads nowhere.
        EXPECT_EQ(loc::bundleResource("begin_record3332", "wav"), "");
    }
    ScopedEnv bundle("MURMURCASE_BUNDLE", nullptr);
    // The test program has no resources/ beside it.
    EXPECT_EQ(loc::bundle(), std::string(MURMURCASE_SOURCE_DIR) + "/resources");
}

TEST(Locations, TheSandboxIsTheUsersAlone)
{
    TempDir dir;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
    // those also fails the comparison with 0700.
    auto modeOf = [](std::string const& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    loc::setSandboxForTesting(dir.file("fresh"));
    // Called for its effect: using a folder is what creates the sandbox whose mode is read next.
    loc::documents();
    EXPECT_EQ(modeOf(dir.file("fresh")), 0700u);
    EXPECT_EQ(modeOf(loc::documents()), 0700u);
    EXPECT_EQ(modeOf(loc::tmp()), 0700u);

    // One left open to others by an earlier version is closed at the next use.
    ASSERT_TRUE(fnd::FileManager::createDirectory(dir.file("old/Documents")));
    ::chmod(dir.file("old").c_str(), 0755);
    loc::setSandboxForTesting(dir.file("old"));
    loc::documents();
    // Checking the root is enough: at 0700 other users cannot pass through it to old/Documents,
    // whatever mode that folder has.
    EXPECT_EQ(modeOf(dir.file("old")), 0700u);
    loc::setSandboxForTesting("");
}
