// The vfsim program run as a child process on its own root, driven through its control socket.
#pragma once

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class cVfsimProcess {
public:
    // Waits for the ready line; generous, since tests may run under an emulator.
    static constexpr int kStartWaitMs = 30000;

    cVfsimProcess(const std::string& root, std::vector<std::string> options = {})
    {
        // Without the variable, the program is looked for under ./sim of the working directory.
        const char* build = std::getenv("TROVEX_BUILD_DIR");
        const std::string dir = std::string(build ? build : ".") + "/sim";
        // A cross-build runs its programs through the emulator named there.
        std::vector<std::string> args;
        // A missing file yields no lines, so args stays empty and vfsim itself becomes args[0].
        // Otherwise the emulator and its options, one per line, come first and vfsim is passed to
        // them.
        std::ifstream emulator(dir + "/vfsim.emulator");
        for (std::string line; std::getline(emulator, line);)
            if (!line.empty())
                args.push_back(line);
        args.insert(args.end(), {dir + "/vfsim", "--root", root});
        const std::string program = args[0];
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not change between here and
        // the spawn.
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child; the dup2 below gives it a stdout
        // without that flag. Once the parent has closed its write end, a child that dies early
        // makes read return 0.
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + program);
        }
        std::string line;
        pollfd ready{out[0], POLLIN, 0};
        // The line may arrive in pieces, which are joined up to the newline. The time limit holds
        // for each wait, not for the whole start.
        while (line.find('\n') == std::string::npos && ::poll(&ready, 1, kStartWaitMs) > 0) {
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, static_cast<size_t>(n));
        }
        ::close(out[0]);
        if (line.rfind("vfsim ready", 0) != 0) {
            // A constructor that throws gets no destructor call, so the child is killed and reaped
            // here.
            stop(SIGKILL);
            throw std::runtime_error("vfsim did not start: " + line);
        }
        control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = root + "/vfsim.sock";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(control, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            stop(SIGKILL);
            throw std::runtime_error("cannot reach " + path);
        }
    }

    ~cVfsimProcess()
    {
        // wait() sets pid to -1, so a reaped child is not signalled again; kill with -1 would
        // reach every process the caller may signal.
        if (pid > 0)
            stop(SIGKILL);
        if (control >= 0)
            ::close(control);
    }
    cVfsimProcess(const cVfsimProcess&) = delete;
    cVfsimProcess& operator=(const cVfsimProcess&) = delete;

    // One command, its reply line without the newline ("" when the connection ended).
    std::string command(const std::string& line)
    {
        const std::string out = line + "\n";
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the test program.
        if (::send(control, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return "";
        std::string reply;
        char c;
        // Reading single bytes leaves whatever follows the newline in the socket for the next
        // command.
        while (::read(control, &c, 1) == 1 && c != '\n')
            reply += c;
        return reply;
    }

    // Sends the signal and waits for the exit; the exit status, or -1 when it did not end normally.
    int stop(int signal)
    {
        ::kill(pid, signal);
        return wait();
    }

    int wait()
    {
        int status = 0;
        // A caught signal can interrupt waitpid while the child still runs, so the wait is
        // repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid = -1;
    int control = -1;
};
