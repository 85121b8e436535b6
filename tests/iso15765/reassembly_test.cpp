// Received segmented messages as the firmware hands them over, frame by frame under the filter's
// FilterID: the START_OF_MESSAGE notice and then the exact message, for each addressing form,
// width and length; interrupted receives; hostile records that must leave no trace.
#include "iso_fixture.h"

namespace {

constexpr uint32_t kPeer = 0x7E8;
constexpr uint32_t kOwn = 0x7E0;
constexpr uint32_t kPeer29 = 0x18DAF110;
constexpr uint32_t kOwn29 = 0x18DA10F1;
// Extended address byte, which stands before the frame's type and length byte.
constexpr uint8_t kAddress = 0x33;
constexpr uint8_t kPad = 0xCC;

// ISO 15765-2 segmentation as a sender does it: the frames' data bytes (without identifier).
std::vector<sim_bytes_t> segment(const sim_bytes_t& payload, bool extended, bool padLast)
{
    std::vector<sim_bytes_t> frames;
    const sim_bytes_t lead = extended ? sim_bytes_t{kAddress} : sim_bytes_t{};
    // Bytes left in an 8-byte frame after the address. A single frame needs one of them for its
    // length, so it holds up to 7 payload bytes, or 6 when extended.
    const size_t room = extended ? 7 : 8;
    // Padding only lengthens a frame to 8 bytes. The first frame is pushed without it, being full
    // already: address, two length bytes and room - 2 payload bytes always make 8.
    auto finish = [&](sim_bytes_t frame, bool pad) {
        if (pad)
            frame.resize(8, kPad);
        frames.push_back(frame);
    };
    // An empty payload also takes this path and gives a single frame with length 0.
    if (payload.size() <= room - 1) {
        sim_bytes_t sf = lead;
        sf.push_back(static_cast<uint8_t>(payload.size()));
        sf.insert(sf.end(), payload.begin(), payload.end());
        finish(sf, padLast);
        return frames;
    }
    sim_bytes_t ff = lead;
    // The shift binds tighter than the OR, so the length's upper four bits join the type nibble:
    // 62 gives 0x10 0x3E, 4095 gives 0x1F 0xFF. A payload above 4095 would spill into the type, so
    // callers must stay within it.
    ff.push_back(static_cast<uint8_t>(0x10 | payload.size() >> 8));
    ff.push_back(static_cast<uint8_t>(payload.size()));
    size_t at = room - 2;
    ff.insert(ff.end(), payload.begin(), payload.begin() + static_cast<long>(at));
    frames.push_back(ff);
    // Sequence numbers start at 1 and wrap from 15 to 0. A normal payload of 20 bytes is cut into
    // 6 + 7 + 7, one first frame and two consecutive ones.
    for (uint8_t sn = 1; at < payload.size(); sn = (sn + 1) & 0x0F) {
        const size_t n = std::min(room - 1, payload.size() - at);
        sim_bytes_t cf = lead;
        cf.push_back(static_cast<uint8_t>(0x20 | sn));
        cf.insert(cf.end(), payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + n));
        at += n;
        // Relies on the offset having been advanced already: it equals the size only for the last
        // frame. Earlier ones are full, so padding leaves them as they are.
        finish(cf, at == payload.size() ? padLast : true);
    }
    return frames;
}

// One message to segment and the form it takes. Without padded the last frame is short only if the
// payload does not fill it: "SF 7 short" still has 8 bytes, which is why the test judges padding
// by the frame's size and not by this flag.
struct sVector {
    const char* name;
    bool extended;
    bool id29;
    size_t length;
    bool padded;
};

// Connects with CAN_ID_BOTH so that filters of 11-bit and 29-bit identifiers can live on one
// channel.
struct Reassembly : IsoTest {
    void SetUp() override
    {
        IsoTest::SetUp();
        connect(ISO15765, CAN_ID_BOTH);
    }

    // Feeds the frames with stamps 1000, 1001, ...
    void feed(uint32_t FilterID, uint32_t id, const std::vector<sim_bytes_t>& frames, uint32_t first = 1000)
    {
        // The stamps rise by one per frame, which lets a test tell whether a message carries the
        // time of its first or its last frame.
        for (size_t i = 0; i < frames.size(); ++i)
            firmware_frame(FilterID, id, frames[i], first + static_cast<uint32_t>(i));
    }
};

} // namespace

