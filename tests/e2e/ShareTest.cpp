// A board on a real network share: smbd (samba) on 127.0.0.1:445 in a
// network namespace of the test's own, so that no other process can reach
// it and the port is always free, and the share mounted through smbnetfs
// (FUSE) with no retries. With the shim (tests/shim) preloaded into the
// server, the server's child that serves the connection is killed right
// before or right after each of its writes and cuts of a data file: after
// one, the bytes are stored and their answer never sent, so the program gets
// an error for a write that took effect, and its next call goes through a
// reconnection. No kill point may lose a notice or a flag. The files are
// checked on the server's side once the share is down.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/HostFaults.h"
#include "e2e/KillChecks.h"
#include "support/Board.h"

namespace vantelos::testing {
namespace {

using namespace std::chrono_literals;

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string tail(const std::filesystem::path& log) {
    std::error_code ignored;
    if (!std::filesystem::exists(log, ignored)) return "(no log)";
    const std::string all = readBytes(log);
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// Whether a network namespace of its own can be made here.
bool networkNamespaceAvailable() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// In a fresh network namespace, its loopback interface up.
bool ownLoopback() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) return false;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    const bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request) == 0);
    ::close(control);
    return up;
}

// A process that the test started, in a process group of its own whose id
// is its pid: stopped through that pid, with whatever it started, however
// the test ends.
class Started {
public:
    Started() = default;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() { stop(); }

    // Runs `argv` with both output streams to `log`; `setup` runs in the
    // child first, and when it gives false the child ends with status 125.
    void start(const std::vector<std::string>& argv, const std::filesystem::path& log,
               const std::function<bool()>& setup) {
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const int nothing = ::open("/dev/null", O_RDONLY);
            if (out < 0 || nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(out, 2) < 0 || (setup && !setup())) {
                ::_exit(125);
            }
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);  // either side may be first
        ended_ = false;
    }

    pid_t pid() const { return pid_; }

    bool running() {
        if (pid_ > 0 && !ended_) ended_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
        return pid_ > 0 && !ended_;
    }

    // Whether it ended on its own within `patience`.
    bool awaitEnd(std::chrono::milliseconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return !running();
    }

    // SIGTERM to the group, SIGKILL after a while; then SIGKILL to what is
    // left of the group once the process itself has been waited for.
    void stop() {
        if (pid_ <= 0) return;
        if (running()) {
            ::kill(-pid_, SIGTERM);
            if (!awaitEnd(5s)) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
            }
        }
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// Whether the process has a network namespace other than the test's, with
// a socket listening on 127.0.0.1:445 there.
bool listeningOn445(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ignored;
    if (std::filesystem::read_symlink(proc + "/ns/net", ignored) ==
        std::filesystem::read_symlink("/proc/self/ns/net", ignored)) {
        return false;  // not yet in its own
    }
    std::ifstream table(proc + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        if (local == "0100007F:01BD" && state == "0A") return true;
    }
    return false;
}

