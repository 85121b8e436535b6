// The sleep cycle: a channel put to sleep with its trigger and dropped, the device reopened, the
// channel reconnected asleep and activated; and the sleep behaviour set while no device is open.
#include "channel_fixture.h"

#include "pt_export.h"
#include "sleep_trigger.h"

namespace {

// Takes channels through sleeping and waking against the simulated firmware, checking the frames
// sent and the library's registries. PassThruDetachAndSleep sends cSleepChannel and drops the
// channel; PassThruReconnect brings one back asleep with cWakeOpenChannel, and PassThruActivate
// sends cWakeChannelRelease, after which it counts as awake. PassThruSetSleepMode stands apart: it
// needs every device closed and finds its resource from the pins. Between a close and the next
// open, tests wait for the simulator to drop the main link.
constexpr quarn_address kBoard0Can{0x00, 0x05};

struct Sleep : ChannelTest {
    // The simulator lets a closed link go on its own thread; the next opener waits for that.
    void released_main_link()
    {
        // Waits at most 200 times 10 ms, about 2 seconds. A failed ASSERT here marks the test as
        // failed but returns only from this helper, so the caller runs on.
        for (int i = 0; i < 200 && sim->connected(eSimLink::main); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(sim->connected(eSimLink::main));
    }
};

} // namespace

TEST_F(Sleep, DetachWithTriggerSendsItsLayoutAndDropsTheChannelWithoutClosingIt)
{
    const uint32_t deviceId = open();
    uint32_t id = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &id), STATUS_NOERROR) << last_error();
    sim->log().clear();
    const PASSTHRU_MSG mask = can_msg(0xA3, counting(2, 0xA4));
    const PASSTHRU_MSG pattern = can_msg(0x13, counting(2, 0x14));
    ASSERT_EQ(PassThruDetachAndSleep(id, WAKE_ON_ADDRESS, &mask, &pattern), STATUS_NOERROR) << last_error();

    const std::vector<sHostFrame> sleeps = sent(cSleepChannel);
    ASSERT_EQ(sleeps.size(), 1u);
    const sim_bytes_t& frame = sleeps[0].bytes;
    ASSERT_EQ(frame.size(), 60u);
    EXPECT_TRUE(same_address(sleeps[0].device_address(), kBoard0Can));
    const sSleepChannel sleep = decoded(decode_sleep_channel, frame);
    EXPECT_EQ(sleep.mode, uint32_t(WAKE_ON_ADDRESS));
    // The three reserved words after the mode.
    EXPECT_EQ(sleep.reserved[0] | sleep.reserved[1] | sleep.reserved[2], 0u);
    EXPECT_EQ(sleep.maskTxFlags, mask.TxFlags);
    EXPECT_EQ(sleep.maskDataSize, 6u);
    EXPECT_EQ(sim_bytes_t(sleep.pattern, sleep.pattern + 6), sim_bytes_t(pattern.Data, pattern.Data + 6));
    EXPECT_EQ(sim_bytes_t(sleep.mask, sleep.mask + 6), sim_bytes_t(mask.Data, mask.Data + 6));
    EXPECT_TRUE(sent(cCloseChannel).empty());
    EXPECT_EQ(quarnDLL.find_channel(id), nullptr);
    EXPECT_EQ(device->channelsByAddress.find_threadsafe(kBoard0Can), nullptr);
}

