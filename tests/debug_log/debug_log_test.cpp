// The debug log file: created fresh at library load when ZRDLLDEBUG exists, never redirected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "j2534.h"
#include "pt_dll.h"
#include "pt_logfile.h"

namespace {

std::string log_name(time_t when)
{
    struct tm local {};
    localtime_r(&when, &local);
    char name[96];
    snprintf(name, sizeof name, "/tmp//ZRDebug_%04d-%02d-%02d_%02d-%02d-%02d.txt", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Runs the calls of DebugLogChild in a fresh copy of this program with ZRDLLDEBUG set (empty);
// returns its pid and exit status.
std::pair<pid_t, int> run_child()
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
    words.push_back("--gtest_filter=DebugLogChild.*");
    words.push_back("--gtest_also_run_disabled_tests");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "ZRDLLDEBUG=", 11) != 0)
            envp.push_back(*e);
    char debug[] = "ZRDLLDEBUG=";
    envp.push_back(debug);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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

// Addresses differ from run to run: each 0x... becomes P.
std::string mask_addresses(const std::string& text)
{
    std::string masked;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            masked += 'P';
            for (i += 2; i < text.size() && isxdigit(static_cast<unsigned char>(text[i])); ++i) {
            }
        } else {
            masked += text[i++];
        }
    }
    return masked;
}

std::string marker(pid_t pid) { return "PTReadVersion(" + std::to_string(pid) + ","; }

} // namespace

// The child's part: a failing call and a read of the last error.
TEST(DebugLogChild, DISABLED_Calls)
{
    EXPECT_TRUE(quarnDLL.debugEnabled);
    char fw[80], dll[80], api[80]; // not terminated: the entry line must print addresses only
    memset(fw, 'F', sizeof fw);
    memset(dll, 'D', sizeof dll);
    memset(api, 'A', sizeof api);
    const uint32_t id = static_cast<uint32_t>(getpid());
    EXPECT_EQ(PassThruReadVersion(id, fw, dll, api), ERR_INVALID_DEVICE_ID);
    char text[80];
    EXPECT_EQ(PassThruGetLastError(text), STATUS_NOERROR);
    EXPECT_EQ(std::string(text), "DeviceID " + std::to_string(id) + " is invalid");
}

TEST(DebugLog, OffWithoutTheVariable)
{
    if (getenv("ZRDLLDEBUG"))
        GTEST_SKIP() << "ZRDLLDEBUG is set in this environment";
    EXPECT_FALSE(quarnDLL.debugEnabled);
    EXPECT_FALSE(LogFile.is_open());
}

TEST(DebugLog, FileOfTheLoadTimeHoldsEntryAndFailureLines)
{
    // Another process may hold the name of a second; a later second gives a fresh name.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        const auto [pid, status] = run_child();
        const time_t after = time(nullptr);
        ASSERT_EQ(status, 0);
        for (time_t t = before; t <= after; ++t) {
            const std::string name = log_name(t);
            const std::string content = read_file(name);
            if (content.find(marker(pid)) == std::string::npos)
                continue;
            struct stat st {};
            ASSERT_EQ(lstat(name.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            const std::string id = std::to_string(pid);
            EXPECT_EQ(mask_addresses(content), "** PTReadVersion(" + id + ", P, P, P)\n"
                                               "   Returning 26 'DeviceID " + id + " is invalid'\n"
                                               "** PTGetLastError(P)\n");
            unlink(name.c_str());
            return;
        }
        sleep(1);
    }
    FAIL() << "no debug log of the child was found";
}

TEST(DebugLog, PlantedLinkOrFileIsNeverWritten)
{
    for (const bool link : {true, false}) {
        char dir[] = "/tmp/trovex_log_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string target = std::string(dir) + "/target";
        std::ofstream(target) << "untouched";

        // Plant every name the child can take, from now until it surely has loaded the library.
        const time_t now = time(nullptr);
        std::vector<std::string> planted;
        for (time_t t = now; t < now + 10; ++t) {
            const std::string name = log_name(t);
            const bool made = link ? symlink(target.c_str(), name.c_str()) == 0
                                   : (std::ofstream(name) << "planted").good();
            if (made)
                planted.push_back(name);
        }
        const auto [pid, status] = run_child();
        const bool inWindow = time(nullptr) < now + 10;

        EXPECT_EQ(status, 0) << "the library must work on without its log";
        EXPECT_EQ(read_file(target), "untouched");
        for (const std::string& name : planted) {
            struct stat st {};
            ASSERT_EQ(lstat(name.c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), link) << name;
            if (!link) {
                EXPECT_EQ(read_file(name), "planted") << name;
            }
            unlink(name.c_str());
        }
        EXPECT_TRUE(inWindow) << "the child started after the planted names";
        unlink(target.c_str());
        rmdir(dir);
    }
}
