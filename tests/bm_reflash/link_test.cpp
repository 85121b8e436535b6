// The serial link: framing on the wire, the receiver and its queue, and
// updates that get through a noisy or unruly line.

#include "updater_harness.h"

#include "bm_flash.h"
#include "slp_serial.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A bare pseudo-terminal: the test writes the board's side by hand.
class pty_pair {
public:
    // grantpt and unlockpt have to come before the other side is opened. A failure leaves port at
    // -1, and each test asserts on that before using the pair. The master is non-blocking, so a
    // full or empty line cannot hang the test.
    pty_pair()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
            return;
        fcntl(master, F_SETFL, O_NONBLOCK);
        port = slp_open_port(name);
    }
    ~pty_pair()
    {
        if (port >= 0)
            close(port);
        if (master >= 0)
            close(master);
    }

    // One write has to take everything, as the rest would not be retried. The assertion only
    // leaves this function; the test goes on and fails at its next comparison.
    void board_sends(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Collects until the line has been quiet for 100 milliseconds, so the result covers all that
    // was sent and not just the first piece. An empty result therefore also means that nothing
    // came in that time.
    std::vector<uint8_t> board_receives()
    {
        std::vector<uint8_t> bytes;
        uint8_t buffer[1024];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 100) > 0) {
            ssize_t count = read(master, buffer, sizeof buffer);
            if (count <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
        return bytes;
    }

    int master = -1;
    int port = -1;
};

// Encodes into a buffer of the largest size and then cuts it to the length slp_encode reports. The
// payload may not exceed SLP_MAX_PAYLOAD.
std::vector<uint8_t> frame(const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes(SLP_MAX_FRAME);
    bytes.resize(slp_encode(bytes.data(), payload.data(), static_cast<uint16_t>(payload.size())));
    return bytes;
}

// Consecutive values make a lost, doubled or misplaced byte visible, and different first values
// tell frames apart. Values wrap from 0xFF to 0x00 in long payloads.
std::vector<uint8_t> numbered_payload(size_t length, uint8_t first)
{
    std::vector<uint8_t> payload(length);
    for (size_t i = 0; i < length; ++i)
        payload[i] = static_cast<uint8_t>(first + i);
    return payload;
}

// Cuts the buffer to the count ReadMsg returns, so an empty vector means that no message came. A
// small `size` limits how much of a frame the caller takes.
std::vector<uint8_t> read_msg(int port, unsigned size = SLP_MAX_PAYLOAD)
{
    std::vector<uint8_t> buffer(size);
    buffer.resize(ReadMsg(port, buffer.data(), size, 500));
    return buffer;
}

// What `action` prints on standard output.
std::string printed_by(const std::function<void()>& action)
{
    fflush(stdout);
    FILE* sink = tmpfile();
    if (!sink)
        return "[no temporary file]";
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    action();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    rewind(sink);
    for (int c; (c = fgetc(sink)) != EOF;)
        text += static_cast<char>(c);
    fclose(sink);
    return text;
}

std::vector<uint8_t> frames(const std::vector<std::vector<uint8_t>>& payloads)
{
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& payload : payloads) {
        std::vector<uint8_t> f = frame(payload);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    return bytes;
}

void receive(const std::vector<uint8_t>& bytes)
{
    const uint8_t* next = bytes.data();
    size_t count = bytes.size();
    process_rx_bytes(next, count);
}

