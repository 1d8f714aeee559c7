#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Status.h"

namespace net {
class HttpServer;
class ServiceAdvertiser;
}

// One record offered on the Wi-Fi page: its list entry ("1$Record 3.mp3$$2:05:40$$$1960 kB"), its path relative to
// the records folder (the name the page asks for) and its full path.
struct WifiOfferedFile {
    std::string entry;
    std::string relativePath;
    std::string fullPath;
};

// The list entry's pieces: the duration ("59:59:50" up to an hour, "01:00:01:00" above) and the size ("1960 kB";
// whole MB above 1000 kB for a record above an hour) of a record of `durationMs` and `bytes`.
std::string wifiDurationText(double durationMs);
std::string wifiSizeText(std::uint64_t bytes, double durationMs);
// The entries of the offered paths that are regular files below `root` ending in ".mp3", ".wav" or ".amr", in
// the order offered, each path once; `durationMs` answers a record's duration by its full path (0 unknown). Any
// thread.
std::vector<WifiOfferedFile> buildWifiFileList(std::string const& root, std::vector<std::string> const& offered,
                                               std::function<double(std::string const&)> const& durationMs);
// The list as the page reads it: a JSON array of {"name": entry, "id": index}.
std::string wifiListJson(std::vector<WifiOfferedFile> const& files);

// What the server asks of its screen: an upload to store (the file at `tempPath` is the screen's to move; the
// server removes what is left of it afterwards) and a record to delete, by the name the page used. Main thread.
class WifiTransferDelegate {
public:
    virtual ~WifiTransferDelegate() = default;
    virtual void newFileDidUpload(std::string const& fileName, std::string const& tempPath) = 0;
    virtual void fileShouldDelete(std::string const& fileName) = 0;
};

struct WifiServerSettings {
    std::string address = "0.0.0.0";   // the listening address
    std::uint16_t port = 8080;          // 0: a free port
    std::string docroot;                // the page's folder
    std::string uploadFolder;           // a private folder for uploads in progress
    std::uint64_t freeSpaceMargin = 32ull << 20;   // uploads leave at least this much free
    // From the settings "wifiServerAddress" and "wifiServerPort", the bundle's docroot and the sandbox's tmp/.
    static WifiServerSettings fromDefaults();
};

// The Wi-Fi transfer's web server: the page, the list of offered records, their downloads (ranges included),
// deletes into the bin and uploads into Documents. Only the person at the screen gets in: every request needs the
// opening's key (in the shown address) or the session cookie the key gave, and a POST must come from the
// server's own page (its Origin or Referer). Downloads and deletes take only offered records. Lists and downloads
// are answered on the server's threads from the last snapshot; deletes and uploads run on the main thread, and
// their connection waits for that without holding a server thread. Create, start, stop and destroy on the main
// thread. While it runs on a network address it is advertised as an HTTP service where an Avahi daemon runs.
class WifiTransferServer {
public:
    WifiTransferServer(WifiServerSettings settings, WifiTransferDelegate* delegate);   // delegate not owned
    ~WifiTransferServer();

    fnd::Status start();
    void stop();
    bool isRunning() const;
    std::uint16_t port() const;   // while running
    // The opening's key: eight letters and digits, kept across restarts of this server.
    std::string const& accessKey() const;
    // The address that the screen shows: the listening address when it is a particular one, else the first
    // network address ("" when there is none).
    std::string shownHost() const;
    // "http://HOST:PORT/?key=KEY" for the shown host ("" without one).
    std::string pageAddress() const;
    // The offered records the list, downloads and deletes answer from.
    void setFiles(std::vector<WifiOfferedFile> files);

private:
    struct State;
    class Handler;
    std::shared_ptr<State> m_state;
    std::unique_ptr<net::HttpServer> m_server;
    std::unique_ptr<net::ServiceAdvertiser> m_advertiser;
};
