// The debug log file: created fresh at library load when ZRDLLDEBUG exists, never redirected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "j2534.h"
#include "pt_dll.h"
#include "pt_logfile.h"
#include "self_copy.h"

namespace {

// The name of a log started at `when`; with a suffix when an earlier one of that second holds it.
std::string log_name(time_t when, unsigned suffix = 0)
{
    struct tm local {};
    localtime_r(&when, &local);
    char name[96];
    snprintf(name, sizeof name, "/tmp//ZRDebug_%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(name) + (suffix ? "_" + std::to_string(suffix) : "") + ".txt";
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
    return run_self_copy("DebugLogChild", {"ZRDLLDEBUG"}, {"ZRDLLDEBUG="}, true);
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

// The lines the child writes, with its addresses masked.
std::string child_lines(pid_t pid)
{
    const std::string id = std::to_string(pid);
    return "** PTReadVersion(" + id + ", P, P, P)\n"
           "   Returning 26 'DeviceID " + id + " is invalid'\n"
           "** PTGetLastError(P)\n";
}

// A name that exists already is not taken over: it belongs to another process, maybe the log that
// another test's child is writing.
bool plant_file(const std::string& name)
{
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, "planted", 7) == 7;
    close(fd);
    return written;
}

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
            EXPECT_EQ(mask_addresses(content), child_lines(pid));
            unlink(name.c_str());
            return;
        }
        sleep(1);
    }
    FAIL() << "no debug log of the child was found";
}

// A process started in the same second as another, or after a planted name, still gets its log.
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
            const bool made = link ? symlink(target.c_str(), name.c_str()) == 0 : plant_file(name);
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
        // The child's own log is the next free name of its second.
        bool found = false;
        for (time_t t = now; t < now + 10 && !found; ++t) {
            for (unsigned suffix = 1; suffix < 4 && !found; ++suffix) {
                const std::string name = log_name(t, suffix);
                const std::string content = read_file(name);
                if (content.find(marker(pid)) == std::string::npos)
                    continue;
                found = true;
                struct stat st {};
                ASSERT_EQ(lstat(name.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_mode & 0777, 0600u);
                EXPECT_EQ(mask_addresses(content), child_lines(pid));
                unlink(name.c_str());
            }
        }
        EXPECT_TRUE(found) << "the child wrote no log beside the planted names";
        unlink(target.c_str());
        rmdir(dir);
    }
}