// Runs all vectors through one channel and four long-lived filters, so state left over from one
// message would spoil the next.
TEST_F(Reassembly, VectorsGiveTheNoticeThenTheExactMessage)
{
    const sVector vectors[] = {
        {"SF 0", false, false, 0, true},        {"SF 1", false, false, 1, true},
        {"SF 6", false, false, 6, true},        {"SF 7", false, false, 7, true},
        {"SF 7 short", false, false, 7, false}, {"SF 3 short", false, false, 3, false},
        {"ext SF 0", true, false, 0, true},     {"ext SF 6", true, false, 6, true},
        {"29 SF 5", false, true, 5, true},      {"FF 8", false, false, 8, true},
        {"FF 8 short", false, false, 8, false}, {"FF 62", false, false, 62, true},
        {"FF 61 short", false, false, 61, false}, {"ext FF 7", true, false, 7, true},
        {"ext FF 62", true, false, 62, false},  {"29 FF 62", false, true, 62, true},
        {"ext 29 FF 62", true, true, 62, true}, {"FF 4095", false, false, 4095, true},
        {"ext FF 4095", true, false, 4095, false}, {"29 FF 4095", false, true, 4095, false},
    };
    uint32_t normal11 = 0, ext11 = 0, normal29 = 0, ext29 = 0;
    ASSERT_EQ(fc_filter(kPeer, kOwn, normal11), STATUS_NOERROR) << last_error();
    // The extended filters use identifiers one higher than the normal ones, so each identifier
    // belongs to a single addressing form; the loop adds the same 1.
    ASSERT_EQ(fc_filter(kPeer + 1, kOwn + 1, ext11, 0, kAddress), STATUS_NOERROR) << last_error();
    ASSERT_EQ(fc_filter(kPeer29, kOwn29, normal29, CAN_29BIT_ID), STATUS_NOERROR) << last_error();
    ASSERT_EQ(fc_filter(kPeer29 + 1, kOwn29 + 1, ext29, CAN_29BIT_ID, kAddress), STATUS_NOERROR) << last_error();

    for (const sVector& v : vectors) {
        SCOPED_TRACE(v.name);
        const uint32_t id = (v.id29 ? kPeer29 : kPeer) + (v.extended ? 1 : 0);
        const uint32_t FilterID = v.id29 ? (v.extended ? ext29 : normal29) : (v.extended ? ext11 : normal11);
        const sim_bytes_t payload = counting(v.length, static_cast<uint8_t>(v.length));
        const std::vector<sim_bytes_t> frames = segment(payload, v.extended, v.padded);
        feed(FilterID, id, frames);
        // Only a message of several frames is announced by a notice; a single frame yields just
        // the message.
        const bool segmented = frames.size() > 1;
        const std::vector<PASSTHRU_MSG> got = received(*channel, segmented ? 2 : 1, 5000);
        ASSERT_EQ(got.size(), segmented ? 2u : 1u);
        const uint32_t head = v.extended ? 5 : 4;
        const uint32_t bits = (v.extended ? ISO15765_ADDR_TYPE : 0) | (v.id29 ? CAN_29BIT_ID : 0);
        if (segmented) {
            const PASSTHRU_MSG& notice = got[0];
            EXPECT_EQ(notice.RxStatus, START_OF_MESSAGE | bits);
            // The notice holds the identifier and, if extended, the address byte, but no payload
            // yet.
            EXPECT_EQ(notice.DataSize, head);
            EXPECT_EQ(notice.ExtraDataIndex, 0u);
            EXPECT_EQ(notice.Timestamp, 1000u);
            EXPECT_EQ(id_of(notice.Data), id);
        }
        const PASSTHRU_MSG& msg = got.back();
        EXPECT_EQ(msg.ProtocolID, uint32_t(ISO15765));
        // A last frame of fewer than 8 data bytes counts as a padding error.
        EXPECT_EQ(msg.RxStatus, bits | (frames.back().size() == 8 ? 0 : ISO15765_PADDING_ERROR));
        // The address byte counts towards the size: an extended message of 4095 bytes has 5 + 4095
        // = 4100.
        EXPECT_EQ(msg.DataSize, head + v.length);
        EXPECT_EQ(msg.ExtraDataIndex, msg.DataSize);
        // The notice has the first frame's stamp, the message the last one's: "FF 62" takes 9
        // frames, so 1000 and 1008.
        EXPECT_EQ(msg.Timestamp, 1000u + frames.size() - 1);
        EXPECT_EQ(id_of(msg.Data), id);
        if (v.extended) {
            EXPECT_EQ(msg.Data[4], kAddress);
        }
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), msg.Data + head));
    }
}

