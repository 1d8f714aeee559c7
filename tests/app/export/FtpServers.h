#pragma once
#include <string>
#include <sys/types.h>

// Real FTP servers on ephemeral loopback ports for the uploader's tests, stopped by their process id.

// pyftpdlib with one user ("rec", `password`) whose home is `root`; the first `cuts` uploads (-1: all) lose their
// connections after `cutAfter` bytes. The log holds "login", "login-failed", "store w|a" and "cut" lines.
class PyFtpServer {
public:
    PyFtpServer(std::string const& dir, long cutAfter = 0, int cuts = 0, std::string const& password = "secret");
    ~PyFtpServer();
    int port() const { return m_port; }
    std::string root() const { return m_dir + "/root"; }
    std::string url() const;   // ftp://127.0.0.1:PORT
    std::string log() const;

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// vsftpd in the foreground with its own configuration: anonymous logins, a writable folder "up" (folders made,
// files overwritten and appended), plain or with implicit TLS and a self-signed certificate for 127.0.0.1.
class Vsftpd {
public:
    Vsftpd(std::string const& dir, bool implicitTls);
    ~Vsftpd();
    int port() const { return m_port; }
    std::string upload() const { return m_dir + "/root/up"; }
    std::string url() const;   // ftp:// or ftps://127.0.0.1:PORT
    std::string certFile() const { return m_dir + "/cert.pem"; }
    bool ready() const { return m_ready; }

private:
    std::string m_dir;
    bool m_tls;
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_ready = false;
};