TEST(serial_link, DumpOfTheReceiver)
{
    slp_init(-1);
    // Two frames in, the first taken; a third stands at 3 of its 20 payload bytes.
    std::vector<uint8_t> stream = frames({numbered_payload(6, 0), numbered_payload(10, 0x10)});
    std::vector<uint8_t> third = frame(numbered_payload(20, 0x20));
    stream.insert(stream.end(), third.begin(), third.begin() + SLP_HEADER_LEN + 3);
    receive(stream);
    uint8_t payload[SLP_MAX_PAYLOAD];
    ASSERT_EQ(take_frame(payload, sizeof payload), 6u);
    EXPECT_EQ(printed_by(slp_dump_state), "Variables:\n"
                                          "slp_state=5:RXDATA; InDataCount=0; OutDataCount=17\n"
                                          "rx_queue: head=2; tail=1\n"
                                          "Buffers:\n"
                                          "Buffer 0: length=0\n"
                                          "Buffer 1: length=14\n"
                                          "Buffer 2: length=0\n"
                                          "Buffer 3: length=0\n"
                                          "Buffer 4: length=0\n");

    // The rest of the third, then four more: the queue fills and the last frame's 8 bytes wait.
    stream.assign(third.begin() + SLP_HEADER_LEN + 3, third.end());
    std::vector<uint8_t> more = frames({numbered_payload(1, 0), numbered_payload(2, 0), numbered_payload(8, 0),
                                         numbered_payload(3, 0)});
    stream.insert(stream.end(), more.begin(), more.end());
    receive(stream);
    EXPECT_EQ(printed_by(slp_dump_state), "Variables:\n"
                                          "slp_state=0:IDLE; InDataCount=8; OutDataCount=0\n"
                                          "rx_queue: head=1; tail=1\n"
                                          "Buffers:\n"
                                          "Buffer 0: length=12\n"
                                          "Buffer 1: length=14\n"
                                          "Buffer 2: length=24\n"
                                          "Buffer 3: length=5\n"
                                          "Buffer 4: length=6\n");
}

// Fixes the complete frame: a four-byte header that starts with the payload length 4, four bytes
// of payload and a closing check byte. The nine bytes add up to 0x1FF, which makes the low byte
// FF. Comparing all that arrives also shows that nothing else was sent.
TEST(serial_link, ResetCommandOnTheWire)
{
    pty_pair pty;
    ASSERT_GE(pty.port, 0);
    ASSERT_TRUE(ResetToBootloader(pty.port));
    EXPECT_EQ(pty.board_receives(), (std::vector<uint8_t>{0x04, 0x00, 0xE2, 0x51, 0x00, 0x00, 0x02, 0x00, 0xC6}));
}

// One byte too many has to be refused as a whole, with a return of 0 and nothing on the wire, and
// not be cut to fit. The line is emptied in between, so the second look cannot see leftovers of
// the first frame.
TEST(serial_link, PayloadLimit)
{
    pty_pair pty;
    ASSERT_GE(pty.port, 0);
    std::vector<uint8_t> payload = numbered_payload(SLP_MAX_PAYLOAD + 1, 0);
    EXPECT_EQ(WriteMsg(pty.port, payload.data(), SLP_MAX_PAYLOAD), SLP_MAX_FRAME);
    EXPECT_EQ(pty.board_receives().size(), SLP_MAX_FRAME);
    EXPECT_EQ(WriteMsg(pty.port, payload.data(), SLP_MAX_PAYLOAD + 1), 0u);
    EXPECT_TRUE(pty.board_receives().empty());
}