TEST_F(Reassembly, InterruptionsAbandonOrRestartTheReceive)
{
    uint32_t a = 0, b = 0;
    ASSERT_EQ(fc_filter(kPeer, kOwn, a), STATUS_NOERROR) << last_error();
    ASSERT_EQ(fc_filter(kPeer + 2, kOwn + 2, b), STATUS_NOERROR) << last_error();
    const sim_bytes_t payload = counting(20);
    const std::vector<sim_bytes_t> frames = segment(payload, false, true); // FF, CF1, CF2

    // A wrong sequence number leaves only the notice; the rest of that message is ignored.
    feed(a, kPeer, {frames[0], frames[1], frames[1], frames[2]});
    std::vector<PASSTHRU_MSG> got = received(*channel, 2, 300);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].RxStatus, uint32_t(START_OF_MESSAGE));

    // A first frame during a receive: two notices, one message.
    feed(a, kPeer, {frames[0], frames[1], frames[0], frames[1], frames[2]});
    got = received(*channel, 4, 300);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].RxStatus, uint32_t(START_OF_MESSAGE));
    EXPECT_EQ(got[1].RxStatus, uint32_t(START_OF_MESSAGE));
    EXPECT_EQ(got[2].DataSize, 24u);

    // A single frame during a receive is a message of its own and ends the receive.
    feed(a, kPeer, {frames[0], frames[1], {0x02, 0xAA, 0xBB, 0, 0, 0, 0, 0}, frames[2]});
    got = received(*channel, 3, 300);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].DataSize, 6u);
    EXPECT_EQ(got[1].Data[5], 0xBB);

    // A receive timeout of the filter's own handle abandons; one of another handle does not.
    const uint32_t handle = filter_handle(a);
    feed(a, kPeer, {frames[0], frames[1]});
    firmware->send_from(channel->iso_address(), cIndication, 0, 0,
                        indication_frame({}, {iMsgRxCFTimeout, 5}, fw_u32_bytes(handle)));
    feed(a, kPeer, {frames[2]});
    feed(a, kPeer, {frames[0], frames[1]});
    firmware->send_from(channel->iso_address(), cIndication, 0, 0,
                        indication_frame({}, {iMsgRxCFInvalid, 5}, fw_u32_bytes(handle + 1000)));
    feed(a, kPeer, {frames[2]});
    got = received(*channel, 4, 500);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].RxStatus, uint32_t(START_OF_MESSAGE));
    EXPECT_EQ(got[1].RxStatus, uint32_t(START_OF_MESSAGE));
    EXPECT_EQ(got[2].DataSize, 24u);

    // Two filters reassemble independently, frames interleaved.
    const sim_bytes_t other = counting(30, 9);
    const std::vector<sim_bytes_t> otherFrames = segment(other, false, true);
    for (size_t i = 0; i < otherFrames.size(); ++i) {
        if (i < frames.size())
            firmware_frame(a, kPeer, frames[i], 10);
        firmware_frame(b, kPeer + 2, otherFrames[i], 20);
    }
    got = received(*channel, 4, 2000);
    ASSERT_EQ(got.size(), 4u);
    std::vector<PASSTHRU_MSG> complete;
    for (const PASSTHRU_MSG& msg : got)
        if (msg.RxStatus == 0)
            complete.push_back(msg);
    ASSERT_EQ(complete.size(), 2u);
    EXPECT_EQ(complete[0].DataSize, 24u);
    EXPECT_EQ(complete[1].DataSize, 34u);
    EXPECT_TRUE(std::equal(other.begin(), other.end(), complete[1].Data + 4));
}

TEST_F(Reassembly, HostileRecordsLeaveNoTraceAndTheNextMessageArrives)
{
    uint32_t a = 0;
    ASSERT_EQ(fc_filter(kPeer, kOwn, a), STATUS_NOERROR) << last_error();
    const cQuarnAddress from = channel->iso_address();
    auto record = [&](uint16_t dataSize, uint16_t L, const sim_bytes_t& data) {
        send_frame(inbound_frame(eSimLink::main, from, {a, 0, 7, dataSize, L, view_of(data)}));
    };
    const sim_bytes_t ff = can_message(kPeer, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
    record(12, 13, ff);             // L above DataSize
    record(12, 65535, ff);          // L of 65535
    record(64, 64, sim_bytes_t(64, 0x10)); // a frame longer than a CAN frame
    firmware_frame(a, kPeer, {0x07, 1, 2}, 1);                  // SF_DL beyond the frame
    firmware_frame(a, kPeer, {0x10, 0x00, 1, 2, 3, 4, 5, 6}, 1); // FF_DL 0
    firmware_frame(a, kPeer, {0x1F}, 1);                         // a first frame without its length byte
    firmware_frame(a, kPeer, {0x21, 1, 2, 3, 4, 5, 6, 7}, 1);     // a CF while idle
    // Indications shorter than what their handler reads.
    firmware->send_from(from, cIndication, 0, 0, indication_frame({}, {iMsgTxDoneSegment, 1}, sim_bytes_t(10, 0xFF)));
    firmware->send_from(from, cIndication, 0, 0, indication_frame({}, {iMsgRxCFTimeout, 1}, {1}));
    firmware->send_from(from, cIndication, 0, 0, indication_frame({}, {281, 1}, {1}));
    EXPECT_TRUE(received(*channel, 1, 300).empty());

    firmware_frame(a, kPeer, {0x03, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0}, 2);
    const std::vector<PASSTHRU_MSG> got = received(*channel, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].DataSize, 7u);
    EXPECT_EQ(got[0].Data[6], 0xA3);
}
