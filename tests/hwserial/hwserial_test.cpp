/*
 * Runs the hardware stream against simulated device files: the main record link, the analog link
 * and the LIN adapter's tty. Frames written to the stream are checked in the simulator's log, and
 * frames the simulator sends are read back through the blocking reads. Much of the code is about
 * how calls end: a blocked read or write has to return on shutdown, a lost driver or an unplugged
 * adapter, and has to survive signals and a full link. Stopping a link takes two steps, shutdown
 * to wake whoever waits and then close_device to give up the descriptor. Several tests count open
 * descriptors or limit them, so they depend on nothing else in the process opening files
 * meanwhile.
 */
#include "fd_count.h"
#include "pt_error.h"
#include "pt_hwserial_linux.h"
#include "pt_platform.h"
#include "pt_slp.h"
#include "sim_fixture.h"
#include "stream_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The bytes step by 13 and wrap at 256, so neighbouring bytes differ and a shifted or cut frame
// does not compare equal. The first byte is the seed itself, which tests use to tell frames apart.
sim_bytes_t frame_of(size_t length, uint8_t seed)
{
    sim_bytes_t frame(length);
    for (size_t i = 0; i < length; ++i)
        frame[i] = static_cast<uint8_t>(seed + i * 13);
    return frame;
}

// Gives the bytes as they travel on the LIN link: the frame with the header in front. Only
// encoding is used here, so the callback for decoded frames does nothing.
sim_bytes_t slp_encoded(const sim_bytes_t& frame)
{
    cLineDisciplineSLP slp([](const void*, unsigned) {});
    sim_bytes_t out(frame.size() + cLineDisciplineSLP::kHeaderSize);
    slp.stream_encode(out.data(), frame.data(), static_cast<unsigned>(frame.size()));
    return out;
}

// Reads until `wanted` records have arrived; a few rounds at most, since a read takes what is ready.
std::vector<sim_bytes_t> read_frames(cHardwareStream& stream, size_t wanted)
{
    std::vector<sim_bytes_t> frames;
    static CAN_INBOUND_MSG records[kRecordsPerRead];
    for (int round = 0; frames.size() < wanted && round < 1000; ++round) {
        // A result of 0 or -1 adds no frames but uses up a round, so a dead link ends the loop.
        // The caller has to check how many frames it got.
        const int n = stream.read_blocking(records, kRecordsPerRead);
        for (int i = 0; i < n; ++i)
            frames.emplace_back(records[i].data, records[i].data + std::min<uint32_t>(records[i].length, 100));
    }
    return frames;
}

class HardwareStream : public SimTest {
protected:
    cHardwareStream stream{nullptr};
};

TEST_F(HardwareStream, RecordsTravelBothWaysWithRecordCounts)
{
    stream.startup("/dev/vf4");
    std::vector<CAN_OUTBOUND_MSG> out(3);
    // A short record, a medium one and one that fills the record's data area completely.
    const size_t lengths[] = {12, 100, kOutboundRecordData};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = record_of(frame_of(lengths[i], static_cast<uint8_t>(i)));
    EXPECT_EQ(stream.write(out.data(), 3), 3);
    // A successful write means the driver took the records, not that the simulator has logged them
    // yet.
    ASSERT_TRUE(sim->log().wait_for(3, 10s));
    const auto logged = sim->log().frames();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(logged[i].link, eSimLink::main);
        EXPECT_TRUE(logged[i].wellFormed);
        EXPECT_EQ(logged[i].bytes, frame_of(lengths[i], static_cast<uint8_t>(i)));
    }

    for (uint8_t i = 0; i < 5; ++i)
        sim->send_frame(eSimLink::main, frame_of(20 + i, i));
    const auto frames = read_frames(stream, 5);
    ASSERT_EQ(frames.size(), 5u);
    for (uint8_t i = 0; i < 5; ++i)
        EXPECT_EQ(frames[i], frame_of(20 + i, i));

    std::ostringstream dump;
    dump << stream;
    // The totals count whole records and not the frames inside them: three outbound and five
    // inbound record sizes, whatever the frame lengths were.
    EXPECT_EQ(dump.str(), "  Serial port has seen:\n    Total bytes: " + std::to_string(3 * sizeof(CAN_OUTBOUND_MSG)) +
                              " TX / " + std::to_string(5 * sizeof(CAN_INBOUND_MSG)) + " RX\n");
    stream.shutdown();
    stream.close_device();
}