TEST(serial_link, WriteToAPortThatTakesNothingFails)
{
    pty_pair pty;
    ASSERT_GE(pty.port, 0);
    // The kernel moves bytes on behind the writer's back: fill until a
    // pause frees no more room.
    uint8_t filler[256] = {};
    for (bool took = true; took;) {
        // Cleared for each round and set again by any write that succeeds, so the loop ends only
        // after a round in which the port took nothing despite the pause before it.
        took = false;
        while (write(pty.port, filler, sizeof filler) > 0)
            took = true;
        ASSERT_EQ(errno, EAGAIN);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Both calls have to give up and return 0. CmdResponse cannot get its request out, so there is
    // no reply to wait for; filler merely serves as its reply buffer here.
    uint8_t request[BM_MSG_HEADER_LEN] = {};
    EXPECT_EQ(WriteMsg(pty.port, request, sizeof request), 0u);
    EXPECT_EQ(CmdResponse(pty.port, request, sizeof request, filler, sizeof filler, 100), 0u);
}

// Each payload of 40 bytes becomes a frame of 45, which makes a burst of 270 bytes. The payloads
// start at 0x00, 0x10 and so on up to 0x50, so a swapped or missing frame is recognised. The last
// read has to find nothing, which rules out a frame delivered twice.
TEST(serial_link, SixFramesAtOnceAllArriveInOrder)
{
    pty_pair pty;
    ASSERT_GE(pty.port, 0);
    std::vector<uint8_t> burst;
    for (uint8_t i = 0; i < 6; ++i) {
        std::vector<uint8_t> f = frame(numbered_payload(40, static_cast<uint8_t>(i * 0x10)));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    pty.board_sends(burst);
    // Let all of it reach the port, so that one read takes it in.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (uint8_t i = 0; i < 6; ++i)
        EXPECT_EQ(read_msg(pty.port), numbered_payload(40, static_cast<uint8_t>(i * 0x10))) << "frame " << int(i);
    EXPECT_TRUE(read_msg(pty.port).empty());
}

TEST(serial_link, HuntAcceptsOneByteLessThanTheLimit)
{
    pty_pair pty;
    ASSERT_GE(pty.port, 0);
    std::vector<uint8_t> longest = numbered_payload(SLP_MAX_PAYLOAD, 1);
    pty.board_sends(frame(longest));
    EXPECT_EQ(read_msg(pty.port), longest);

    // The stray 0x55 puts the receiver out of step, so it has to search for the next header. In
    // that state a frame with the largest payload is passed over, although it was accepted above
    // when it came first, and the next one, a byte shorter, is delivered.
    std::vector<uint8_t> after_noise = {0x55};
    std::vector<uint8_t> f = frame(longest);
    after_noise.insert(after_noise.end(), f.begin(), f.end());
    f = frame(numbered_payload(SLP_MAX_PAYLOAD - 1, 2));
    after_noise.insert(after_noise.end(), f.begin(), f.end());
    pty.board_sends(after_noise);
    EXPECT_EQ(read_msg(pty.port), numbered_payload(SLP_MAX_PAYLOAD - 1, 2));
}

// A read of 2 from a payload of 10 uses up the entire frame. The other eight bytes are dropped, so
// the next read starts at the second frame and not in the middle of the first.
TEST(serial_link, SmallBufferTakesTheStartOfAFrame)
{
    pty_pair pty;
    ASSERT_GE(pty.port, 0);
    std::vector<uint8_t> both = frame(numbered_payload(10, 0));
    std::vector<uint8_t> second = frame(numbered_payload(6, 0x20));
    both.insert(both.end(), second.begin(), second.end());
    pty.board_sends(both);
    EXPECT_EQ(read_msg(pty.port, 2), numbered_payload(2, 0));
    EXPECT_EQ(read_msg(pty.port), numbered_payload(6, 0x20));
}

// The board talks without pause, XON and XOFF among its bytes, from before
// the port is opened until the first frame has gone out: once the set-up has
// turned flow control off, no XOFF may hold the updater's output. A stop left
// over shows only now and then, so the set-up is done many times.
TEST(serial_link, FlowControlBytesDuringSetUpLeaveOutputRunning)
{
    const std::vector<uint8_t> request = numbered_payload(BM_MSG_HEADER_LEN, 1);
    const std::vector<uint8_t> sent = frame(request);
    for (int round = 0; round < 30; ++round) {
        // Set up by hand instead of with pty_pair, whose constructor opens the port at once; here
        // the board has to be talking before that happens.
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        // Held open so that the line keeps its cooked settings until the updater's set-up.
        int holder = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        std::atomic<bool> quiet{false};
        std::thread board([&] {
            uint8_t noise[64];
            // The literal holds six bytes, LF, CR, XON, XOFF, 0xFF and 0x55, and the modulus keeps
            // its closing NUL out of the noise.
            for (size_t i = 0; i < sizeof noise; ++i)
                noise[i] = "\x0A\x0D\x11\x13\xFF\x55"[i % 6];
            while (!quiet) {
                (void)!write(master, noise, sizeof noise);
                uint8_t echo[1024];
                // Takes away what comes back, both the echo of a cooked line and the updater's own
                // output. Left unread, it could fill the line and stop the output for a reason
                // that has nothing to do with XOFF.
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 1) > 0)
                    (void)!read(master, echo, sizeof echo);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int port = slp_open_port(name);
        unsigned written = port < 0 ? 0 : WriteMsg(port, request.data(), static_cast<unsigned>(request.size()));
        // The thread is stopped and joined before any assertion is made. A failed ASSERT returns
        // from the function, and destroying a std::thread that is still joinable ends the whole
        // program. That is also why a port that failed to open is only turned into a count of 0
        // above.
        quiet = true;
        board.join();
        ASSERT_GE(port, 0);
        EXPECT_EQ(written, sent.size()) << "round " << round;
        close(port);
        close(holder);
        close(master);
    }
}

struct noisy_case {
    const char* name;
    bm_harm_t harm;
    const char* line;  // shows the fault was met, when it leaves a trace
};

class noisy_line : public board_test, public ::testing::WithParamInterface<noisy_case> {};

TEST_P(noisy_line, UpdateGetsThrough)
{
    const noisy_case& c = GetParam();
    bm_image_spec_t spec;
    spec.version = 0x02020000;
    std::vector<uint8_t> image = bm_make_image(spec);
    knobs.mode = BM_MODE_BOOTLOADER;
    knobs.block_size = 64;
    knobs.harms = {c.harm};
    updater_run_t run = flash({"-F" + write_image("firmware.bin", image)});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(board->image(BM_IMAGE_FIRMWARE).bytes, image);
    // An empty string marks a harm that the updater absorbs without printing anything.
    if (*c.line) {
        EXPECT_TRUE(contains(run.out, c.line));
    }
}

// The sequence numbers in the warnings can be worked out. The stale reply to request 1 carries 0,
// and the burst of five starts at 1 - 5, which is fffc in 16 bits. Such replies are skipped, and
// the wait goes on for the right one.
const noisy_case noisy_cases[] = {
    {"GarbageBeforeEachReply", {bm_harm_t::garbage_before, bm_reply_kind::any, 0, ~0u, 7}, "process_rx: Invalid header\n"},
    {"BadChecksumBeforeEachReply", {bm_harm_t::bad_checksum_before, bm_reply_kind::any, 0, ~0u, 0},
     "***ERROR*** process_rx_data: Invalid Checksum Got"},
    {"StaleReplyBeforeEachReply", {bm_harm_t::stale_before, bm_reply_kind::any, 0, ~0u, 0},
     "**WARNING** Invalid sequence number received: Expect 0001; Received 0000\n"},
    {"StaleBurstBeforeEachReply", {bm_harm_t::burst_before, bm_reply_kind::any, 0, ~0u, 5},
     "**WARNING** Invalid sequence number received: Expect 0001; Received fffc\n"},
    {"RepliesInPieces", {bm_harm_t::split, bm_reply_kind::any, 0, ~0u, 0}, ""},
    {"LateReplies", {bm_harm_t::late, bm_reply_kind::any, 0, ~0u, 20}, ""},
};

INSTANTIATE_TEST_SUITE_P(, noisy_line, ::testing::ValuesIn(noisy_cases),
                         [](const ::testing::TestParamInfo<noisy_case>& param_info) { return param_info.param.name; });

struct rejected_case {
    const char* name;
    bm_harm_t harm;
    const char* line;
};

class rejected_reply : public board_test, public ::testing::WithParamInterface<rejected_case> {};

// The harm hits the status replies themselves, so no acceptable answer ever follows. The reason
// has to be printed as well as the timeout, and the run ends with status 1 before any update.
TEST_P(rejected_reply, StatusTimesOut)
{
    knobs.harms = {GetParam().harm};
    updater_run_t run = flash({"-F"});

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, GetParam().line));
    EXPECT_TRUE(contains(run.out, "CmdResponse: Timeout on cmd 00000000\n"
                                  "**ERROR** Could not get status from Board Monitor\n"));
}

// 0101 differs from the expected 0001 in the upper byte alone, so a comparison of the low bytes
// would let it pass. The two-byte reply ends before the command field and has to be refused before
// that is looked at.
const rejected_case rejected_cases[] = {
    {"WrongCommand", {bm_harm_t::wrong_command, bm_reply_kind::status, 0, ~0u, 0},
     "***ERROR*** Invalid Command in response received: Expected:0000; Received 0080\n"},
    {"WrongSequenceNumber", {bm_harm_t::wrong_sequence, bm_reply_kind::status, 0, ~0u, 0},
     "**WARNING** Invalid sequence number received: Expect 0001; Received 0101\n"},
    {"TooShortForItsHeader", {bm_harm_t::resize, bm_reply_kind::status, 0, ~0u, 2},
     "***ERROR*** Reply too short: 2 bytes\n"},
};

INSTANTIATE_TEST_SUITE_P(, rejected_reply, ::testing::ValuesIn(rejected_cases),
                         [](const ::testing::TestParamInfo<rejected_case>& param_info) { return param_info.param.name; });

// Bytes that a cooked tty turns into others (CR, LF) or swallows (XON,
// XOFF) in both directions: sequence numbers, CRCs, versions, image bytes.
TEST_F(board_test, BinaryTransparency)
{
    bm_image_spec_t spec;
    spec.version = 0x0D0A1311;
    spec.crc = 0x0A0D;
    spec.seed = 0x11;
    std::vector<uint8_t> image = bm_make_image(spec);
    knobs.mode = BM_MODE_BOOTLOADER;
    knobs.block_size = 64;
    knobs.bootloader = {1, 0x0A0D1113, 0x1311, {}};
    knobs.firmware = {1, 0x0A0D1113, 0x130D, {}};
    updater_run_t run = flash({"-F" + write_image("firmware.bin", image)});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "Current Board Monitor BL Version = 10.13.17.19; Status = OK; CRC = 1311\n"));
    EXPECT_TRUE(contains(run.out, "Firmware Image Version = 13.10.19.17; CRC = 0a0d\n"));
    EXPECT_EQ(board->image(BM_IMAGE_FIRMWARE).bytes, image);
    // The largest value looked for is 0x13, so the update has to take at least 19 requests; the
    // block size of 64 sees to that. Without this check a shorter run could pass without ever
    // having sent these bytes as sequence numbers.
    std::vector<uint16_t> sequences;
    for (const bm_sim_request_t& r : board->requests())
        sequences.push_back(r.sequence);
    for (uint16_t tricky : {0x0A, 0x0D, 0x11, 0x13})
        EXPECT_NE(std::find(sequences.begin(), sequences.end(), tricky), sequences.end()) << tricky;
}

