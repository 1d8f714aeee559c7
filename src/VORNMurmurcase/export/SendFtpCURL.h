#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/RunLoop.h"

// What the uploader asks of the screen that started it. Main thread.
class SendFtpCURLDelegate {
public:
    virtual ~SendFtpCURLDelegate() = default;
    // The navigation title of the screen ("" clears it).
    virtual void _updateStatus(std::string const& title) = 0;
    // The category of a record by its file name; "" when it has none.
    virtual std::string categoryOfFile(std::string const& fileName) = 0;
    // Ends the application's one shared background task; false when none is held.
    virtual bool endSharedBackgroundTask() = 0;
    // The run has ended (sent, failed or cancelled): the screen takes its send state back.
    virtual void deleteFtpSender2() = 0;
};

// Uploads the records of a send run one after the other to an FTP, FTPS, HTTP or HTTPS server through libcurl,
// each file on a thread of its own. An interrupted FTP transfer resumes from what the server holds; a file of the
// same name is overwritten or avoided with a dated name. Progress reaches the main thread's 0.3 s timer through
// atomics. Main thread, except the transfer thread inside.
class SendFtpCURL : public FtpSenderStatus, public std::enable_shared_from_this<SendFtpCURL> {
public:
    // How hard a file is tried: attempts per file, the pause before the second attempt (growing by that much
    // each time up to `maxPause`), and the connect and stall limits in seconds.
    struct Tuning {
        int maxAttempts = 100;
        double pause = 0.25;
        double maxPause = 5;
        long connectTimeout = 30;
        long lowSpeedTime = 60;
    };

    explicit SendFtpCURL(std::unique_ptr<SendFtpCURLDelegate> delegate);   // initWithDelegate:
    ~SendFtpCURL() override;

    // Configuration, set before each run.
    void setUrlString(std::string url) { m_urlString = std::move(url); }
    void setUsernameString(std::string user) { m_usernameString = std::move(user); }
    void setPasswordString(std::string password) { m_passwordString = std::move(password); }
    void setSetThecategoryName(bool on) { m_setThecategoryName = on; }
    void setIsOverwrite(bool on) { m_isOverwrite = on; }
    void setCaFile(std::string path) { m_caFile = std::move(path); }   // "" the system's certificates
    void setTuning(Tuning t) { m_tuning = t; }
    std::string const& urlString() const { return m_urlString; }

    // Starts a run over the full local paths; returns at once. An empty list starts nothing, and neither does a
    // call while a run is under way.
    void send(std::vector<std::string> const& paths);

    bool isSending() const override { return m_isSending; }
    void setIsCancel(bool cancel) override { m_isCancel = cancel; }
    bool isCancel() const { return m_isCancel; }
    void cancelSending() override;

    struct SmartURL {
        std::string url;
        bool isSSL = false;
        bool isHTTP = false;
    };
    // The server text as an URL: "ftp://" before a text without a scheme; ftp, ftps, http and https (any letter
    // case) as they stand; none for any other scheme or an empty text.
    static std::optional<SmartURL> smartURLForString(std::string const& text);
    // The URL with each path segment after the host percent-encoded ("/" between them kept).
    static std::string encodePath(std::string const& url);
    // The URL with the file name of its last segment given the dated form base_yyyy_MM_dd_HH_mm_ss.ext.
    static std::string datedURL(std::string const& url, std::string const& stamp);

    // The title the progress timer shows now.
    std::string progressTitle() const;
    void showProgress();

    // The transfer's own state (defined in the source file).
    struct Shared;
    struct Job;

private:

    void sendFile(std::string const& path);
    void _stopSendWithStatus(std::optional<std::string> const& error);
    void finished(std::optional<std::string> const& error, bool cancelled);
    void startProgress();
    void stopProgress();
    void endAllBackgroundTasks();
    void joinThread();

    std::unique_ptr<SendFtpCURLDelegate> m_delegate;
    std::string m_urlString, m_usernameString, m_passwordString, m_caFile;
    bool m_setThecategoryName = false;
    bool m_isOverwrite = false;
    Tuning m_tuning;
    std::vector<std::string> m_filesToSendArr;
    int m_numSending = 0;
    int m_fullToSend = 0;
    bool m_isCancel = false;
    std::atomic<bool> m_isSending { false };
    std::shared_ptr<fnd::Timer> m_progressTimer;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
