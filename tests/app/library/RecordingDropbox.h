/*
 * Stands in for the remote side: requests are kept in call order for later comparison, and
 * completions are dropped without being called, so code that waits for one never gets its answer.
 */
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "VORNMurmurcase/cloudsync/DropboxClient.h"

namespace testing_support {

// A Dropbox client that records what it was asked and answers nothing.
class RecordingDropbox : public DropboxClient {
public:
    bool signedIn = true;
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<std::string> deletions;

    bool isSignedIn() const override { return signedIn; }
    void moveV2(std::string const& from, std::string const& to, Completion) override { moves.emplace_back(from, to); }
    void deleteV2(std::string const& path, Completion) override { deletions.push_back(path); }
};

}
