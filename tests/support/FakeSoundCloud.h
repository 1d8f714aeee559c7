#pragma once
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class LoopbackServer;

// The SoundCloud API on 127.0.0.1, kept in memory: "POST /tracks.json" with multipart form data, the OAuth token
// checked and the four track fields required. Scripted statuses and a held upload. Thread-safe; the server
// answers on its own threads.
class FakeSoundCloud {
public:
    struct Track {
        std::string title, sharing, createdWith, fileName, bytes;
    };

    explicit FakeSoundCloud(std::string token);
    ~FakeSoundCloud();

    bool start();
    std::string apiURL() const;   // http://127.0.0.1:PORT

    std::vector<Track> tracks() const;
    int uploads() const;           // requests to the tracks resource, answered or not
    // The next uploads are answered with these statuses (a track is kept only for 2xx).
    void fail(std::vector<int> statuses);
    // The n-th upload (1-based) waits in the server, its body read, until release() (uploads made so far go on).
    void holdUpload(int n);
    bool holding() const;
    void release();

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::unique_ptr<LoopbackServer> m_server;
};

}
