// The analog channel end to end: opening it, its configuration as the analog board keeps it, the
// samples of the analog link as messages, the table entries and sleep triggers it sends unchecked,
// and messages no record can carry refused.
#include <boost/format.hpp>

#include "../ioctl/ioctl_fixture.h"
#include "fw_frames.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_export.h"
#include "sleep_trigger.h"

namespace {

// Drives an analog channel through the pass-thru calls and checks both ends: what the caller gets
// back, and what the simulated board stored or the simulator logged. The fixture opens a new
// channel before a test body runs, and sampling stays off until the body sets a rate. Tests that
// count messages or logged frames call quiet() first, because leftover samples or its own
// configuration request would upset their counts. Records are injected through the simulator or
// the firmware model and come back as messages whose Timestamp is the record's first word.
const cQuarnAddress kAnalog{0x00, 0x12};
constexpr uint32_t kMarkerStamp = 0xFEEDFACE;

sim_bytes_t samples_of(const PASSTHRU_MSG& msg)
{
    return sim_bytes_t(msg.Data, msg.Data + std::min<size_t>(msg.DataSize, sizeof msg.Data));
}

// An analog message of `size` bytes counting up from `first`; a size beyond Data fills all of it.
PASSTHRU_MSG analog_msg(uint32_t size, uint8_t first = 0)
{
    PASSTHRU_MSG msg{};
    msg.ProtocolID = ANALOG_IN_1;
    msg.DataSize = size;
    for (size_t i = 0; i < std::min<size_t>(size, sizeof msg.Data); ++i)
        msg.Data[i] = static_cast<uint8_t>(first + i);
    return msg;
}

// The index counts 32-bit samples over the whole message, not readings. With two active inputs,
// input i of reading r is at 2 * r + i: input 1 of reading 1 is index 3, bytes 12 to 15. The index
// must stay below DataSize / 4.
int32_t sample_at(const PASSTHRU_MSG& msg, size_t index)
{
    return static_cast<int32_t>(fw_u32(samples_of(msg), index * 4));
}

class Analog : public IoctlTest {
protected:
    void SetUp() override
    {
        IoctlTest::SetUp();
        open();
        // The rate and flags are recognisable non-zero values, so the first test can tell that the
        // flags are passed on while the rate is replaced by 0.
        channel = connect(ANALOG_IN_1, 12345, 0x40);
    }

    // Stops the sampling and reads until everything sent before is gone.
    void quiet()
    {
        // The rate goes to 0 before the marker is sent; the other way round, samples could still
        // follow the marker and reach the test.
        ASSERT_EQ(set_config(channel, {{SAMPLE_RATE, 0}}).code, STATUS_NOERROR) << last_error();
        sim_bytes_t marker;
        fw_append_u32(marker, kMarkerStamp);
        sim->send_frame(eSimLink::analog, marker);
        // The bound ends the loop with a failure if samples keep coming and the marker is never
        // seen.
        for (int reads = 0; reads < 10000; ++reads) {
            const std::vector<PASSTHRU_MSG> got = read(channel, 1, 5000);
            ASSERT_FALSE(got.empty()) << "the marker never came";
            // A marker is a stamp without samples, so DataSize must be 0 too; a sample message
            // that happened to carry the same stamp does not end the wait.
            if (got[0].Timestamp == kMarkerStamp && got[0].DataSize == 0)
                return;
        }
        FAIL() << "the sampling did not stop";
    }

