// The library built for the interface, on a machine without the interface's device files: a copy
// of this program runs on it in place of the simulated library. Only the exported interface is
// used, since this program links the shared library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "fd_count.h"
#include "j2534.h"
#include "last_error.h"
#include "pt_dll.h"
#include "self_copy.h"

namespace {

// Runs the tests of TargetLibraryChild in a copy of this program whose libtrovex is the target's;
// returns its exit status.
int run_on_target_library()
{
    const char* build = getenv("TROVEX_BUILD_DIR");
    if (build == nullptr)
        return -1;
    return run_self_copy("TargetLibraryChild", {"LD_LIBRARY_PATH", "TROVEX_SIM_ROOT"},
                         {std::string("LD_LIBRARY_PATH=") + build + "/lib"}, false)
        .second;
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
        EXPECT_EQ(PassThruClose(attempt), ERR_INVALID_DEVICE_ID) << "nothing registered";
        EXPECT_EQ(quarnDLL.handle_counter(), attempt + 1) << "each failed open uses up its DeviceID";
        EXPECT_EQ(open_fd_count(), fds);
        EXPECT_EQ(thread_count(), threads);
    }
}