TEST_F(HardwareStream, AnalogRecordsArriveWhole)
{
    stream.startup_analog("/dev/vf_analog5");
    const sim_bytes_t samples = frame_of(kAnalogRecordData, 7);
    sim->send_frame(eSimLink::analog, samples);
    static ADC_INDATA_STRUCT records[kRecordsPerRead];
    int n = 0;
    // Zero means nothing was ready and is tried again. A negative result leaves the loop and fails
    // the check below.
    while (n == 0)
        n = stream.read_blocking_analog(records, kRecordsPerRead);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(records[0].length, kAnalogRecordData);
    EXPECT_EQ(sim_bytes_t(records[0].data, records[0].data + kAnalogRecordData), samples);
}

TEST_F(HardwareStream, ReadTakesAtMostTheCount)
{
    stream.startup("/dev/vf4");
    // The link is held while four frames are queued, so more than two can be ready when the reads
    // begin and the limit of two is really tested.
    sim->hold(eSimLink::main, true);
    for (uint8_t i = 0; i < 4; ++i)
        sim->send_frame(eSimLink::main, frame_of(16, i));
    sim->hold(eSimLink::main, false);
    CAN_INBOUND_MSG records[2];
    size_t total = 0;
    while (total < 4) {
        const int n = stream.read_blocking(records, 2);
        ASSERT_LE(n, 2);
        // Frame i was built with seed i, so the expected first byte continues from one read to the
        // next and shows that no frame was lost or reordered between reads.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(records[i].data[0], frame_of(16, static_cast<uint8_t>(total + i))[0]);
        total += static_cast<size_t>(std::max(n, 0));
    }
}

TEST_F(HardwareStream, DriverTakingFewerRecordsIsReported)
{
    stream.startup("/dev/vf4");
    // With this limit a write of five returns 2, and the stream does not push the other three by
    // itself. Setting 0 lifts the limit again. The log then holds 2 + 5 = 7 frames.
    sim->take_records_per_write(eSimLink::main, 2);
    std::vector<CAN_OUTBOUND_MSG> out(5);
    for (auto& record : out)
        record = record_of(frame_of(12, 1));
    EXPECT_EQ(stream.write(out.data(), 5), 2);
    sim->take_records_per_write(eSimLink::main, 0);
    EXPECT_EQ(stream.write(out.data(), 5), 5);
    EXPECT_TRUE(sim->log().wait_for(7, 10s));
}

// A driver with no room makes the write wait for it instead of reporting a lost link.
TEST_F(HardwareStream, FullDriverMakesTheWriteWaitForRoom)
{
    stream.startup("/dev/vf4");
    sim->stall(eSimLink::main, true);
    std::vector<CAN_OUTBOUND_MSG> out(kRecordsPerRead);
    for (auto& record : out)
        record = record_of(frame_of(12, 2));
    std::atomic<bool> released{false};
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        // The flag is set before the stall ends, so a write that was waiting for room finds it set
        // when it returns and the loop stops.
        released = true;
        sim->stall(eSimLink::main, false);
    });
    // Whole batches go in until the stalled link is full; the write that finds no room waits.
    int taken = 0;
    for (unsigned batches = 0; batches < 100000 && !released; ++batches) {
        taken = stream.write(out.data(), kRecordsPerRead);
        if (taken != static_cast<int>(kRecordsPerRead))
            break;
    }
    // The thread must be joined before it goes out of scope, since destroying a running
    // std::thread ends the program.
    release.join();
    EXPECT_TRUE(released) << "the write never found the link full";
    EXPECT_GT(taken, 0) << "a full link failed the write instead of making it wait";
}

TEST_F(HardwareStream, BlockedReadReturnsAtOnceOnShutdownAndOnEveryLaterCall)
{
    stream.startup("/dev/vf4");
    static CAN_INBOUND_MSG records[kRecordsPerRead];
    auto reader = std::async(std::launch::async, [&] { return stream.read_blocking(records, kRecordsPerRead); });
    // A timeout here shows that the read is still waiting, so the shutdown below meets a blocked
    // read and not one that has yet to find data.
    EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
    stream.shutdown();
    EXPECT_EQ(reader.get(), 0);
    // The wake-up must not be used up by the first reader: each later call has to return without
    // waiting, or a reader loop could hang after shutdown.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(stream.read_blocking(records, kRecordsPerRead), 0);
    CAN_OUTBOUND_MSG record{};
    EXPECT_EQ(stream.write(&record, 1), -1) << "no write after the link was stopped";
    stream.close_device();
    EXPECT_EQ(stream.read_blocking(records, kRecordsPerRead), -1);
}

