// PassThruConnect and PassThruDisconnect against board reports: which connections the resources
// allow, with their codes and texts, and the one open request each channel sends to its resource.
#include "channel_fixture.h"

#include "pt_export.h"

#include <optional>

namespace {

// Runs connects, disconnects and pin assignments as tables of steps against simulated boards, and
// checks for each step the code, the error text and the open request that reached the firmware. A
// sequence pairs a board configuration with its steps, and the runner starts a new interface and
// device for each. The simulator log is cleared before a step, so the requests found after it
// belong to that step alone. Steps name channels by their position in the list of connected ones,
// which shifts after a disconnect. The remaining tests cover channel IDs and what a refused close
// leaves behind.
struct sStep {
    // The enumerators are scoped to the struct, so they do not clash with the helper function
    // names below.
    enum { connect, disconnect, pins } op;
    uint32_t ProtocolID = 0; // connect
    uint32_t value = 0;      // connect: ConnectFlags; disconnect, pins: index of the connected channel
    uint32_t rate = 500000;  // connect; pins: the J1962_PINS value
    int32_t code = STATUS_NOERROR;
    std::string text;                 // checked when not empty
    std::optional<quarn_address> opens; // the one open request this step sends, if any
};

// Flags and rate come last because few steps change them. Without an expected address the step
// must send no open request at all, even when it succeeds.
sStep connect(uint32_t ProtocolID, int32_t code = STATUS_NOERROR, std::string text = {},
              std::optional<quarn_address> opens = std::nullopt, uint32_t flags = 0, uint32_t rate = 500000)
{
    // The values are matched to the fields by position, so a field added or moved in the struct
    // has to be followed in all three helpers.
    return {sStep::connect, ProtocolID, flags, rate, code, std::move(text), opens};
}

sStep disconnect(uint32_t index) { return {sStep::disconnect, 0, index, 0, STATUS_NOERROR, {}, std::nullopt}; }

// Reuses two fields: the channel index goes into value and the pin setting into rate. The setting
// packs two pins into one number, as in 0x060E for pins 6 and 14.
sStep set_pins(uint32_t index, uint32_t value, int32_t code = STATUS_NOERROR, std::string text = {},
               std::optional<quarn_address> opens = std::nullopt)
{
    return {sStep::pins, 0, index, value, code, std::move(text), opens};
}

sFirmwareConfig slots(std::initializer_list<unsigned> present)
{
    sFirmwareConfig config;
    // Clears the default slots first, so that only the listed ones are present.
    config.canSlots = {};
    for (unsigned slot : present)
        config.canSlots[slot] = true;
    // Switched off so that the CAN slots alone decide what the board offers.
    config.analogBoard = false;
    config.usbLIN = false;
    return config;
}

struct sSequence {
    const char* name;
    sFirmwareConfig config;
    std::vector<sStep> steps;
};

using Connect = ChannelTest;

} // namespace