// Six frames land while the updater waits out the reset: five fill the
// queue, the sixth must wait its turn, and the reply after them still counts.
TEST_F(board_test, SixFramesWhileTheUpdaterSleeps)
{
    // The unexpected frames are numbered f000 to f005. Their warnings are matched as one string,
    // so all six must be reported in order with nothing between them, while the updater waits for
    // the reply to request 3.
    knobs.frames_after_reset = 6;
    updater_run_t run = flash({"-F"});

    EXPECT_EQ(run.status, 0) << run.out;
    std::string warnings;
    for (int i = 0; i < 6; ++i) {
        char line[96];
        snprintf(line, sizeof line, "**WARNING** Invalid sequence number received: Expect 0003; Received %04x\n",
                 0xF000 + i);
        warnings += line;
    }
    EXPECT_TRUE(contains(run.out, warnings));
    EXPECT_EQ(board->image(BM_IMAGE_FIRMWARE).bytes, builtin_firmware());
}

// Port set-up must end even when the board talks without pause.
TEST_F(board_test, ChatteringBoardAtSetUp)
{
    // Set-up may not wait for the line to fall silent, and the status reply still has to be picked
    // out of the stream; the version line shows that both worked.
    knobs.babble = true;
    updater_run_t run = flash({"-V"});

    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "Bootloader (current): v1.0.1.0 / CRC 0b1d / OK\n"));
}

}  // namespace