    uint32_t channel = 0;
};

TEST_F(Analog, OpensAtOnceWithRateZero)
{
    const std::vector<sHostFrame> frames = sim->log().frames();
    const auto open = std::find_if(frames.begin(), frames.end(), [](const sHostFrame& f) {
        return f.command() == cOpenChannel && cQuarnAddress(f.device_address()) == kAnalog;
    });
    ASSERT_NE(open, frames.end());
    EXPECT_EQ(open->link, eSimLink::main);
    EXPECT_EQ(decoded(decode_open_channel, open->bytes).ConnectFlags, 0x40u) << "the caller's ConnectFlags";
    EXPECT_EQ(decoded(decode_open_channel, open->bytes).baud, 0u) << "rate 0 whatever the caller gave";
    EXPECT_EQ(firmware->channel(kAnalog).state, eChannelState::open);
    uint32_t second = 0;
    EXPECT_NE(PassThruReconnect(deviceId, ANALOG_IN_1, 0, &second), STATUS_NOERROR);
}

TEST_F(Analog, SamplesArriveAsMessagesAtTheConfiguredRate)
{
    // The ramp climbs by one per reading, so a lost or repeated reading shows as a wrong step; the
    // constant on input 1 exposes swapped inputs.
    firmware->set_waveform(0, {sWaveform::eKind::ramp, 100, 1, 1});
    firmware->set_waveform(1, {sWaveform::eKind::constant, 5000, 0, 1});
    // ACTIVE_CHANNELS is a bit mask: 3 selects inputs 0 and 1. SAMPLE_RATE comes last because a
    // list that starts sampling before its other settings is refused.
    ASSERT_EQ(set_config(channel, {{ACTIVE_CHANNELS, 3}, {READINGS_PER_MSG, 4}, {SAMPLE_RATE, 2000}}),
              (sOutcome{STATUS_NOERROR, kNoError}));
    std::vector<PASSTHRU_MSG> full;
    for (int reads = 0; full.size() < 5 && reads < 10000; ++reads) {
        const std::vector<PASSTHRU_MSG> got = read(channel, 1, 5000);
        ASSERT_FALSE(got.empty());
        // 4 readings of 2 inputs at 4 bytes make 32 bytes. Messages of another size are read but
        // not collected.
        if (got[0].DataSize == 4 * 2 * 4)
            full.push_back(got[0]);
    }
    ASSERT_EQ(full.size(), 5u);
    for (size_t m = 0; m < full.size(); ++m) {
        EXPECT_EQ(full[m].ProtocolID, static_cast<uint32_t>(ANALOG_IN_1));
        EXPECT_EQ(full[m].RxStatus, 0u);
        for (size_t r = 0; r < 4; ++r) {
            EXPECT_EQ(sample_at(full[m], 2 * r + 1), 5000) << "input 1 follows input 0";
            if (r > 0) {
                EXPECT_EQ(sample_at(full[m], 2 * r), sample_at(full[m], 2 * r - 2) + 1);
            }
        }
        if (m > 0) {
            // Index 6 is input 0 in the last of the four readings, so the ramp must go on by one
            // across the message boundary.
            EXPECT_EQ(sample_at(full[m], 0), sample_at(full[m - 1], 6) + 1) << "no reading lost in between";
            EXPECT_GE(full[m].Timestamp, full[m - 1].Timestamp);
        }
    }
}

TEST_F(Analog, RecordsOnDemandAndMalformedOnes)
{
    quiet();
    firmware->send_analog_record(eAnalogRecord::tooShort);
    firmware->send_analog_record(eAnalogRecord::overlong);
    firmware->send_analog_record(eAnalogRecord::empty);
    firmware->send_analog_record(eAnalogRecord::full);
    // A record built by hand: one word of stamp and one sample, which comes back as four bytes,
    // lowest first.
    sim_bytes_t own;
    fw_append_u32(own, 0x12345678);
    fw_append_u32(own, 0xA1B2C3D4);
    sim->send_frame(eSimLink::analog, own);
    const std::vector<PASSTHRU_MSG> got = read(channel, 4, 5000);
    ASSERT_EQ(got.size(), 4u) << "the short record is dropped";
    EXPECT_EQ(got[0].DataSize, 4128u) << "the driver cuts an overlong record to what it carries";
    EXPECT_EQ(got[1].DataSize, 0u);
    EXPECT_EQ(got[2].DataSize, 4128u);
    EXPECT_EQ(got[3].Timestamp, 0x12345678u) << "the record's first word";
    EXPECT_EQ(samples_of(got[3]), sim_bytes_t({0xD4, 0xC3, 0xB2, 0xA1}));

    // A length beyond the largest record, as a driver might report it, is dropped unread.
    const cDLL::device_ref device = quarnDLL.find_device(deviceId);
    // The next calls hand data straight to the device's fifo, since records read from the link are
    // already cut to size.
    ASSERT_NE(device, nullptr);
    // The buffer is one byte over the limit. For the 60000 case it is far shorter than the length
    // claimed, so the length has to be rejected before any data is copied.
    const std::vector<uint8_t> beyond(kAnalogRecordData + 1, 0x5A);
    for (unsigned length : {unsigned(beyond.size()), 60000u})
        device->fifo.frame_accept_analog(beyond.data(), length);
    EXPECT_TRUE(read(channel, 1, 100).empty());
}

// One configuration call: a set or a get of the whole list, with the expected code and error text.
struct sConfigStep {
    bool set;
    std::vector<SCONFIG> entries;
    sOutcome outcome;
};

TEST_F(Analog, ConfigurationIsTheBoardsDeviceParameters)
{
    firmware->set_param(kAnalog, paramInputRangeLow, 1234);
    // The steps share one channel and run in order, and the stored values checked afterwards are
    // their sum. A non-zero SAMPLE_RATE must end its list, yet a rate of 0 may come first, as in
    // the step that also sets READINGS_PER_MSG to 6.
    const sConfigStep steps[] = {
        {true, {{ACTIVE_CHANNELS, 3}}, {STATUS_NOERROR, kNoError}},
        {true, {{AVERAGING_METHOD, 3}}, {ERR_INVALID_IOCTL_VALUE, "32804=3 invalid. Acceptable values: 0, 1, and 2"}},
        {true, {{AVERAGING_METHOD, 2}}, {STATUS_NOERROR, kNoError}},
        {true, {{INPUT_RANGE_LOW, 1}}, {ERR_NOT_SUPPORTED, "Invalid parameter for analogs 32806:INPUT_RANGE_LOW"}},
        {true, {{SAMPLE_RESOLUTION, 1}}, {ERR_NOT_SUPPORTED, "Invalid parameter for analogs 32805:SAMPLE_RESOLUTION"}},
        {true, {{DATA_RATE, 10400}}, {ERR_NOT_SUPPORTED, "Invalid parameter for analogs 1:DATA_RATE"}},
        {true, {{ZR_INPUT_RANGE_SELECT, 2}, {ZR_ADC_INT_WINDOW, 7}}, {STATUS_NOERROR, kNoError}},
        {true, {{SAMPLE_RATE, 100}, {ACTIVE_CHANNELS, 1}}, {ERR_FAILED, "SAMPLE_RATE must be set last"}},
        {true, {{SAMPLES_PER_READING, 8}, {SAMPLE_RATE, 100}}, {STATUS_NOERROR, kNoError}},
        {true, {{SAMPLE_RATE, 0}, {READINGS_PER_MSG, 6}}, {STATUS_NOERROR, kNoError}},
        {false, {{LOOPBACK, 0}}, {ERR_NOT_SUPPORTED, "Invalid parameter 3:LOOPBACK"}},
        {false, {{J1962_PINS, 0}}, {ERR_NOT_SUPPORTED, "Invalid parameter 32769:J1962_PINS"}},
    };
    for (const sConfigStep& step : steps) {
        // A copy, because the steps are const and a get writes its results into the list.
        std::vector<SCONFIG> entries = step.entries;
        SCOPED_TRACE(entries[0].Parameter);
        EXPECT_EQ(step.set ? set_config(channel, entries) : get_config(channel, entries), step.outcome);
    }
    // What the board keeps: the refused list left ACTIVE_CHANNELS alone.
    const std::pair<uint32_t, uint32_t> stored[] = {
        {paramActiveChannels, 3}, {paramAveragingMethod, 2},  {paramInputRangeSelect, 2}, {paramAdcIntWindow, 7},
        {paramSamplesPerReading, 8}, {paramSampleRate, 0}, {paramReadingsPerMsg, 6},
    };
    for (const auto& [param, value] : stored)
        EXPECT_EQ(firmware->param(kAnalog, param), value) << param;
    // The values start at 0 and the expected ones are all non-zero, so an entry left unfilled
    // fails. SAMPLE_RESOLUTION can be read although setting it was refused above.
    std::vector<SCONFIG> read{{ACTIVE_CHANNELS, 0}, {AVERAGING_METHOD, 0}, {SAMPLE_RESOLUTION, 0},
                              {INPUT_RANGE_LOW, 0}, {INPUT_RANGE_HIGH, 0}, {SAMPLES_PER_READING, 0}};
    ASSERT_EQ(get_config(channel, read), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(read[0].Value, 3u);
    EXPECT_EQ(read[1].Value, 2u);
    EXPECT_EQ(read[2].Value, 12u);
    EXPECT_EQ(read[3].Value, 1234u) << "read from the board although it cannot be set";
    EXPECT_EQ(read[4].Value, 30000u);
    EXPECT_EQ(read[5].Value, 8u);
}

// Messages pass the channel's own checks unchecked; what no record can carry is refused with
// nothing sent, and a message that fits still goes.
TEST_F(Analog, MessagesNoRecordCanCarryAreRefused)
{
    quiet();
    const size_t before = sim->log().size();
    for (uint32_t size : {4097u, 4128u}) {
        PASSTHRU_MSG msg = analog_msg(size);
        uint32_t n = 1;
        EXPECT_EQ(PassThruWriteMsgs(channel, &msg, &n, 0), ERR_INVALID_MSG) << size;
    }
    EXPECT_EQ(sim->log().size(), before) << "nothing is sent for a refused message";

    PASSTHRU_MSG fits = analog_msg(4096);
    fits.ProtocolID = 0x1234; // not checked
    uint32_t n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channel, &fits, &n, 0), STATUS_NOERROR) << last_error();
    EXPECT_EQ(ioctl(channel, CLEAR_TX_BUFFER, nullptr, nullptr),
              (sOutcome{ERR_INVALID_IOCTL_ID, "This IoctlID is invalid for ANALOG_IN_1"}));
    EXPECT_EQ(ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
}

enum class eEntry { filter, periodic, repeat };

struct sEntryCase {
    eEntry kind;
    // filter: mask, pattern; periodic: message; repeat: message, pattern, mask
    uint32_t sizes[3];
    const char* refusal; // null: the firmware takes the entry
};

// The channel checks no entry, so its table entries are bound only by what they can carry: the
// sizes stated in one byte (a filter's pattern, a periodic message, a repeat message and pattern)
// up to 255, the whole entry up to one 4124-byte frame. Each bound is taken whole by the
// firmware, one past it is refused with nothing sent.
TEST_F(Analog, TableEntriesAreBoundByWhatTheirFrameCarries)
{
    quiet();
    const sEntryCase cases[] = {
        {eEntry::filter, {255, 255}, nullptr},
        {eEntry::filter, {256, 256}, "Filter pattern DataSize 256 exceeds 255"},
        {eEntry::filter, {4104, 0}, nullptr},
        {eEntry::filter, {4105, 0}, "Filter entry of 4125 bytes exceeds the 4124 bytes of one frame"},
        {eEntry::filter, {3849, 255}, nullptr},
        {eEntry::filter, {3850, 255}, "Filter entry of 4125 bytes exceeds the 4124 bytes of one frame"},
        {eEntry::filter, {0xFFFFFFFF, 0}, "Filter entry of 4294967315 bytes exceeds the 4124 bytes of one frame"},
        {eEntry::periodic, {255}, nullptr},
        {eEntry::periodic, {256}, "Periodic message DataSize 256 exceeds 255"},
        {eEntry::periodic, {0xFFFFFFFF}, "Periodic message DataSize 4294967295 exceeds 255"},
        {eEntry::repeat, {255, 255, 3587}, nullptr},
        {eEntry::repeat, {255, 255, 3588}, "Repeat entry of 4125 bytes exceeds the 4124 bytes of one frame"},
        {eEntry::repeat, {0, 0, 4097}, nullptr},
        {eEntry::repeat, {0, 0, 4098}, "Repeat entry of 4125 bytes exceeds the 4124 bytes of one frame"},
        {eEntry::repeat, {256, 0, 0}, "Repeat message DataSize 256 exceeds 255"},
        {eEntry::repeat, {0, 256, 0}, "Repeat pattern DataSize 256 exceeds 255"},
    };
    for (const sEntryCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << ": " << c.sizes[0] << ", " << c.sizes[1]
                                          << ", " << c.sizes[2]);
        sim->log().clear();
        const PASSTHRU_MSG first = analog_msg(c.sizes[0], 0x10);
        const PASSTHRU_MSG second = analog_msg(c.sizes[1], 0x20);
        uint32_t id = 0;
        size_t head = 0;
        sOutcome outcome;
        std::vector<sim_bytes_t> parts{samples_of(first), samples_of(second)};
        if (c.kind == eEntry::filter) {
            head = kFilterEntryHead;
            outcome = outcome_of(PassThruStartMsgFilter(channel, PASS_FILTER, &first, &second, nullptr, &id));
        } else if (c.kind == eEntry::periodic) {
            head = kPeriodicEntryHead;
            parts.pop_back();
            outcome = outcome_of(PassThruStartPeriodicMsg(channel, &first, &id, 65535));
        } else {
            // The repeat IoctlIDs refuse analog channels before the channel sees them; its
            // builder is reached directly.
            head = kRepeatEntryHead;
            REPEAT_MSG_SETUP setup{};
            setup.TimeInterval = 60000;
            setup.RepeatMsgData[0] = first;
            setup.RepeatMsgData[1] = second;
            setup.RepeatMsgData[2] = analog_msg(c.sizes[2], 0x30);
            parts.push_back(samples_of(setup.RepeatMsgData[2]));
            cPassThruChannel* target = quarnDLL.find_channel(channel).get();
            outcome = outcome_of(
                export_frame(entry_line("** repeat"), [&] { target->quarn_start_repeat_msg(setup, id); }));
        }
        const std::vector<sHostFrame> entries = sim->log().frames();
        if (c.refusal != nullptr) {
            EXPECT_EQ(outcome, (sOutcome{ERR_INVALID_MSG, c.refusal}));
            EXPECT_TRUE(entries.empty()) << "nothing is sent for a refused entry";
            continue;
        }
        ASSERT_EQ(outcome, (sOutcome{STATUS_NOERROR, kNoError}));
        ASSERT_EQ(entries.size(), 1u);
        sim_bytes_t data;
        for (const sim_bytes_t& part : parts)
            data.insert(data.end(), part.begin(), part.end());
        EXPECT_EQ(entries[0].bytes.size(), head + data.size());
        EXPECT_EQ(sim_bytes_t(entries[0].bytes.begin() + static_cast<long>(head), entries[0].bytes.end()), data);
        // The firmware holds the messages whole, each at its own size.
        const std::vector<sTableEntry> held = firmware->table_entries(kAnalog);
        ASSERT_FALSE(held.empty());
        const sTableEntry& entry = held.back();
        if (c.kind == eEntry::filter) {
            EXPECT_EQ(entry.mask, parts[0]);
            EXPECT_EQ(entry.pattern, parts[1]);
        } else {
            EXPECT_EQ(entry.message, parts[0]);
        }
        if (c.kind == eEntry::repeat) {
            EXPECT_EQ(entry.pattern, parts[1]);
            EXPECT_EQ(entry.mask, parts[2]);
        }
    }
}

