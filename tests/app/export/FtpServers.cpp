/*
 * Starts real FTP server processes on loopback ports and stops them again. Both classes prepare
 * their folders and configuration, call spawn() and then wait: PyFtpServer for the port number the
 * script prints, Vsftpd for its port to answer. A failed start doesn't throw but leaves m_port at
 * 0 or m_ready false, so a test must check port() or ready() first. The destructors end the child
 * through stop().
 */
#include "FtpServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/LoopbackPorts.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

// Returns -1 on failure. posix_spawn doesn't search PATH, so args[0] has to be the program's path;
// a stdoutFd below 0 leaves the child's output where the parent's goes. The argv pointers borrow
// from args, which outlives the call.
pid_t spawn(std::vector<std::string> const& args, int stdoutFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    std::vector<char*> argv;
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid)
{
    // kill() with -1 would signal every process it may reach, so a failed spawn is skipped.
    // waitpid() reaps the child, so no zombie stays.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}


}

PyFtpServer::PyFtpServer(std::string const& dir, long cutAfter, int cuts, std::string const& password)
    : m_dir(dir)
{
    ::mkdir(root().c_str(), 0755);
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    m_pid = spawn({ "/usr/bin/python3", MURMURCASE_FTP_SERVER_SCRIPT, "--root", root(), "--cut-after",
                    std::to_string(cutAfter), "--cuts", std::to_string(cuts), "--password", password, "--log", m_dir + "/ftp.log" },
                  fds[1]);
    ::close(fds[1]);
    // Our write end is closed by now, so a script that exits without printing a port gives end of
    // file instead of a read that blocks forever.
    FILE* out = ::fdopen(fds[0], "r");
    if (out && std::fscanf(out, "%d", &m_port) != 1)
        m_port = 0;
    if (out)
        std::fclose(out);
}

PyFtpServer::~PyFtpServer()
{
    stop(m_pid);
}

std::string PyFtpServer::url() const
{
    return "ftp://127.0.0.1:" + std::to_string(m_port);
}

std::string PyFtpServer::log() const
{
    std::ifstream in(m_dir + "/ftp.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Vsftpd::Vsftpd(std::string const& dir, bool implicitTls)
    : m_dir(dir)
    , m_tls(implicitTls)
{
    ::mkdir((dir + "/root").c_str(), 0755);
    ::mkdir((dir + "/empty").c_str(), 0755);
    ::mkdir(upload().c_str(), 0777);
    ::chmod(upload().c_str(), 0777);
    // The chmod above is needed because the umask cuts down mkdir's mode: 0777 with 022 gives
    // 0755. The chown needs the rights for it, and its result is ignored.
    if (passwd* ftp = ::getpwnam("ftp"))
        (void)::chown(upload().c_str(), ftp->pw_uid, ftp->pw_gid);
    m_port = testing_support::freeLoopbackPort();
    std::ofstream conf(dir + "/vsftpd.conf");
    conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << m_port
         << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
            "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\nno_anon_password=YES\n"
            "anon_root="
         << dir << "/root\nftp_username=ftp\nsecure_chroot_dir=" << dir
         << "/empty\nseccomp_sandbox=NO\npasv_address=127.0.0.1\nxferlog_enable=NO\ndirmessage_enable=NO\n";
    if (::geteuid() != 0)
        conf << "run_as_launching_user=YES\n";
    if (implicitTls) {
        std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir + "/key.pem' -out '"
            + certFile() + "' -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            return;
        conf << "ssl_enable=YES\nimplicit_ssl=YES\nallow_anon_ssl=YES\nforce_anon_data_ssl=YES\n"
                "force_anon_logins_ssl=YES\nrequire_ssl_reuse=NO\nrsa_cert_file="
             << certFile() << "\nrsa_private_key_file=" << dir << "/key.pem\n";
    }
    // Closed before the spawn so that the whole configuration is in the file when vsftpd reads it.
    conf.close();
    m_pid = spawn({ "/usr/sbin/vsftpd", dir + "/vsftpd.conf" }, -1);
    // Polls every 20 ms for up to 10 s. m_ready keeps the last probe's result, so a timeout leaves
    // it false; after a failed spawn there is no probe.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_pid > 0 && !(m_ready = testing_support::loopbackAnswers(m_port)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Vsftpd::~Vsftpd()
{
    stop(m_pid);
}

std::string Vsftpd::url() const
{
    return std::string(m_tls ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(m_port);
}