// Each of the five calls has to return -1 without waiting, although neither startup nor shutdown
// was ever called, and nothing may reach the simulator.
TEST_F(HardwareStream, LinksThatWereNeverOpenedReadAndWriteNothing)
{
    CAN_INBOUND_MSG in[1];
    ADC_INDATA_STRUCT analog[1];
    CAN_OUTBOUND_MSG out{};
    char bytes[8];
    EXPECT_EQ(stream.read_blocking(in, 1), -1);
    EXPECT_EQ(stream.read_blocking_analog(analog, 1), -1);
    EXPECT_EQ(stream.read_blocking_usb(bytes, sizeof bytes), -1);
    EXPECT_EQ(stream.write(&out, 1), -1);
    EXPECT_EQ(stream.write_usb(bytes, sizeof bytes), -1);
    EXPECT_EQ(sim->log().size(), 0u);
}

// A read that keeps failing (here: the driver went away) pauses between tries.
TEST_F(HardwareStream, FailingReadsBackOffInsteadOfSpinning)
{
    stream.startup("/dev/vf4");
    sim->cut(eSimLink::main);
    static CAN_INBOUND_MSG records[kRecordsPerRead];
    int calls = 0;
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(stream.read_blocking(records, kRecordsPerRead), 0);
        ++calls;
    }
    // Fewer than 100 calls in 500 ms means more than 5 ms per call on average, which a loop
    // without a pause would not keep to.
    EXPECT_LT(calls, 100);
    // The pause ends at once when the link is stopped.
    auto reader = std::async(std::launch::async, [&] {
        int last = 0;
        // Zero means a failed try that may be repeated, -1 means the link was stopped. This is how
        // a reader loop tells the two apart.
        while ((last = stream.read_blocking(records, kRecordsPerRead)) == 0) {
        }
        return last;
    });
    stream.shutdown();
    EXPECT_EQ(reader.get(), -1);
}

// The handler is empty but needed: the default action of SIGUSR1 would end the process instead of
// interrupting the wait.
void on_signal(int) {}

TEST_F(HardwareStream, SignalsDoNotEndAWaitingRead)
{
    struct sigaction action {};
    action.sa_handler = on_signal; // no SA_RESTART: poll fails with EINTR
    sigaction(SIGUSR1, &action, nullptr);
    stream.startup("/dev/vf4");
    static CAN_INBOUND_MSG records[kRecordsPerRead];
    // Hands the reader's thread id to the test, because pthread_kill() has to hit the thread that
    // is waiting in the read and not just any thread of the process.
    std::promise<pthread_t> started;
    auto reader = std::async(std::launch::async, [&] {
        started.set_value(pthread_self());
        return stream.read_blocking(records, kRecordsPerRead);
    });
    const pthread_t thread = started.get_future().get();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(20ms);
        pthread_kill(thread, SIGUSR1);
    }
    // After five signals the read must still be waiting. The frame sent next is what ends it, with
    // one record.
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    sim->send_frame(eSimLink::main, frame_of(12, 3));
    EXPECT_EQ(reader.get(), 1);
}

TEST_F(HardwareStream, DescriptorsAboveTheSelectLimitAreWaitedOn)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 2048)
        GTEST_SKIP() << "descriptor limit too low";
    limit.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    // dup() returns the lowest free number, so this loop fills all the gaps up to FD_SETSIZE + 10.
    // Descriptors opened afterwards lie above what an fd_set can hold.
    while (filler.empty() || filler.back() < FD_SETSIZE + 10)
        filler.push_back(dup(0));
    // Built here and not taken from the fixture, whose stream got its descriptors before the low
    // numbers were used up.
    cHardwareStream high(nullptr);
    high.startup("/dev/vf4");
    sim->send_frame(eSimLink::main, frame_of(12, 4));
    EXPECT_EQ(read_frames(high, 1).size(), 1u);
    high.shutdown();
    high.close_device();
    for (int fd : filler)
        close(fd);
}

struct sMissingCase {
    const char* path;
    // Points to the startup method for the link, so one loop can run all three.
    void (cHardwareStream::*startup)(const std::string&);
    const char* text;
};

