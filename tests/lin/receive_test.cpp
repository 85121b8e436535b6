// The receive check of a LIN channel, as callers see it through PassThruReadMsgs: which frames
// of the LIN board are delivered, with which RxStatus bits, and what a dropped one leaves in the
// debug log.
#include "lin_fixture.h"
#include "fw_frames.h"
#include "sim_root.h"
#include "wire_frames.h"

namespace {

constexpr uint32_t kEnhanced = 0x00010000;
constexpr uint32_t kRxError = 0x40000000;
constexpr uint32_t kHostClock = 77000000;
constexpr uint16_t kAsRecorded = 0xFFFF;

struct sRx {
    const char* what;
    sim_bytes_t frame; // identifier, data, checksum
    uint32_t rxStatus = 0;
    uint16_t extraDataIndex = kAsRecorded; // else the frame's last index
    // The RxStatus of the message delivered under each kind of channel; -1 when dropped.
    int64_t plain = -1;
    int64_t sniff = -1;
    int64_t unchecked = -1;
};

const sRx kRows[] = {
    {"enhanced match", {0x10, 0x01, 0x02, 0xEC}, 0, kAsRecorded, kEnhanced, kEnhanced, 0},
    {"classic match", {0x10, 0x01, 0x02, 0xFC}, 0, kAsRecorded, 0, 0, 0},
    {"0xFF and 0x01 sum to 1", {0x20, 0xFF, 0x01, 0xFE}, 0, kAsRecorded, 0, 0, 0},
    {"identifier 0x00 matches both", {0x00, 0x05, 0x06, 0xF4}, 0, kAsRecorded, kEnhanced, kEnhanced, 0},
    {"bad checksum", {0x10, 0x01, 0x02, 0x00}, 0, kAsRecorded, -1, kRxError, 0},
    {"receive error", {0x10, 0x01, 0x02, 0xEC}, kRxError, kAsRecorded, -1, kRxError | kEnhanced, -1},
    {"DataSize 1", {0x33}, 0, kAsRecorded, 0, 0, 0},
    {"checksum not last", {0x10, 0x01, 0x02, 0xEC}, 0, 1, -1, -1, 0},
};

// The last frame of each run: when it is read, everything before it was handled.
const sim_bytes_t kMarker{0x3C, 0x01, 0xC2};

sDataRecord record_of(const sim_bytes_t& frame, uint32_t rxStatus, uint16_t extraDataIndex)
{
    sDataRecord record = lin_record(rxStatus, 5, view_of(frame));
    if (extraDataIndex != kAsRecorded)
        record.ExtraDataIndex = extraDataIndex;
    return record;
}

struct sChannelKind {
    const char* name;
    uint32_t flags;
    int64_t sRx::*expected;
};
const sChannelKind kKinds[] = {
    {"plain", 0, &sRx::plain},
    {"sniff", ZR_SNIFF_MODE, &sRx::sniff},
    {"CHECKSUM_DISABLED", CHECKSUM_DISABLED, &sRx::unchecked},
};

class LinReceive : public LinTest {
protected:
    // A cInboundData frame of the LIN board's resource, on the board's serial link.
    void send_record(cQuarnAddress at, const sDataRecord& record)
    {
        const eSimLink link = home_link(at);
        sim->send_frame(link, inbound_frame(link, at, record));
    }
    void SetUp() override
    {
        LinTest::SetUp();
        log_to_text();
        open();
        write_root_file(root.path, "/sys/kernel/debug/tamo2_rt/Timestamp", std::to_string(kHostClock + 500) + "\n");
    }
};

TEST_F(LinReceive, EachKindOfChannelDeliversTheFramesItsCheckPasses)
{
    for (const sChannelKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const uint32_t channel = connect_lin(0x0100, kind.flags);
        const cQuarnAddress at = address_of(channel);
        std::vector<const sRx*> expected;
        for (const sRx& row : kRows) {
            send_record(at, record_of(row.frame, row.rxStatus, row.extraDataIndex));
            if (row.*kind.expected >= 0)
                expected.push_back(&row);
        }
        send_record(at, record_of(kMarker, 0, kAsRecorded));

        const std::vector<PASSTHRU_MSG> got = read_all(channel, expected.size() + 1);
        ASSERT_EQ(got.size(), expected.size() + 1);
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i]->what);
            const sim_bytes_t& frame = expected[i]->frame;
            // The checksum byte is never delivered: the message ends before ExtraDataIndex.
            const uint16_t n = expected[i]->extraDataIndex;
            const sim_bytes_t data(frame.begin(), frame.begin() + (n == kAsRecorded ? frame.size() - 1 : n));
            EXPECT_EQ(data_of(got[i]), data);
            EXPECT_EQ(got[i].ExtraDataIndex, data.size());
            EXPECT_EQ(got[i].RxStatus, static_cast<uint32_t>(expected[i]->*kind.expected));
            EXPECT_EQ(got[i].ProtocolID, static_cast<uint32_t>(ZR_LIN_PS));
            EXPECT_EQ(got[i].Timestamp, kHostClock) << "the host's clock, not the firmware's";
        }
        EXPECT_EQ(data_of(got.back()), sim_bytes_t(kMarker.begin(), kMarker.end() - 1));
        ASSERT_EQ(PassThruDisconnect(channel), STATUS_NOERROR) << last_error();
    }
    EXPECT_TRUE(logged("!! Discarding LIN message. Bad checksum FC != 0, Size = 3"));
    EXPECT_TRUE(logged("!! Discarding LIN message with RX error, Size = 3"));
    EXPECT_TRUE(logged("!! Discarding LIN message. ExtraDataIndex 1 is not DataSize 4 - 1"));
}