struct sTriggerCase {
    uint32_t maskSize;
    uint32_t patternSize;
    uint32_t copied;
};

// The channel takes a sleep trigger of any size; the sleep request carries the mask's size and
// as much of both messages as the mask's size names, up to their 12-byte fields.
TEST_F(Analog, SleepTriggerOfAnySizeCopiesWhatItsFieldsHold)
{
    const sTriggerCase cases[] = {{20, 20, 12}, {3, 20, 3}, {12, 12, 12}, {13, 2, 12}, {0, 5, 0}, {4128, 4128, 12}};
    for (const sTriggerCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maskSize << " " << c.patternSize);
        if (channel == 0) {
            open();
            channel = connect(ANALOG_IN_1, 0);
        }
        sim->log().clear();
        const PASSTHRU_MSG mask = analog_msg(c.maskSize, 0x40);
        const PASSTHRU_MSG pattern = analog_msg(c.patternSize, 0x80);
        ASSERT_EQ(outcome_of(PassThruDetachAndSleep(channel, WAKE_ON_ADDRESS, &mask, &pattern)),
                  (sOutcome{STATUS_NOERROR, kNoError}));
        channel = 0;
        const std::vector<sHostFrame> frames = sim->log().frames();
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].command(), cSleepChannel);
        const sim_bytes_t& frame = frames[0].bytes;
        ASSERT_EQ(frame.size(), kSleepChannelSize);
        const sSleepChannel sleep = decoded(decode_sleep_channel, frame);
        EXPECT_EQ(sleep.maskDataSize, c.maskSize);
        expect_trigger(frame, mask, pattern, c.copied);
        EXPECT_EQ(firmware->channel(kAnalog).state, eChannelState::asleep);
    }
}

} // namespace
