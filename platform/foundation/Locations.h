#pragma once
#include <string>

// Where the app keeps things. The sandbox root is $MURMURCASE_HOME when set, else $XDG_DATA_HOME/murmurcase
// (~/.local/share/murmurcase); it holds Documents/, Library/Preferences/, Library/Caches/ and tmp/, made on first
// use. The iCloud stand-in's root ($MURMURCASE_ICLOUD, else <sandbox>/iCloud) plays the account's storage shared by
// "devices"; the app-group folder ($MURMURCASE_APP_GROUP, else <sandbox>/AppGroup) is shared with the watch.
// The bundle is $MURMURCASE_BUNDLE, else "resources" beside the executable, else the source tree's resources/.
namespace fnd::Locations {

std::string sandbox();
std::string documents();
std::string library();
std::string preferences();
std::string caches();
std::string tmp();
std::string bundle();
std::string bundleResource(std::string const& name, std::string const& extension);   // "" when absent
std::string icloudRoot();
std::string appGroup();
// The user's folder for local sockets: $XDG_RUNTIME_DIR/murmurcase when that variable holds an absolute path, else
// /tmp/murmurcase-<uid>. Not made here: its users make it private (FileManager::createPrivateDirectory).
std::string runtimeFolder();
// One of the user's XDG folders by its key in user-dirs.dirs ("XDG_VIDEOS_DIR", "XDG_PICTURES_DIR"; the
// "$HOME/..." form), else ~/`fallback`.
std::string userFolder(std::string const& xdgKey, std::string const& fallback);

// Tests: point every location below `root` (nothing read from the environment afterwards); "" goes back to the
// environment. The bundle is not moved.
void setSandboxForTesting(std::string const& root);
// Tests: read resources from `root` instead; "" goes back to the usual search.
void setBundleForTesting(std::string const& root);

}
