// Writes the seeds of the text and CBOR corpora as the app itself writes those formats: bookmark files, settings
// and answers as JSON, watch link messages as CBOR and as framed streams. Run by hand; its output is committed.
#include <cstdio>
#include <string>

#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/Value.h"
#include "watchlink/detail/Frame.h"

namespace {

void write(std::string const& path, std::string const& bytes)
{
    if (auto* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::string text(fnd::Data const& d) { return std::string(d.begin(), d.end()); }

}

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : ".";
    Bookmarks marks;
    marks.add(1500, L"Intro", true, 0);
    marks.add(64000, L"Exercise \u00e9t\u00e9", true, 1, L"note-1.txt", { L"p1.png", L"p2.jpg" });
    marks.add(9000, L"Aside", false, 0);
    write(dir + "/bookmarks/app.bm", marks.toXml());
    write(dir + "/bookmarks/empty.bm", Bookmarks().toXml());

    fnd::Value settings = fnd::Dictionary { { "format", 1 }, { "rate", 44100.0 }, { "name", "Lecture 3" },
                                            { "on", true }, { "none", nullptr },
                                            { "photo", fnd::Data { 0, 1, 2, 250 } }, { "when", fnd::Date { 8.5e8 } },
                                            { "list", fnd::Array { 1, "two", 3.5, fnd::Array {} } } };
    write(dir + "/json/settings.json", settings.toJson());
    write(dir + "/json/pretty.json", settings.toJson(true));
    write(dir + "/json/token.json", R"({"access_token":"abc","refresh_token":"def","expires_in":3600})");
    write(dir + "/cbor/settings.cbor", text(settings.toCbor()));
    fnd::Value message = fnd::Dictionary { { "kind", "message" }, { "id", 7 },
                                           { "body", fnd::Dictionary { { "action", "record" } } } };
    write(dir + "/cbor/message.cbor", text(message.toCbor()));

    // Frames: the first byte chooses the piece size the stream is fed in.
    auto a = watchlink::detail::encodeFrame(message);
    auto b = watchlink::detail::encodeFrame(settings);
    if (a && b) {
        write(dir + "/watchframes/one.bin", std::string(1, '\xff') + text(*a));
        write(dir + "/watchframes/two-bytewise.bin", std::string(1, '\0') + text(*a) + text(*b));
    }
    fnd::Value handOver = fnd::Dictionary { { "files", fnd::Array { "/home/u/Talk.wav", "rel/b.mp3" } },
                                            { "actions", fnd::Array { "record" } } };
    write(dir + "/handover/app.json", handOver.toJson());
    return 0;
}
