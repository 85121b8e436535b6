// Runs some of this program's tests in a fresh copy of it, for what a process sets up only once
// (at library load). The program defines TROVEX_EMULATOR: on a cross build the copy runs under the
// same emulator.
#pragma once

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

// The copy runs the (disabled) tests of `suite` with this environment less the variables named in
// `unset`, plus the "NAME=value" entries of `set`. Returns its pid and exit status, -1 for what
// did not happen.
inline std::pair<pid_t, int> run_self_copy(const std::string& suite, const std::vector<std::string>& unset,
                                           std::vector<std::string> set, bool discardOutput)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {-1, -1};
    self[n] = '\0';
    std::vector<std::string> words;
    std::istringstream emulator(TROVEX_EMULATOR);
    for (std::string w; emulator >> w;)
        words.push_back(w);
    words.push_back(self);
    words.push_back("--gtest_filter=" + suite + ".*");
    words.push_back("--gtest_also_run_disabled_tests");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool kept = true;
        for (const std::string& name : unset)
            if (strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                kept = false;
        if (kept)
            envp.push_back(*e);
    }
    for (std::string& entry : set)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (discardOutput)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn rather than fork: it also works for a guest under qemu-user.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {-1, -1};
    int status = 0;
    waitpid(pid, &status, 0);
    return {pid, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
