#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Status.h"
#include "net/HttpClient.h"

namespace svc {

// The MD5 digest (RFC 1321) of bytes, or of a file read in blocks; nullopt when the file cannot be read.
using Md5Digest = std::array<std::uint8_t, 16>;
Md5Digest md5(std::string const& bytes);
std::optional<Md5Digest> md5File(std::string const& path);
std::string hexString(Md5Digest const& digest);

// An ENML note body: the XML declaration, the ENML document type, en-note, span, br, and one en-media element of
// the given type and hexadecimal hash.
std::string enmlWithMedia(std::string const& mime, std::string const& hashHex);

// The note of one record: a title, the ENML content and one resource whose data is a file (or bytes in memory).
struct EvernoteNote {
    std::string title;
    std::string content;
    std::string mime;
    Md5Digest bodyHash {};
    std::uint64_t size = 0;
    std::string bodyFile;    // the data's bytes are read from here while sending
    std::string bodyBytes;   // or, with no file, these
};

// The note store's createNote call in Thrift's binary protocol: the request body as parts, the file's bytes
// streamed between them; joined, the parts are the bytes an in-memory encoding gives.
std::vector<net::HttpBodyPart> createNoteCall(std::string const& authenticationToken, EvernoteNote const& note);

// The answer to createNote: success, or the exception the service gave (EDAMUserException,
// EDAMSystemException, EDAMNotFoundException or an application exception) as a failure whose message names it; its
// code is 1 when the sign-in was refused (a user exception INVALID_AUTH or AUTH_EXPIRED), else 0.
fnd::Status createNoteResult(std::string const& body);

// Creates notes through the session's note store address over HTTP. Main thread; handlers on the main thread.
class EvernoteNoteStore {
public:
    using ProgressHandler = std::function<void(std::uint64_t written, std::uint64_t expected)>;
    using Completion = std::function<void(fnd::Status)>;

    static EvernoteNoteStore& shared();

    void setUploadProgressHandler(ProgressHandler handler);
    // The token goes in the call only. `done` runs once, unless cancel() comes first.
    void createNote(std::string const& noteStoreURL, std::string const& authenticationToken, EvernoteNote note,
                    Completion done);
    // Stops the call under way; its completion then runs with a failure of code 1.
    void cancel();

private:
    ProgressHandler m_progress;
    std::shared_ptr<net::HttpTask> m_task;
    Completion m_done;
};

}
