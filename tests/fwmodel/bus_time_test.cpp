// Bus time through the bus port: a peer's frames hold the bus for their frame time like the
// firmware's own, the lower identifier goes first when both wait, and only a bus that exists can
// be joined. Times are read from the bus log, which keeps bus time.
#include "fw_test_port.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fw_bus_port.h"
#include "temp_root.h"

namespace {

constexpr cQuarnAddress kCan0{0x00, 0x05};
const std::string kBus = "vehicle";

// A node on the port, line by line.
class cPortClient {
public:
    explicit cPortClient(const std::string& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("no bus port at " + path);
    }
    ~cPortClient() { ::close(fd); }

    void write(const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }
    // The next reply, past the frame lines.
    std::string reply()
    {
        for (;;) {
            const size_t end = in.find('\n');
            if (end != std::string::npos) {
                const std::string line = in.substr(0, end);
                in.erase(0, end + 1);
                if (line.rfind("frame ", 0) != 0)
                    return line;
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return "closed";
            in.append(buffer, static_cast<size_t>(got));
        }
    }
    std::string ask(const std::string& line)
    {
        write(line + "\n");
        return reply();
    }

private:
    int fd = -1;
    std::string in;
};

class BusTime : public FirmwareTest {
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        open_device();
        fw->wire({6, 14}, kBus);
        busPort = std::make_unique<cBusPort>(*fw, root.path + "/bus.sock");
        client = std::make_unique<cPortClient>(root.path + "/bus.sock");
    }
    void TearDown() override
    {
        client.reset();
        busPort.reset();
        FirmwareTest::TearDown();
    }
    void open_channel(uint32_t baud)
    {
        ASSERT_EQ(retval_of(FirmwareTest::open_channel(kCan0, 0, baud)), eSuccess);
        ASSERT_EQ(client->ask("join " + kBus), "ok");
    }
    // A write of one message of the firmware's controller.
    void write_message(uint32_t id, const sim_bytes_t& payload)
    {
        fw->host_frame(port, outbound_request(kCan0, 3, 1, 0, can_message(id, payload)));
    }

    cTempRoot root;
    std::unique_ptr<cBusPort> busPort;
    std::unique_ptr<cPortClient> client;
};

} // namespace

TEST_F(BusTime, PortFramesHoldTheBusForTheirFrameTime)
{
    open_channel(500000);
    constexpr size_t kFrames = 200;
    std::string lines;
    for (size_t i = 0; i < kFrames; ++i)
        lines += "send 7e8 0 21aabbccddeeff00\n";
    client->write(lines);
    ASSERT_TRUE(fw->wait_bus_frames(kBus, kFrames, 5s));
    const std::vector<sBusFrame> frames = fw->bus_frames(kBus);
    ASSERT_EQ(frames.size(), kFrames);
    const auto each = frame_time(frames[0].message, false, 500000);
    for (size_t i = 1; i < kFrames; ++i)
        ASSERT_GE(frames[i].time - frames[i - 1].time, each) << "frame " << i;
    // The firmware's stamps are bus time too: 200 frames of 222 us, not a burst.
    const auto eachUs = std::chrono::duration_cast<std::chrono::microseconds>(each).count();
    EXPECT_GE(frames.back().timestamp - frames.front().timestamp, uint32_t((kFrames - 1) * eachUs));
}

TEST_F(BusTime, WhenBothWaitTheLowerIdentifierGoesFirst)
{
    // The bus stays held past the first frame's end until both others wait for it.
    struct sCase {
        uint32_t peerId;
        bool peerExtended;
        uint32_t firmwareId;
        bool peerFirst;
    } cases[] = {
        {0x300, false, 0x200, false},
        {0x100, false, 0x200, true},
        {0x04000000, true, 0x200, true},  // base identifier 0x100
        {0x08000000, true, 0x200, false}, // base identifier 0x200: the standard frame wins
    };
    open_channel(5000);
    for (const sCase& c : cases) {
        fw->clear_bus_log();
        fw->hold_bus(kBus, true);
        fw->hold_transmissions(kCan0, true);
        write_message(c.firmwareId, {1, 2});
        char peer[64];
        std::snprintf(peer, sizeof peer, "send %x %d aa\n", c.peerId, c.peerExtended ? 1 : 0);
        client->write(std::string("send 7ff 0 0102030405060708\n") + peer);
        ASSERT_EQ(client->reply(), "ok");
        ASSERT_EQ(client->reply(), "ok");
        fw->hold_transmissions(kCan0, false);
        fw->hold_bus(kBus, false);
        ASSERT_TRUE(fw->wait_bus_frames(kBus, 3, 2s));
        const std::vector<sBusFrame> frames = fw->bus_frames(kBus);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].id(), 0x7FFu);
        const uint32_t expected[] = {c.peerFirst ? c.peerId : c.firmwareId, c.peerFirst ? c.firmwareId : c.peerId};
        EXPECT_EQ(frames[1].id(), expected[0]) << std::hex << c.peerId;
        EXPECT_EQ(frames[2].id(), expected[1]) << std::hex << c.peerId;
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_GE(frames[i].time - frames[i - 1].time, frame_time(frames[i].message, frames[i].extended, 5000));
    }
}

TEST_F(BusTime, OnlyABusThatExistsCanBeJoined)
{
    const struct {
        const char* line;
        bool ok;
    } cases[] = {
        {"join nonsense", false}, {"join 6/14", true},  {"join 06/14", false}, {"join 6/14x", false},
        {"join vehicle", true},   {"join 3/11", true},  {"join", false},       {"join /", false},
    };
    for (const auto& c : cases) {
        const std::string reply = client->ask(c.line);
        EXPECT_EQ(reply.rfind(c.ok ? "ok" : "err ", 0), 0u) << c.line << ": " << reply;
    }
    // A refused join leaves the client where it was.
    ASSERT_EQ(client->ask("join vehicle"), "ok");
    ASSERT_NE(client->ask("join vehicel"), "ok");
    ASSERT_EQ(client->ask("send 123 0 -"), "ok");
    ASSERT_TRUE(fw->wait_bus_frames(kBus, 1, 2s));
}
