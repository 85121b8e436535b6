#include "fw_frames.h"
#include "pt_error.h"
#include "pt_hwserial_linux.h"
#include "pt_platform.h"
#include "pt_slp.h"
#include "request_frames.h"
#include "sim_frames.h"
#include "sim_link.h"
#include "stream_records.h"
#include "temp_root.h"
#include "vfsim_process.h"
#include "wire_frames.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

sim_bytes_t request(uint16_t command, quarn_address to, uint16_t major)
{
    // Any command with one payload word, 0xAB.
    const wireframe_header_t header = request_header(eSimLink::main, to, command, major);
    sim_bytes_t frame(kGetValueSize);
    encode_get_value(frame.data(), header, 0xAB);
    encode_header(frame.data(), header); // the command asked for, not cGetValue
    return frame;
}

// A failed ASSERT here leaves only this helper; the calling test is marked as failed but carries
// on.
void write_request(cHardwareStream& stream, const sim_bytes_t& frame)
{
    const CAN_OUTBOUND_MSG record = record_of(frame);
    ASSERT_EQ(stream.write(&record, 1), 1);
}

class Vfsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
        vfsim = std::make_unique<cVfsimProcess>(root.path);
    }

    // Declared before the process so that it is destroyed after it: the directory must outlast the
    // process that keeps its device files there.
    cTempRoot root;
    std::unique_ptr<cVfsimProcess> vfsim;
};

TEST_F(Vfsim, AnswersARequestAsScriptedAndLogsIt)
{
    cHardwareStream stream(nullptr);
    stream.startup("/dev/vf4");
    EXPECT_EQ(vfsim->command("connected main"), "ok 1");
    // What follows the header: retval 0, the unread word, "hi".
    EXPECT_EQ(vfsim->command("answer 0x25 00:fe 00000000" "00000000" "686900"), "ok");
    const sim_bytes_t answer = response_frame({}, 0, "hi");

    const sim_bytes_t sent = request(0x25, {0x00, 0xFE}, 7);
    write_request(stream, sent);
    const sim_bytes_t reply = read_one(stream);
    ASSERT_EQ(reply.size(), answer.size());
    const wireframe_header_t h = header_of(reply);
    EXPECT_EQ(h.device_address.board, 0x00);
    EXPECT_EQ(h.device_address.addr, 0xFE);
    EXPECT_EQ(h.command, 0x25) << "the request's command";
    EXPECT_EQ(h.major_transaction_id, 7) << "the request's transaction identifier";
    EXPECT_EQ(reply, with_header(answer, h));

    EXPECT_EQ(vfsim->command("wait 1 10000"), "ok 1");
    std::istringstream frame(vfsim->command("frame 0"));
    std::string ok, link, wellFormed, hex;
    long micros = -1;
    frame >> ok >> link >> micros >> wellFormed >> hex;
    EXPECT_EQ(ok, "ok");
    EXPECT_EQ(link, "main");
    EXPECT_GE(micros, 0);
    EXPECT_EQ(wellFormed, "1");
    EXPECT_EQ(hex, to_hex(sent));
}

TEST_F(Vfsim, ControlsReachTheLinks)
{
    cHardwareStream stream(nullptr);
    stream.startup("/dev/vf4");
    stream.startup_usb("/dev/usbLIN");

    // A silent rule serves its one request; the next gets the late answer.
    // retval 0 and the unread word.
    EXPECT_EQ(vfsim->command("answer 3 * 0000000000000000 50"), "ok");
    EXPECT_EQ(vfsim->command("silent 3 00:fe 1"), "ok");
    write_request(stream, request(3, {0x00, 0xFE}, 1));
    write_request(stream, request(3, {0x00, 0xFE}, 2));
    const sim_bytes_t late = read_one(stream);
    ASSERT_GE(late.size(), kWireHeaderSize);
    EXPECT_EQ(header_of(late).major_transaction_id, 2);

    const sim_bytes_t stray = request(0x99, {0x01, 0x02}, 9);
    EXPECT_EQ(vfsim->command("send-frame main " + to_hex(stray)), "ok");
    EXPECT_EQ(read_one(stream), stray);

    EXPECT_EQ(vfsim->command("send-frame usbLIN 0c0d0e"), "ok");
    char bytes[16];
    int n = 0;
    while (n == 0)
        n = stream.read_blocking_usb(bytes, sizeof bytes);
    EXPECT_EQ(sim_bytes_t(bytes, bytes + n), (sim_bytes_t{0x03, 0x00, 0xE5, 0x51, 0x0C, 0x0D, 0x0E}));

    EXPECT_EQ(vfsim->command("take main 1"), "ok");
    CAN_OUTBOUND_MSG records[3] = {};
    EXPECT_EQ(stream.write(records, 3), 1);

    EXPECT_EQ(vfsim->command("file /sys/class/hwmon/hwmon0/device/in7_input 11900"), "ok");
    char text[16];
    ASSERT_TRUE(pt_platform::read_system_file("/sys/class/hwmon/hwmon0/device/in7_input", text, sizeof text));
    EXPECT_STREQ(text, "11900\n");

    EXPECT_EQ(vfsim->command("cut usbLIN"), "ok");
    EXPECT_LE(stream.read_blocking_usb(bytes, sizeof bytes), 0);
    EXPECT_EQ(vfsim->command("connected usbLIN"), "ok 0");
}

TEST_F(Vfsim, RefusesBadCommands)
{
    const char* bad[] = {"bogus", "frame 5", "hold nowhere on", "hold main maybe", "send-frame main xyz",
                         "answer 1 1:2:3 00", "take main", "ping extra"};
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix "err ". Some lines are well formed but can't be met, such as frame 5 when nothing has
    // been logged.
    for (const char* line : bad)
        EXPECT_EQ(vfsim->command(line).rfind("err ", 0), 0u) << line;
    // Shows that the process still answers after all the refused lines.
    EXPECT_EQ(vfsim->command("ping"), "ok");
}

TEST_F(Vfsim, QuitEndsTheProcessAndRemovesItsDeviceFiles)
{
    ASSERT_TRUE(pt_platform::path_exists("/dev/vf4"));
    EXPECT_EQ(vfsim->command("quit"), "ok");
    // Waiting for the exit comes before the path checks, because the "ok" alone doesn't prove that
    // the files are already gone.
    EXPECT_EQ(vfsim->wait(), 0);
    EXPECT_FALSE(pt_platform::path_exists("/dev/vf4"));
    EXPECT_FALSE(pt_platform::path_exists("/dev/usbLIN"));
}

TEST_F(Vfsim, StopsOnSigterm)
{
    // A status of 0 means that the process handled the signal and ended normally, rather than
    // being killed by it.
    EXPECT_EQ(vfsim->stop(SIGTERM), 0);
    cHardwareStream stream(nullptr);
    EXPECT_THROW(stream.startup("/dev/vf4"), quarnErrorBase);
}

// Uses plain TEST because the fixture would already have started a process with the default
// boards.
TEST(VfsimOptions, ChooseTheBoards)
{
    cTempRoot root;
    ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
    cVfsimProcess vfsim(root.path, {"--no-analog", "--lin", "usbLINe"});
    EXPECT_TRUE(pt_platform::path_exists("/dev/vf4"));
    EXPECT_FALSE(pt_platform::path_exists("/dev/vf_analog5"));
    EXPECT_FALSE(pt_platform::path_exists("/dev/usbLIN"));
    EXPECT_TRUE(pt_platform::path_exists("/dev/usbLINe"));
}

} // namespace
