#pragma once
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class LoopbackServer;

// An Evernote note store on 127.0.0.1 kept in memory: "POST /shard/s1/notestore" with createNote in Thrift's
// binary protocol, decoded field by field; the token is checked. A note is kept with its resource; the next
// answers can be scripted as an EDAMUserException, and a call can be held. Thread-safe.
class FakeEvernote {
public:
    struct Note {
        std::string title, content, mime, bodyHash, body;
        int size = -1, contentLength = -1, resources = 0;
        int width = -1, height = -1, duration = -1, active = -1, usn = -1;
    };

    explicit FakeEvernote(std::string token);
    ~FakeEvernote();

    bool start();
    std::string noteStoreURL() const;   // http://127.0.0.1:PORT/shard/s1/notestore

    std::vector<Note> notes() const;
    int calls() const;
    // The next calls are refused with an EDAMUserException of these error codes.
    void refuse(std::vector<int> errorCodes);
    // The n-th call (1-based) waits in the server, its body read, until release() (calls made so far go on).
    void holdCall(int n);
    bool holding() const;
    void release();
    // The last call's body as it came.
    std::string lastBody() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::unique_ptr<LoopbackServer> m_server;
};

// A strict Thrift binary reply to the user store's getUser: a user (field 0) or an exception (field 1), each an
// empty struct.
std::string userStoreReply(int field);

}
