// The debug log while a caller and a reader thread write to it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "eventually.h"
#include "fw_frames.h"
#include "fw_interface.h"
#include "log_capture.h"
#include "j2534.h"
#include "pt_codes.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"

namespace {

TEST(ConcurrentLog, LinesOfCallersAndReadersNeverMix)
{
    cTempRoot root;
    ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
    cSimulatedInterface iface(root.path);
    cCapture capture;
    std::ostream file(&capture);
    std::ostream* const original = quarnDLL.logStream;
    quarnDLL.logStream = &file;
    quarnDLL.debugEnabled = true;

    uint32_t device = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &device), 0);
    // Frames nobody handles make the main reader write multi-line dumps.
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        // A header and ten bytes that no decoder looks at.
        sim_bytes_t echo = resource_frame(eSimLink::main, {0x00, 0xFE}, cEchoPacket, 0, 0, {});
        echo.insert(echo.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa});
        while (!stop)
            iface.sim().send_frame(eSimLink::main, echo);
    });
    // The calls below must meet the dumps: on a loaded machine the noise may start late.
    if (!eventually([&] { return capture.text().find("!! ERROR UNHANDLED FRAME") != std::string::npos; })) {
        stop = true;
        noise.join();
        PassThruClose(device);
        quarnDLL.debugEnabled = false;
        quarnDLL.logStream = original;
        FAIL() << "the reader never logged an unhandled frame, so the calls had no dumps to meet";
    }
    char firmware[80], dll[80], api[80];
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(PassThruReadVersion(device, firmware, dll, api), 0);
    stop = true;
    noise.join();
    ASSERT_EQ(PassThruClose(device), 0);
    quarnDLL.debugEnabled = false;
    quarnDLL.logStream = original;

    std::istringstream lines(capture.text());
    size_t entries = 0, dumps = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("** PTReadVersion(", 1), std::string::npos) << line;
        EXPECT_EQ(line.find("!! ERROR UNHANDLED FRAME", 1), std::string::npos) << line;
        entries += line.rfind("** PTReadVersion(", 0) == 0;
        dumps += line.rfind("!! ERROR UNHANDLED FRAME", 0) == 0;
    }
    EXPECT_EQ(entries, 200u);
    EXPECT_GT(dumps, 0u);
}

} // namespace