TEST_F(Sleep, ModesAndTriggersAreCheckedBeforeAnythingIsSent)
{
    const uint32_t deviceId = open();
    uint32_t id = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &id), STATUS_NOERROR) << last_error();
    const PASSTHRU_MSG mask = can_msg(0xA3, counting(2, 0xA4));
    const PASSTHRU_MSG tooLong = can_msg(0x13, counting(3, 0x14));
    struct Case {
        const char* name;
        uint32_t mode;
        const PASSTHRU_MSG* mask;
        const PASSTHRU_MSG* pattern;
        int32_t code;
        const char* text;
    } cases[] = {
        {"unknown mode", 6, nullptr, nullptr, ERR_FAILED, "SleepMode 6 is invalid"},
        {"largest mode", 0xFFFFFFFF, nullptr, nullptr, ERR_FAILED, "SleepMode 4294967295 is invalid"},
        {"trigger without pattern", WAKE_ON_ADDRESS, &mask, nullptr, ERR_NULL_PARAMETER,
         "Parameter pPatternMsg cannot be NULL"},
        {"trigger without mask", CAPTURE_ON_ADDRESS, nullptr, &mask, ERR_NULL_PARAMETER,
         "Parameter pMaskMsg cannot be NULL"},
        {"trigger for a mode without one", WAKE_ON_ANY_ACTIVITY, &mask, nullptr, ERR_FAILED,
         "Parameter pMaskMsg must be NULL"},
        {"11-bit trigger longer than 6", WAKE_ON_ADDRESS, &tooLong, &tooLong, ERR_INVALID_MSG,
         "DataSize must be between 1 and 6 (was 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->log().clear();
        EXPECT_EQ(PassThruDetachAndSleep(id, c.mode, c.mask, c.pattern), c.code);
        if (c.text) {
            EXPECT_EQ(last_error(), c.text);
        }
        EXPECT_TRUE(sim->log().frames().empty());
        EXPECT_NE(quarnDLL.find_channel(id), nullptr);
    }
    ASSERT_EQ(PassThruDetachAndSleep(id, 128, nullptr, nullptr), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> sleeps = sent(cSleepChannel);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(decoded(decode_sleep_channel, sleeps[0].bytes).mode, 128u);
}

// The request itself takes a trigger of any size: the mask's size says how much of both messages
// counts, up to their 12-byte fields.
TEST_F(Sleep, TriggerLongerThanItsFieldsIsCutToThem)
{
    const uint32_t deviceId = open();
    uint32_t id = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &id), STATUS_NOERROR) << last_error();
    cPassThruChannel* channel = quarnDLL.find_channel(id).get();
    sim->log().clear();
    const PASSTHRU_MSG mask = can_msg(0xA3, counting(9, 0xA4));
    const PASSTHRU_MSG pattern = can_msg(0x13, counting(16, 0x14));
    const int32_t code = export_frame(entry_line("** sleep"), [&] {
        channel->cPassThruChannel::quarn_detach_and_sleep(kBoard0Can, WAKE_ON_ADDRESS, &mask, &pattern);
    });
    ASSERT_EQ(code, STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> sleeps = sent(cSleepChannel);
    ASSERT_EQ(sleeps.size(), 1u);
    const sim_bytes_t& frame = sleeps[0].bytes;
    ASSERT_EQ(frame.size(), 60u);
    const sSleepChannel sleep = decoded(decode_sleep_channel, frame);
    EXPECT_EQ(sleep.maskDataSize, 13u);
    expect_trigger(frame, mask, pattern, 12);
}