// An interface with neither analog board nor LIN adapter.
class BareInterface : public HardwareStream {
protected:
    sSimConfig config() const override
    {
        // Starts from the inherited settings and switches off two links only; the main link stays
        // available.
        sSimConfig bare = HardwareStream::config();
        bare.analog = false;
        bare.usbLIN = false;
        return bare;
    }
};

TEST_F(BareInterface, MissingDeviceFileFailsWithItsPath)
{
    // The texts are compared exactly. For the analog link the path is expected twice.
    const sMissingCase cases[] = {
        {"/dev/vf_missing", &cHardwareStream::startup, "Failed to open /dev/vf_missing"},
        {"/dev/vf_analog5", &cHardwareStream::startup_analog, "Failed to open /dev/vf_analog5 /dev/vf_analog5"},
        {"/dev/usbLIN", &cHardwareStream::startup_usb, "Failed to open /dev/usbLIN"},
    };
    // Taken before any stream of the loop exists. Each one is destroyed at the end of its round,
    // so an equal count afterwards shows that a failed startup leaves no descriptor open.
    const size_t before = open_fd_count();
    for (const auto& c : cases) {
        cHardwareStream fresh(nullptr);
        try {
            (fresh.*c.startup)(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const quarnErrorBase& error) {
            EXPECT_EQ(error.code, 7) << c.path;
            EXPECT_STREQ(error.text, c.text);
            EXPECT_FALSE(error.broken);
        }
        CAN_INBOUND_MSG record[1];
        EXPECT_EQ(fresh.read_blocking(record, 1), -1) << "the open flag stays false";
    }
    EXPECT_EQ(open_fd_count(), before);
}

TEST_F(HardwareStream, SecondOpenerIsRefusedWhileTheFirstHoldsTheLink)
{
    stream.startup("/dev/vf4");
    cHardwareStream second(nullptr);
    // The failed second open must not disturb the first, which is still shut down and closed in
    // the usual order below.
    EXPECT_THROW(second.startup("/dev/vf4"), quarnErrorBase);
    stream.shutdown();
    stream.close_device();
    // Once the first has gone, the link is free again, unless every opener is refused.
    for (int i = 0; i < 200 && sim->connected(eSimLink::main); ++i)
        std::this_thread::sleep_for(10ms);
    sim->refuse_opens(eSimLink::main, true);
    cHardwareStream third(nullptr);
    EXPECT_THROW(third.startup("/dev/vf4"), quarnErrorBase);
    sim->refuse_opens(eSimLink::main, false);
    // A new stream opens the link after the third was refused, so the refused one must not have
    // kept hold of it.
    cHardwareStream fourth(nullptr);
    EXPECT_NO_THROW(fourth.startup("/dev/vf4"));
}

// A writer racing the close: once the link's file is closed, its number is taken by a socket, and
// nothing the writer still tries may land there.
TEST_F(HardwareStream, WritesNeverReachAClosedOrReusedDescriptor)
{
    for (int round = 0; round < 20; ++round) {
        cHardwareStream racing(nullptr);
        racing.startup("/dev/vf4");
        std::atomic<bool> closed{false};
        std::atomic<int> afterClose{0};
        std::thread writer([&] {
            const CAN_OUTBOUND_MSG record = record_of(frame_of(12, 6));
            while (afterClose < 50) {
                // Read before the write starts. A write that began before the close may still
                // succeed, so only those begun after it count as wrong.
                const bool wasClosed = closed;
                if (racing.write(&record, 1) > 0 && wasClosed)
                    ADD_FAILURE() << "a write was taken after the close";
                if (wasClosed)
                    ++afterClose;
            }
        });
        // Delays of 0 to 4 ms move the close to different points of the writer's loop from round
        // to round.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        racing.shutdown();
        racing.close_device();
        int fds[2];
        // New descriptors get the lowest free numbers, so the pair is likely to take over the ones
        // just closed. A late write to the first socket would then show up at the second.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
        // Set only once the sockets exist, so the writer's 50 counted tries all run while the old
        // number may have a new owner.
        closed = true;
        writer.join();
        char byte;
        // The sockets do not block, so an empty one returns -1 at once and stray bytes would give
        // a positive result.
        EXPECT_EQ(recv(fds[1], &byte, 1, 0), -1) << "a write reached the descriptor's new owner";
        close(fds[0]);
        close(fds[1]);
        // The next round opens the same link and would be refused while the simulator still holds
        // this connection.
        for (int i = 0; i < 200 && sim->connected(eSimLink::main); ++i)
            std::this_thread::sleep_for(10ms);
    }
}

TEST_F(HardwareStream, NoDescriptorIsLeftBehind)
{
    // Counted before the stream is built, so its own internal pipes are part of the comparison as
    // well as the three links.
    const size_t before = open_fd_count();
    {
        cHardwareStream full(nullptr);
        full.startup("/dev/vf4");
        full.startup_analog("/dev/vf_analog5");
        full.startup_usb("/dev/usbLIN");
        CAN_OUTBOUND_MSG record{};
        record = record_of(frame_of(12, 5));
        EXPECT_EQ(full.write(&record, 1), 1);
        // The LIN link has its own shutdown and close. The pair without the suffix belongs to the
        // main link.
        full.shutdown_usb();
        full.close_device_usb();
        full.shutdown();
        full.close_device();
        // The analog link is left to the destructor.
    }
    // The simulator in this process closes its ends once it sees the closes.
    for (int i = 0; i < 1000 && (sim->connected(eSimLink::main) || sim->connected(eSimLink::analog)); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(open_fd_count(), before);
}

TEST(NotifyPipe, FailedPipeIsALibraryError)
{
    // The sanitizers' type checks need descriptors the first time they meet a type.
    { cHardwareStream warm(nullptr); }
    try {
        throw quarnErrorBase(quarnError(nullptr));
    } catch (const quarnErrorBase&) {
    }
    const size_t before = open_fd_count();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit tight = limit;
    // RLIMIT_NOFILE bounds descriptor numbers. A pipe needs two, so three free ones let the first
    // pipe succeed and the second fail.
    tight.rlim_cur = before + 3; // room for the first pipe and half of the second
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    try {
        cHardwareStream stream(nullptr);
        ADD_FAILURE() << "constructed with too few descriptors";
    } catch (const quarnErrorBase& error) {
        EXPECT_EQ(error.code, 7);
        EXPECT_NE(std::string(error.text).find("pipe"), std::string::npos) << error.text;
    }
    // The old limit is put back before anything else is done, because the rest of the process
    // needs descriptors again.
    setrlimit(RLIMIT_NOFILE, &limit);
    // No destructor runs for an object whose constructor threw, so the constructor itself has to
    // close the first pipe. An equal count shows that it did.
    EXPECT_EQ(open_fd_count(), before);
}

class LinStream : public HardwareStream {};

// Whether a pseudo-terminal keeps a 2 Mbaud setting here (an emulator may not translate it).
bool pty_keeps_2mbaud()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return false;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    bool kept = false;
    if (slave >= 0 && tcgetattr(slave, &t) == 0) {
        cfsetospeed(&t, B2000000);
        // The speed is read back after it was set, because tcsetattr() reports success even if
        // only some of the requested changes were made.
        kept = tcsetattr(slave, TCSANOW, &t) == 0 && tcgetattr(slave, &t) == 0 &&
               cfgetospeed(&t) == static_cast<speed_t>(B2000000);
    }
    if (slave >= 0)
        close(slave);
    close(master);
    return kept;
}

TEST_F(LinStream, IsARealTtyWithTheLinkSettings)
{
    stream.startup_usb("/dev/usbLIN");
    // Terminal settings belong to the device and not to a descriptor, so a second open sees what
    // the stream has set. O_NOCTTY keeps the tty from becoming the controlling terminal of the
    // test process.
    const int fd = open((root.path + "/dev/usbLIN").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(isatty(fd));
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    // The speed is checked only where a pseudo-terminal can hold it; the other settings are
    // checked in any case.
    if (pty_keeps_2mbaud()) {
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2000000));
        EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2000000));
    }
    // None of these input flags may be set, since they would change, drop or interpret bytes of a
    // binary frame. The same holds for output processing and for line editing and echo below.
    EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHONL | IEXTEN), 0u);
    // A read waits for at least one byte. VTIME counts tenths of a second and starts only after
    // the first byte, so an idle link does not end a read.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 1);
}