// Records the check cannot read as LIN frames are dropped before any sum, and what follows them
// still arrives.
TEST_F(LinReceive, RecordsLongerThanAnyMessageAreDropped)
{
    const uint32_t channel = connect_lin(0x0100);
    const cQuarnAddress at = address_of(channel);
    sim_bytes_t huge(5000, 0x11);
    send_record(at, record_of(huge, 0, kAsRecorded));
    // DataSize beyond the frame: the dispatch drops it.
    const sim_bytes_t four{0x10, 0x01, 0x02, 0xEC};
    sDataRecord cut = record_of(four, 0, kAsRecorded);
    cut.DataSize = 40;
    send_record(at, cut);
    send_record(at, record_of(kMarker, 0, kAsRecorded));
    const std::vector<PASSTHRU_MSG> got = read_all(channel, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(data_of(got[0]), sim_bytes_t({0x3C, 0x01}));
    EXPECT_TRUE(logged("!! Discarding LIN message. DataSize 5000 exceeds 4129"));
}

// Without the host clock a frame keeps the firmware's stamp, and the reader goes on.
TEST_F(LinReceive, AnUnreadableClockLeavesTheFirmwareStampAndTheReaderRunning)
{
    const uint32_t channel = connect_lin(0x0100);
    const cQuarnAddress at = address_of(channel);
    write_root_file(root.path, "/sys/kernel/debug/tamo2_rt/Timestamp", "none\n");
    send_record(at, record_of(kMarker, 0, kAsRecorded));
    const std::vector<PASSTHRU_MSG> first = read_all(channel, 1);
    write_root_file(root.path, "/sys/kernel/debug/tamo2_rt/Timestamp", std::to_string(kHostClock + 500) + "\n");
    send_record(at, record_of(kMarker, 0, kAsRecorded));
    const std::vector<PASSTHRU_MSG> second = read_all(channel, 1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].Timestamp, 5u) << "the firmware's stamp";
    EXPECT_EQ(second[0].Timestamp, kHostClock);
    EXPECT_TRUE(logged("!! LIN frame keeps its firmware timestamp: 'Opening Timestamp file failed.'"));
}

} // namespace