TEST_F(Connect, SequencesOfConnectAndDisconnectPerBoardReport)
{
    const quarn_address board0Can{0x00, 0x05};
    const sSequence sequences[] = {
        {"fully equipped",
         sFirmwareConfig{},
         {
             connect(CAN, 0, {}, board0Can),
             connect(CAN, ERR_CHANNEL_IN_USE, "There's already a 5:CAN channel open"),
             connect(CAN_CH1, ERR_CHANNEL_IN_USE, "All 36864:CAN_CH1 hardware is busy. Close some channels then retry?"),
             connect(ISO15765, ERR_CHANNEL_IN_USE, "All 6:ISO15765 hardware is busy. Close some channels then retry?"),
             disconnect(0),
             connect(CAN_CH1, 0, {}, board0Can),
             connect(CAN_CH2, 0, {}, quarn_address{0x01, 0x05}),
             connect(CAN_PS),
             connect(SW_CAN_PS, 0, {}, std::nullopt, 0, 33333),
             connect(ISO9141, ERR_NOT_SUPPORTED, "There is no hardware present for 3:ISO9141"),
             connect(0x8011, ERR_INVALID_PROTOCOL_ID, "32785:?J2534-2? is an invalid ProtocolID"),
             connect(CAN_CH3, ERR_INVALID_BAUDRATE, "Invalid baudrate 12345", std::nullopt, 0, 12345),
             connect(CAN_CH3, ERR_INVALID_FLAGS, "CAN_ID_BOTH and CAN_29BIT_ID are the only valid ConnectFlags",
                     std::nullopt, 0x1),
             connect(CAN_CH3, 0, {}, quarn_address{0x02, 0x05}, CAN_ID_BOTH | ZR_SNIFF_MODE, 250000),
             connect(FT_CAN_PS, ERR_INVALID_BAUDRATE, "Invalid baudrate 500000"),
         }},
        {"one CAN controller: a waiting pin-selectable channel counts",
         slots({0}),
         {
             connect(CAN_PS),
             connect(CAN_PS, ERR_CHANNEL_IN_USE, "All 32772:CAN_PS hardware is busy. Close some channels then retry?"),
             connect(CAN, 0, {}, board0Can),
             set_pins(0, 0x060E, ERR_FAILED, "Another channel is already using these pins"),
             disconnect(1),
             set_pins(0, 0x060E, 0, {}, board0Can),
             set_pins(0, 0x060E, ERR_CHANNEL_IN_USE, "Channel is already assigned to pins"),
             connect(CAN, ERR_CHANNEL_IN_USE, "All 5:CAN hardware is busy. Close some channels then retry?"),
         }},
        {"two CAN controllers: pins choose the controller",
         slots({0, 5}),
         {
             connect(CAN_PS),
             connect(CAN_PS),
             connect(CAN_PS, ERR_CHANNEL_IN_USE, "All 32772:CAN_PS hardware is busy. Close some channels then retry?"),
             set_pins(1, 0x1516, 0, {}, quarn_address{0x05, 0x05}),
             set_pins(0, 0x1516, ERR_FAILED, "Another channel is already using these pins"),
             set_pins(0, 0x030B, ERR_NOT_SUPPORTED, "No resource available to satisfy this request"),
             connect(SW_CAN_PS, ERR_CHANNEL_IN_USE,
                     "All 32776:SW_CAN_PS hardware is busy. Close some channels then retry?", std::nullopt, 0, 33333),
             set_pins(0, 0x060E, 0, {}, board0Can),
         }},
        {"a waiting single-wire channel holds the one controller it can use",
         slots({0, 5}),
         {
             connect(SW_CAN_PS, 0, {}, std::nullopt, 0, 33333),
             connect(CAN_PS),
             connect(CAN_PS, ERR_CHANNEL_IN_USE, "All 32772:CAN_PS hardware is busy. Close some channels then retry?"),
             disconnect(0),
             connect(CAN_PS),
         }},
        {"fixed resource list",
         [] {
             sFirmwareConfig config;
             config.configurationWord = 8;
             config.usbLIN = false;
             return config;
         }(),
         {
             connect(CAN_CH2, 0, {}, quarn_address{0x01, 0x05}),
             connect(CAN_CH6, ERR_NOT_SUPPORTED, "There is no hardware present for 36869:CAN_CH6"),
             connect(FT_CAN_PS, ERR_CHANNEL_IN_USE,
                     "All 32783:FT_CAN_PS hardware is busy. Close some channels then retry?", std::nullopt, 0, 33333),
             disconnect(0),
             connect(FT_CAN_PS, 0, {}, std::nullopt, 0, 33333),
             set_pins(0, 0x1516, 0, {}, quarn_address{0x01, 0x25}),
         }},
    };
    for (const sSequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        const uint32_t deviceId = open(sequence.config);
        std::vector<uint32_t> channels;
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            const sStep& step = sequence.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            sim->log().clear();
            int32_t code = STATUS_NOERROR;
            uint32_t id = 0;
            if (step.op == sStep::connect) {
                code = PassThruConnect(deviceId, step.ProtocolID, step.value, step.rate, &id);
                if (code == STATUS_NOERROR)
                    channels.push_back(id);
                else
                    EXPECT_EQ(quarnDLL.find_channel(id), nullptr) << "a failed connect registered its channel";
            } else if (step.op == sStep::disconnect) {
                code = PassThruDisconnect(channels.at(step.value));
                EXPECT_EQ(quarnDLL.find_channel(channels[step.value]), nullptr);
                // The close request goes only to a channel that has a resource.
                channels.erase(channels.begin() + step.value);
            } else {
                cPassThruChannel* channel = quarnDLL.find_channel(channels.at(step.value)).get();
                ASSERT_NE(channel, nullptr);
                code = export_frame(entry_line("** test J1962_PINS"),
                                    [&] { channel->quarn_setvalue(e_ioctl_config(J1962_PINS), step.rate); });
            }
            EXPECT_EQ(code, step.code) << last_error();
            if (!step.text.empty()) {
                EXPECT_EQ(last_error(), step.text);
            }
            // The reply to any request arrives before the call returns, so the log is complete.
            const std::vector<sHostFrame> opens = sent(cOpenChannel);
            if (step.opens) {
                ASSERT_EQ(opens.size(), 1u);
                EXPECT_TRUE(same_address(opens[0].device_address(), *step.opens));
                if (step.op == sStep::connect) {
                    const sOpenChannel open = decoded(decode_open_channel, opens[0].bytes);
                    EXPECT_EQ(open.ConnectFlags, step.value);
                    EXPECT_EQ(open.baud, step.rate);
                }
            } else {
                EXPECT_TRUE(opens.empty()) << opens.size() << " open requests";
            }
        }
        // No channel without a resource is ever found by the reader threads.
        EXPECT_EQ(device->channelsByAddress.find_threadsafe(kNoAddress), nullptr);
        ASSERT_EQ(PassThruClose(deviceId), STATUS_NOERROR) << last_error();
        stop_interface();
    }
}

