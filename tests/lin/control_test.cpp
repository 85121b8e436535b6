// The LIN and analog commands of the simulator's control interface, as tests and scripts/demo
// use them: what each makes the firmware send, and the replies to malformed ones.
#include "../fwmodel/fw_test_port.h"

#include <algorithm>
#include <cstring>

#include "fw_control.h"
#include "pt_bytes.h"

namespace {

class LinAnalogControl : public FirmwareTest {};

// One firmware takes the whole table from top to bottom, so a row may run with what earlier rows
// set up. Replies are compared in full, including the offending word that the command echoes back,
// such as zz or sideways.
TEST_F(LinAnalogControl, RepliesToWellFormedAndMalformedLines)
{
    const struct {
        const char* line;
        const char* reply;
    } steps[] = {
        {"lin-respond lin 0x21 1122 classic error", "ok"},
        {"lin-respond lin 0x21 zz", "err bad bytes zz"},
        {"lin-frame lin 1 00 sideways", "err enhanced, classic, wrong or error, not sideways"},
        {"lin-frame lin 1", "err wrong number of arguments"},
        {"lin-responses-clear", "ok"},
        {"lin-break lin 264", "ok"},
        {"lin-answers main", "ok"},
        {"lin-answers both", "err main or lin, not both"},
        {"analog-wave 0 square 0 5000 10", "ok"},
        {"analog-wave 0 triangle 1", "err const, ramp or square, not triangle"},
        {"analog-wave 0 ramp 1", "err wrong number of arguments"},
        {"analog-record huge", "err empty, full, short or overlong, not huge"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(firmware_control(*fw, step.line), step.reply) << step.line;
}

TEST_F(LinAnalogControl, SlaveFramesCarryTheChosenChecksum)
{
    // With no checksum word the frame gets the enhanced sum, which covers the identifier as well
    // as the data; classic covers the data alone.
    firmware_control(*fw, "lin-frame lin 0x21 1122");
    firmware_control(*fw, "lin-frame lin 0x21 1122 classic");
    firmware_control(*fw, "lin-frame lin 0x21 1122 wrong");
    const std::vector<sBusFrame> frames = fw->bus_frames("lin");
    // Stops here on a wrong count, since the checks below index all three frames.
    ASSERT_EQ(frames.size(), 3u);
    // 0x21 + 0x11 + 0x22 = 0x54, inverted 0xAB; 0x11 + 0x22 = 0x33, inverted 0xCC.
    EXPECT_EQ(frames[0].message, sim_bytes_t({0x21, 0x11, 0x22, 0xAB}));
    EXPECT_EQ(frames[1].message, sim_bytes_t({0x21, 0x11, 0x22, 0xCC}));
    // The wrong checksum has no fixed value: index 3, after the identifier and two data bytes,
    // just has to match neither valid sum.
    EXPECT_NE(frames[2].message[3], 0xAB);
    EXPECT_NE(frames[2].message[3], 0xCC);
    EXPECT_TRUE(frames[0].fromPeer);
}

TEST_F(LinAnalogControl, AnalogRecordsOnDemand)
{
    firmware_control(*fw, "analog-wave 0 const 7");
    for (const char* kind : {"empty", "full", "short", "overlong"})
        EXPECT_EQ(firmware_control(*fw, std::string("analog-record ") + kind), "ok");
    const std::vector<sSent> sent = port.take();
    ASSERT_EQ(sent.size(), 4u);
    for (const sSent& item : sent)
        EXPECT_EQ(item.link, eSimLink::analog);
    EXPECT_EQ(sent[0].bytes.size(), kAnalogHeadSize) << "the time stamp alone";
    ASSERT_EQ(sent[1].bytes.size(), 4132u);
    EXPECT_EQ(read_u32(decoded(decode_analog_record, sent[1].bytes).samples.data), 7u) << "input 0's constant";
    EXPECT_EQ(sent[2].kind, sSent::eKind::record);
    // A record as the analog driver hands it over: its length word, then the bytes.
    const auto length_of = [](const sim_bytes_t& record) {
        ADC_INDATA_STRUCT adc{};
        std::memcpy(&adc, record.data(), std::min(record.size(), sizeof adc));
        return adc.length;
    };
    constexpr size_t head = sizeof(ADC_INDATA_STRUCT::length);
    EXPECT_EQ(length_of(sent[2].bytes), sent[2].bytes.size() - head) << "a record of three bytes";
    EXPECT_GT(length_of(sent[3].bytes), sent[3].bytes.size() - head) << "the length claims more than the record";
}

} // namespace