TEST_F(Sleep, ReconnectStartsAsleepUntilActivated)
{
    uint32_t deviceId = open();
    uint32_t id = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN, CAN_29BIT_ID, 500000, &id), STATUS_NOERROR) << last_error();
    ASSERT_EQ(PassThruDetachAndSleep(id, WAKE_ON_ANY_RX, nullptr, nullptr), STATUS_NOERROR) << last_error();
    ASSERT_EQ(PassThruClose(deviceId), STATUS_NOERROR) << last_error();
    released_main_link();

    ASSERT_EQ(PassThruReopen("", &deviceId), STATUS_NOERROR) << last_error();
    device = quarnDLL.find_device(deviceId).get();
    sim->log().clear();
    ASSERT_EQ(PassThruReconnect(deviceId, CAN, CAN_29BIT_ID, &id), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> wakes = sent(cWakeOpenChannel);
    ASSERT_EQ(wakes.size(), 1u);
    EXPECT_TRUE(same_address(wakes[0].device_address(), kBoard0Can));
    EXPECT_EQ(wakes[0].bytes.size(), 16u);
    EXPECT_EQ(decoded(decode_wake_open_channel, wakes[0].bytes), uint32_t(CAN_29BIT_ID));
    EXPECT_TRUE(sent(cOpenChannel).empty());
    EXPECT_NE(device->channelsByAddress.find_threadsafe(kBoard0Can), nullptr);

    EXPECT_EQ(PassThruDetachAndSleep(id, WAKE_ON_ANY_RX, nullptr, nullptr), ERR_FAILED);
    EXPECT_EQ(last_error(), "Channel is still asleep, setup then call PassThruActivate");
    sim->log().clear();
    ASSERT_EQ(PassThruActivate(id), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> releases = sent(cWakeChannelRelease);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_TRUE(same_address(releases[0].device_address(), kBoard0Can));
    EXPECT_EQ(PassThruActivate(id), ERR_FAILED);
    EXPECT_EQ(last_error(), "Only call PassThruActivate to reconnect a sleeping channel");

    uint32_t other = 0;
    EXPECT_EQ(PassThruReconnect(deviceId, ANALOG_IN_1, 0, &other), ERR_INVALID_PROTOCOL_ID);
    EXPECT_EQ(last_error(), "Unsupported ProtocolID 49152:ANALOG_IN_1");
    // Where Connect answers 0x14, Reconnect answers 7.
    EXPECT_EQ(PassThruReconnect(deviceId, CAN_CH1, 0, &other), ERR_FAILED);
    EXPECT_EQ(PassThruConnect(deviceId, CAN_CH1, 0, 500000, &other), ERR_CHANNEL_IN_USE);
}

TEST_F(Sleep, ActivateRefusedKeepsTheChannelAsleep)
{
    const uint32_t deviceId = open();
    uint32_t id = 0;
    // Reconnect does not depend on an earlier sleep call in the same process: nothing was put to
    // sleep here.
    ASSERT_EQ(PassThruReconnect(deviceId, CAN, 0, &id), STATUS_NOERROR) << last_error();
    // One refusal only, so the second PassThruActivate gets through. The awake flag may change
    // only after the firmware has accepted the release.
    refuse(cWakeChannelRelease, kBoard0Can, eFailed, 1);
    EXPECT_EQ(PassThruActivate(id), ERR_FAILED);
    EXPECT_EQ(quarnDLL.find_channel(id)->awake, 0u);
    EXPECT_EQ(PassThruActivate(id), STATUS_NOERROR) << last_error();
    EXPECT_EQ(quarnDLL.find_channel(id)->awake, 1u);
}

TEST_F(Sleep, SetSleepModeWorksOnlyWithoutOpenDevices)
{
    start();
    // 0x000E has 0 in its high byte, so it names a minor pin 14 without a major one.
    EXPECT_EQ(PassThruSetSleepMode("x", 0, 5, 0x000E, 1), ERR_FAILED);
    EXPECT_EQ(last_error(), "Parameter j1962_pins must specify a pinMajor, or pinMajor and pinMinor");

    // The pins choose the resource: 0x060E leads to board 0, address 5. In the stored pair the
    // mode comes first and the third argument, here 5, second.
    ASSERT_EQ(PassThruSetSleepMode("x", 0, 5, 0x060E, WAKE_ON_ANY_RX), STATUS_NOERROR) << last_error();
    auto mode = firmware->sleep_mode(cQuarnAddress{0x00, 0x05});
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(mode->first, uint32_t(WAKE_ON_ANY_RX));
    EXPECT_EQ(mode->second, 5u);
    EXPECT_TRUE(sent(cOpenDevice).empty()) << "the temporary device is never opened";

    released_main_link();
    ASSERT_EQ(PassThruSetSleepMode(nullptr, 0, 7, 0x1500, 128), STATUS_NOERROR) << last_error();
    mode = firmware->sleep_mode(cQuarnAddress{0x05, 0x45});
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(mode->first, 128u);
    released_main_link();
    // Major pin 3 passes the pin check but matches no resource, so the call fails one stage later.
    EXPECT_EQ(PassThruSetSleepMode(nullptr, 0, 7, 0x0300, 1), ERR_FAILED);
    EXPECT_EQ(last_error(), "Failed to pick a resource. There's a bug with one of the previous checks.");
    // The temporary device must be gone after a failure too.
    EXPECT_FALSE(quarnDLL.any_device());

    released_main_link();
    uint32_t deviceId = 0;
    ASSERT_EQ(PassThruOpen("", &deviceId), STATUS_NOERROR) << last_error();
    sim->log().clear();
    // The same pins were accepted above; the open device is what makes the call fail now.
    EXPECT_EQ(PassThruSetSleepMode("x", 0, 5, 0x060E, 1), ERR_FAILED);
    EXPECT_EQ(last_error(), "Devices are open, call PTClose for all DeviceIDs and retry.");
    EXPECT_TRUE(sent(cSetSleepMode).empty());
}
