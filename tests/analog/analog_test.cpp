// The analog channel end to end: opening it, its configuration as the analog board keeps it, the
// samples of the analog link as messages, and messages no frame can carry refused.
#include <boost/format.hpp>

#include "../ioctl/ioctl_fixture.h"
#include "fw_frames.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_error.h"

namespace {

// Drives an analog channel through the pass-thru calls and checks both ends: what the caller gets
// back, and what the simulated board stored or the simulator logged. The fixture opens a new
// channel before a test body runs, and sampling stays off until the body sets a rate. Tests that
// count messages or logged frames call quiet() first, because leftover samples or its own
// configuration request would upset their counts. Records are injected through the simulator or
// the firmware model and come back as messages whose Timestamp is the record's first word.
const cQuarnAddress kAnalog{0x00, 0x12};
constexpr uint32_t kMarkerStamp = 0xFEEDFACE;

// Copies just the DataSize bytes in use, so comparisons ignore whatever the rest of Data holds.
sim_bytes_t samples_of(const PASSTHRU_MSG& msg) { return sim_bytes_t(msg.Data, msg.Data + msg.DataSize); }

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
    EXPECT_EQ(fw_u32(open->bytes, 12), 0x40u) << "the caller's ConnectFlags";
    EXPECT_EQ(fw_u32(open->bytes, 16), 0u) << "rate 0 whatever the caller gave";
    EXPECT_EQ(firmware->channel(kAnalog).state, eChannelState::open);
    // With the fixture's channel still open, a second one on the same protocol must be refused.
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

// Messages pass the channel's own checks unchecked; what no frame can carry is refused with
// nothing sent, and a message that fits still goes.
TEST_F(Analog, MessagesNoFrameCanCarryAreRefused)
{
    quiet();
    // Taken after quiet(), whose own request is logged as well.
    const size_t before = sim->log().size();
    // 4097 is one byte over the largest size accepted below; 4128 is a size that a received
    // message can have.
    for (uint32_t size : {4097u, 4128u}) {
        PASSTHRU_MSG msg{};
        msg.ProtocolID = ANALOG_IN_1;
        msg.DataSize = size;
        uint32_t n = 1;
        EXPECT_EQ(PassThruWriteMsgs(channel, &msg, &n, 0), ERR_INVALID_MSG) << size;
    }
    // At 13 bytes, one over the limit of 12, the same message serves the periodic, filter and
    // repeat cases.
    PASSTHRU_MSG wide{};
    wide.ProtocolID = ANALOG_IN_1;
    wide.DataSize = 13;
    uint32_t id = 0;
    EXPECT_EQ(outcome_of(PassThruStartPeriodicMsg(channel, &wide, &id, 100)),
              (sOutcome{ERR_INVALID_MSG, "Periodic message DataSize 13 exceeds 12"}));
    EXPECT_EQ(outcome_of(PassThruStartMsgFilter(channel, PASS_FILTER, &wide, &wide, nullptr, &id)),
              (sOutcome{ERR_INVALID_MSG, "Filter DataSize 13 exceeds 12"}));
    // The repeat IoctlIDs refuse analog channels before the channel sees them; its builder
    // refuses a setup no entry can carry all the same.
    REPEAT_MSG_SETUP setup{};
    setup.RepeatMsgData[0] = wide;
    try {
        quarnDLL.find_channel(channel)->quarn_start_repeat_msg(setup, id);
        // Does not end the test, so the log is still compared below.
        ADD_FAILURE() << "a 13-byte repeat message was taken";
    } catch (const quarnErrorBase& error) {
        EXPECT_EQ(error.code, ERR_INVALID_MSG);
        EXPECT_STREQ(error.text, "Repeat message DataSize 13 exceeds 12");
    }
    EXPECT_EQ(sim->log().size(), before) << "nothing is sent for a refused message";

    PASSTHRU_MSG fits{};
    fits.ProtocolID = 0x1234; // not checked
    fits.DataSize = 4096;
    uint32_t n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channel, &fits, &n, 0), STATUS_NOERROR) << last_error();
    // The same message at exactly 12 bytes is accepted, which shows that its size alone caused the
    // filter's refusal.
    wide.DataSize = 12;
    EXPECT_EQ(PassThruStartMsgFilter(channel, PASS_FILTER, &wide, &wide, nullptr, &id), STATUS_NOERROR)
        << last_error();
    EXPECT_EQ(ioctl(channel, CLEAR_TX_BUFFER, nullptr, nullptr),
              (sOutcome{ERR_INVALID_IOCTL_ID, "This IoctlID is invalid for ANALOG_IN_1"}));
    EXPECT_EQ(ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
}

} // namespace
