/*
 * Sends one HTTP request through libcurl and gathers the outcome for a test to inspect. A test
 * fills an Exchange and hands it to fetch, which turns it into curl options and returns the
 * transport result, status, headers and body as an Answer. fetchPumping does the same on another
 * thread while the calling thread runs the main loop; it is needed when the server's handlers wait
 * for that loop, because a plain fetch would block the thread that has to serve them.
 */
#pragma once
#include <curl/curl.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"

namespace testing_support {

// One exchange with libcurl, as a browser or a hostile client would make it.
struct Exchange {
    // Sent as written. GET and POST use curl's own handling, and an upload goes out as POST even
    // when this still says GET.
    std::string method = "GET";
    std::vector<std::string> headers;   // "Name: value"
    std::string postFields;             // a urlencoded body (POST)
    std::string uploadFile;             // a multipart "newfile" part from this file
    std::string uploadName;             // its file name in the part
    std::string uploadField = "newfile";
    std::string rawBody;                // a POST body sent as it stands (the caller sets its Content-Type)
    bool http10 = false;

    // The setters return the object itself, so a chain on a temporary can be passed straight to
    // fetch; keep a copy, not a reference, beyond that expression.
    Exchange& withMethod(std::string v)
    {
        method = std::move(v);
        return *this;
    }
    Exchange& withHeaders(std::vector<std::string> v)
    {
        headers = std::move(v);
        return *this;
    }
    Exchange& withPostFields(std::string v)
    {
        postFields = std::move(v);
        return *this;
    }
    Exchange& withUploadFile(std::string v)
    {
        uploadFile = std::move(v);
        return *this;
    }
    Exchange& withUploadName(std::string v)
    {
        uploadName = std::move(v);
        return *this;
    }
    Exchange& withUploadField(std::string v)
    {
        uploadField = std::move(v);
        return *this;
    }
    Exchange& withRawBody(std::string v)
    {
        rawBody = std::move(v);
        return *this;
    }
    Exchange& withHttp10(bool v)
    {
        http10 = std::move(v);
        return *this;
    }
};

struct Answer {
    // Check this apart from status: a connection closed before the announced length can leave
    // status 200 with an error here.
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;
    std::string body;

    // The header's value (the first of that name, compared without case), nullopt when absent.
    std::optional<std::string> header(std::string const& name) const
    {
        std::size_t at = 0;
        while (at < headers.size()) {
            auto end = headers.find("\r\n", at);
            std::string line = headers.substr(at, end - at);
            at = end == std::string::npos ? headers.size() : end + 2;
            auto colon = line.find(':');
            // The blank line has no colon, and a colon at another position means a name of another
            // length.
            if (colon == std::string::npos || colon != name.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i)
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            if (same)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
        return std::nullopt;
    }
};

inline std::size_t collect(char* data, std::size_t size, std::size_t n, void* out)
{
    // Data from curl is not null-terminated, and returning fewer bytes than were offered would
    // make curl abort the transfer.
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

inline Answer fetch(std::string const& url, Exchange const& e = {})
{
    Answer a;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (auto const& h : e.headers)
        list = curl_slist_append(list, h.c_str());
    curl_mime* mime = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Sends dot segments such as /../ as they are, where curl would otherwise resolve them before
    // sending.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    if (e.http10)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    if (!e.uploadFile.empty()) {
        mime = curl_mime_init(curl);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, e.uploadField.c_str());
        curl_mime_filedata(part, e.uploadFile.c_str());
        // Set after curl_mime_filedata, which fills in the local file's own name.
        curl_mime_filename(part, e.uploadName.c_str());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else if (e.method == "POST") {
        // rawBody wins over postFields. Curl does not copy POSTFIELDS, so the pointer must refer
        // to e's own string, which outlives the transfer.
        std::string const& body = e.rawBody.empty() ? e.postFields : e.rawBody;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    if (e.method != "GET" && e.method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, e.method.c_str());
    // CUSTOMREQUEST changes only the method word; without NOBODY curl would wait for a body that a
    // HEAD answer does not have.
    if (e.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    a.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    // The form and the header list must live until the transfer is over; both free calls accept
    // null.
    curl_mime_free(mime);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return a;
}

// The exchange on a thread of its own while the main loop runs what the server hands to it.
inline Answer fetchPumping(std::string const& url, Exchange const& e = {})
{
    auto answer = std::async(std::launch::async, [&] { return fetch(url, e); });
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        fnd::RunLoop::main().runUntilIdle();
    // Runs work that was queued between the last pass and the end of the exchange.
    fnd::RunLoop::main().runUntilIdle();
    return answer.get();
}

}