// The server, its share, and the client's mount point, all below one
// temporary directory.
class Share {
public:
    explicit Share(std::filesystem::path dir)
        : dir_(std::move(dir)), exported_(dir_ / "share"), mountPoint_(dir_ / "mnt") {
        for (const char* sub : {"share", "mnt", "client/.smb"})
            std::filesystem::create_directories(dir_ / sub);
        // Everything the server keeps goes below dir_/samba. Guests write as
        // root, who owns the board's files: only processes in the test's own
        // network namespace can reach the server.
        std::string config =
            "[global]\n"
            "  server role = standalone server\n"
            "  interfaces = 127.0.0.1\n"
            "  bind interfaces only = yes\n"
            "  smb ports = 445\n"
            "  disable netbios = yes\n"
            "  map to guest = Bad User\n"
            "  load printers = no\n"
            "  printing = bsd\n"
            "  printcap name = /dev/null\n"
            "  disable spoolss = yes\n";
        for (const char* setting : {"pid directory", "lock directory", "state directory",
                                    "cache directory", "private dir", "ncalrpc dir"}) {
            const std::filesystem::path place = dir_ / "samba" / setting;
            std::filesystem::create_directories(place);
            config += std::string("  ") + setting + " = " + place.string() + "\n";
        }
        config += "  log file = " + (dir_ / "samba/smbd.log").string() + "\n";
        config += "[board]\n  path = " + exported_.string() + "\n";
        config += "  read only = no\n  guest ok = yes\n  guest only = yes\n  force user = root\n";
        writeFile(dir_ / "samba/smb.conf", config);
        // No retries, so that the failure reaches the program at once, and
        // no browsing of the network.
        writeFile(dir_ / "client/.smb/smbnetfs.conf",
                  "smb_query_browsers \"false\"\n"
                  "max_retry_count 0\n");
        writeFile(dir_ / "client/.smb/smb.conf", "[global]\n");
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() {
        unmount();
        server_.stop();
    }

    const std::filesystem::path& exported() const { return exported_; }
    std::filesystem::path onShare(const std::string& name) const {
        return mountPoint_ / "127.0.0.1" / "board" / name;
    }
    std::filesystem::path killFile() const { return dir_ / "kill"; }
    std::filesystem::path callLog() const { return dir_ / "calls.log"; }

    // Starts smbd with the shim; "" when it listens, else why not.
    std::string startServer(const std::string& smbd) {
        const std::filesystem::path log = dir_ / "samba/smbd.out";
        const ProgramLaunch shim = withHostFaults({{"VANTELOS_SHIM_KILL_FILE", killFile().string()},
                                                   {"VANTELOS_SHIM_LOG", callLog().string()}},
                                                  VANTELOS_HOST_FAULTS_NATIVE);
        server_.start({smbd, "-F", "--no-process-group", "-s", (dir_ / "samba/smb.conf").string()},
                      log, [&] { return ownLoopback() && shim.prepareChild(); });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!listeningOn445(server_.pid())) {
            if (!server_.running() || std::chrono::steady_clock::now() > until) {
                return "smbd does not listen on 127.0.0.1:445:\n" + tail(log) +
                       tail(dir_ / "samba/smbd.log");
            }
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    // Mounts the share through smbnetfs, in the server's network namespace,
    // and waits until `awaited` can be seen through it; "" when it can.
    std::string mount(const std::string& smbnetfs, const std::filesystem::path& awaited) {
        const std::string netns = "/proc/" + std::to_string(server_.pid()) + "/ns/net";
        const std::string home = (dir_ / "client").string();
        const std::filesystem::path log = dir_ / "smbnetfs.log";
        client_.start(
            {smbnetfs, mountPoint_.string(), "-f", "-o", "config=" + home + "/.smb/smbnetfs.conf"},
            log, [&] {
                const int ns = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
                return ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0 &&
                       ::setenv("HOME", home.c_str(), 1) == 0;
            });
        mounted_ = true;
        const auto until = std::chrono::steady_clock::now() + 10s;
        std::error_code ignored;
        while (!std::filesystem::exists(awaited, ignored)) {
            if (!client_.running() || std::chrono::steady_clock::now() > until)
                return "the share does not show " + awaited.string() + ":\n" + tail(log);
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    // Unmounts (lazily when it stays busy) and stops smbnetfs.
    void unmount() {
        if (mounted_) {
            bool done = false;
            for (int attempt = 0; attempt < 100 && !done; ++attempt) {
                done = ::umount2(mountPoint_.c_str(), 0) == 0 || errno == EINVAL;
                if (!done) std::this_thread::sleep_for(20ms);
            }
            if (!done) ::umount2(mountPoint_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
        client_.awaitEnd(2s);
        client_.stop();
    }

private:
    std::filesystem::path dir_;
    std::filesystem::path exported_;
    std::filesystem::path mountPoint_;
    Started server_;
    Started client_;
    bool mounted_ = false;
};

void layBoard(const std::filesystem::path& root, const KillBoard& b) {
    writeFile(root / "data/shortmsg.dat", b.messages);
    writeFile(root / "data/users.dat", b.users);
}

// The program in `root` on the share; a hang ends it (SIGALRM).
ProgramResult runOnShare(const std::filesystem::path& root) {
    ProgramLaunch launch;
    launch.prepareChild = [] {
        ::alarm(30);
        return true;
    };
    return runProgram(root, launch);
}

TEST(ShareTest, TheServerKilledAroundAnyWriteOnTheShareLosesNoNoticeAndNoFlag) {
    VANTELOS_POSIX_ONLY("mounts a share and runs a server, both as root");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: it runs smbd and mounts a FUSE share";
    const std::string smbd = hostProgram("smbd");
    const std::string smbnetfs = hostProgram("smbnetfs");
    if (smbd.empty() || smbnetfs.empty())
        GTEST_SKIP() << "needs smbd and smbnetfs (Debian packages samba and smbnetfs)";
    if (const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC); fuse < 0) {
        GTEST_SKIP() << "no FUSE: /dev/fuse cannot be opened";
    } else {
        ::close(fuse);
    }
    if (!networkNamespaceAvailable())
        GTEST_SKIP() << "no network namespace of its own, so 127.0.0.1:445 cannot be had";

    // The server's state, the exported directory and the mount point; the
    // share is down before the directory goes.
    const TempBoard dir;
    Share share(dir.root());
    if (const std::string why = share.startServer(smbd); !why.empty()) {
        if (why.find("No sockets available to bind") != std::string::npos) GTEST_SKIP() << why;
        FAIL() << why;
    }

    KillSweep sweep("share");
    std::size_t boardNumber = 0;
    for (const KillBoard& b : killBoards()) {
        SCOPED_TRACE(b.name);
        ++boardNumber;
        const CleanRun clean = cleanRun(b);
        const std::string prefix = "board" + std::to_string(boardNumber) + "-";

        // A run that kills nothing lists the server's calls. Each run has a
        // mount of its own, so that the server counts from its first call.
        layBoard(share.exported() / (prefix + "listed"), b);
        std::filesystem::remove(share.callLog());
        const std::filesystem::path listedRoot = share.onShare(prefix + "listed");
        ASSERT_EQ(share.mount(smbnetfs, listedRoot / "data/shortmsg.dat"), "");
        const ProgramResult listedRun = runOnShare(listedRoot);
        share.unmount();
        EXPECT_EQ(listedRun.exitStatus, 0) << listedRun.output;
        ASSERT_EQ(readBytes(share.exported() / (prefix + "listed") / "data/shortmsg.dat"),
                  clean.messages)
            << "a run on the share without a kill is a clean run";
        const std::vector<std::string> calls = linesOf(share.callLog());
        ASSERT_FALSE(calls.empty());

        sweep.sweep(
            b, calls,
            [&](const std::string& when, std::size_t n, std::vector<std::string>& problems) {
                const std::string name = prefix + when + "-" + std::to_string(n);
                layBoard(share.exported() / name, b);
                writeFile(share.killFile(), when + ":" + std::to_string(n));
                std::filesystem::remove(share.callLog());
                ASSERT_EQ(share.mount(smbnetfs, share.onShare(name) / "data/shortmsg.dat"), "");
                const ProgramResult run = runOnShare(share.onShare(name));
                share.unmount();
                ASSERT_NE(run.signal, SIGALRM) << "the program hung on the share";
                ASSERT_FALSE(std::filesystem::exists(share.killFile()))
                    << "the kill point was not reached; the server's calls:\n"
                    << tail(share.callLog());
                problems = checkKilledBoard(b, clean, share.exported() / name);
                if (!problems.empty())
                    problems.push_back("the program's output: \"" + run.output + "\"");
            });
        if (HasFatalFailure()) return;
    }
    sweep.report();
}

}  // namespace
}  // namespace vantelos::testing