TEST_F(LinStream, FramesTravelBothWays)
{
    stream.startup_usb("/dev/usbLIN");
    const sim_bytes_t request = frame_of(24, 9);
    const sim_bytes_t encoded = slp_encoded(request);
    // The result counts the encoded bytes, header included, while the simulator logs the decoded
    // frame.
    EXPECT_EQ(stream.write_usb(encoded.data(), static_cast<unsigned>(encoded.size())), static_cast<int>(encoded.size()));
    const auto logged = sim->log().wait_for([](const sHostFrame& f) { return f.link == eSimLink::usbLIN; }, 10s);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->bytes, request);

    const sim_bytes_t answer = frame_of(6144, 1);
    sim->send_frame(eSimLink::usbLIN, answer);
    sim_bytes_t received;
    char buffer[8192];
    // A tty delivers a stream without frame borders, so the answer may come in several pieces. The
    // 4 extra bytes are the header, which read_blocking_usb() passes on undecoded.
    while (received.size() < answer.size() + 4) {
        const int n = stream.read_blocking_usb(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        received.insert(received.end(), buffer, buffer + n);
    }
    EXPECT_EQ(received, slp_encoded(answer));
}

TEST_F(LinStream, UnpluggedAdapterEndsTheWaitingRead)
{
    stream.startup_usb("/dev/usbLIN");
    char buffer[64];
    auto reader = std::async(std::launch::async, [&] { return stream.read_blocking_usb(buffer, sizeof buffer); });
    EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
    sim->cut(eSimLink::usbLIN);
    // The read may report the loss as 0 or as an error; what matters is that it returns at all.
    // The device file has to be gone too.
    EXPECT_LE(reader.get(), 0);
    EXPECT_FALSE(pt_platform::path_exists("/dev/usbLIN"));
}

