// The library built for the interface, on a machine without the interface's device files: a copy
// of this program runs on it in place of the simulated library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "device_fixture.h"

extern char** environ;

namespace {

// Runs the tests of TargetLibraryChild in a copy of this program whose libtrovex is the target's;
// returns its exit status.
int run_on_target_library()
{
    const char* build = getenv("TROVEX_BUILD_DIR");
    if (build == nullptr)
        return -1;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = '\0';
    std::vector<std::string> words;
    std::istringstream emulator(TROVEX_EMULATOR);
    for (std::string w; emulator >> w;)
        words.push_back(w);
    words.push_back(self);
    words.push_back("--gtest_filter=TargetLibraryChild.*");
    words.push_back("--gtest_also_run_disabled_tests");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string libraryPath = std::string("LD_LIBRARY_PATH=") + build + "/lib";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0 && strncmp(*e, "TROVEX_SIM_ROOT=", 16) != 0)
            envp.push_back(*e);
    envp.push_back(libraryPath.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn rather than fork: it also works for a guest under qemu-user.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(TargetLibrary, OpenFailsWithoutTheMainDeviceFileAndLeavesNothing)
{
    EXPECT_EQ(run_on_target_library(), 0);
}

TEST(TargetLibraryChild, DISABLED_Open)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&PassThruOpen), &info), 0);
    const std::string library = info.dli_fname;
    ASSERT_NE(library.find("/lib/libtrovex.so"), std::string::npos) << library;
    ASSERT_EQ(library.find("/sim/"), std::string::npos) << library;

    const size_t fds = open_fd_count();
    const size_t threads = thread_count();
    for (uint32_t attempt = 1; attempt <= 2; ++attempt) {
        uint32_t id = 0;
        EXPECT_EQ(PassThruOpen("interface", &id), ERR_FAILED);
        EXPECT_EQ(last_error(), "Failed to open /dev/vf4");
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(registered_devices(), 0u);
        EXPECT_EQ(quarnDLL.nextHandle, attempt + 1) << "each failed open uses up its DeviceID";
        EXPECT_EQ(open_fd_count(), fds);
        EXPECT_EQ(thread_count(), threads);
    }
}