// The device takes 1 and the first channel 2. The refused connect uses up 3, so the next channel
// gets 4.
TEST_F(Connect, ChannelIDsFollowTheHandleRuleAndAFailedConstructorUsesOneUp)
{
    const uint32_t deviceId = open();
    ASSERT_EQ(deviceId, 1u);
    uint32_t first = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN_PS, 0, 500000, &first), STATUS_NOERROR) << last_error();
    EXPECT_EQ(first, 2u);
    uint32_t refused = 0;
    EXPECT_EQ(PassThruConnect(deviceId, CAN_PS, 0, 1234, &refused), ERR_INVALID_BAUDRATE);
    // The ID is written although the call failed, so a caller has to go by the return code and not
    // by a changed ID.
    EXPECT_EQ(refused, 3u);
    uint32_t next = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN_PS, 0, 500000, &next), STATUS_NOERROR) << last_error();
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(PassThruConnect(deviceId, CAN_PS, 0, 500000, nullptr), ERR_NULL_PARAMETER);
    EXPECT_EQ(last_error(), "Parameter pChannelID cannot be NULL");
    EXPECT_EQ(PassThruConnect(77, CAN, 0, 500000, &next), ERR_INVALID_DEVICE_ID);
}

TEST_F(Connect, DisconnectClosesAtTheChannelsAddressAndARefusedCloseKeepsIt)
{
    const uint32_t deviceId = open();
    uint32_t can = 0;
    uint32_t pinless = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &can), STATUS_NOERROR) << last_error();
    ASSERT_EQ(PassThruConnect(deviceId, CAN_PS, 0, 500000, &pinless), STATUS_NOERROR) << last_error();
    sim->log().clear();

    ASSERT_EQ(PassThruDisconnect(pinless), STATUS_NOERROR) << last_error();
    EXPECT_TRUE(sent(cCloseChannel).empty()) << "a channel without a resource has nothing to close";

    answer(cCloseChannel, quarn_address{0x00, 0x05}, response_frame({}, eFailed, "busy"), 1);
    EXPECT_EQ(PassThruDisconnect(can), ERR_FAILED);
    EXPECT_EQ(last_error(), "Firmware error 7 'busy'");
    // A refusal without text shows none: nothing of the reply before it.
    refuse(cCloseChannel, quarn_address{0x00, 0x05}, eFailed, 1);
    EXPECT_EQ(PassThruDisconnect(can), ERR_FAILED);
    EXPECT_EQ(last_error(), "Firmware error 7 ''");
    EXPECT_NE(quarnDLL.find_channel(can), nullptr);
    EXPECT_NE(device->channelsByAddress.find_threadsafe(cQuarnAddress{0x00, 0x05}), nullptr);

    sim->log().clear();
    ASSERT_EQ(PassThruDisconnect(can), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> closes = sent(cCloseChannel);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_TRUE(same_address(closes[0].device_address(), quarn_address{0x00, 0x05}));
    EXPECT_EQ(device->channelsByAddress.find_threadsafe(cQuarnAddress{0x00, 0x05}), nullptr);
    EXPECT_EQ(PassThruDisconnect(can), ERR_INVALID_CHANNEL_ID);
}