// The tty's buffer fills while the adapter does not read; the write goes on once it reads again.
TEST_F(LinStream, ShortWritesAreCompleted)
{
    stream.startup_usb("/dev/usbLIN");
    sim->stall(eSimLink::usbLIN, true);
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        sim->stall(eSimLink::usbLIN, false);
    });
    constexpr int kFrames = 30; // more than the tty holds
    // Thirty frames of 6000 bytes are 180000 bytes without headers. Each write still has to report
    // its full size, even when the tty took it in parts.
    for (int i = 0; i < kFrames; ++i) {
        const sim_bytes_t encoded = slp_encoded(frame_of(6000, static_cast<uint8_t>(i)));
        ASSERT_EQ(stream.write_usb(encoded.data(), static_cast<unsigned>(encoded.size())),
                  static_cast<int>(encoded.size()));
    }
    release.join();
    ASSERT_TRUE(sim->log().wait_for(kFrames, 20s));
    // Each frame has its own seed, so comparing them in order shows that pieces of a frame were
    // neither lost, repeated nor mixed with the next one.
    const auto logged = sim->log().frames();
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(logged[i].bytes, frame_of(6000, static_cast<uint8_t>(i)));
}

// A frame that cannot be completed loses the link: the reader wakes, nothing more is written.
TEST_F(LinStream, FrameThatCannotBeCompletedLosesTheLink)
{
    stream.startup_usb("/dev/usbLIN");
    sim->stall(eSimLink::usbLIN, true);
    char buffer[64];
    // This reader waits on the same link and receives nothing. It can return only if the failed
    // write wakes it.
    auto reader = std::async(std::launch::async, [&] { return stream.read_blocking_usb(buffer, sizeof buffer); });
    int result = 0;
    int frames = 0;
    // The stall is not lifted here, so some write finally cannot finish. At the break `frames`
    // equals the number of whole frames written before it, as the failed one is not counted.
    for (; frames < 100; ++frames) {
        const sim_bytes_t encoded = slp_encoded(frame_of(6000, static_cast<uint8_t>(frames)));
        result = stream.write_usb(encoded.data(), static_cast<unsigned>(encoded.size()));
        if (result < 0)
            break;
    }
    EXPECT_EQ(result, -1);
    EXPECT_LE(reader.get(), 0);
    const sim_bytes_t small = slp_encoded(frame_of(12, 0));
    // Even a short frame is refused now. After a partly written frame, further bytes would be
    // taken as the rest of it.
    EXPECT_EQ(stream.write_usb(small.data(), static_cast<unsigned>(small.size())), -1);
    sim->stall(eSimLink::usbLIN, false);
    // Only whole frames before the failed one reach the adapter.
    std::this_thread::sleep_for(200ms);
    // The log may hold fewer frames than were written, but not more: one more would mean that the
    // incomplete frame or the small one got through.
    EXPECT_LE(sim->log().size(), static_cast<size_t>(frames));
    stream.close_device_usb();
}

} // namespace
