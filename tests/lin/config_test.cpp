// Connecting LIN channels and configuring them, on both kinds of LIN board: the codes and texts
// callers see, and what reaches the LIN board (requests SLP-framed on its tty, outbound records
// on the main link with the LIN resource's address).
#include "lin_fixture.h"

#include "fw_frames.h"
#include "sleep_trigger.h"

namespace {

// Each test runs once per board kind, and the parameter decides both the simulated firmware's
// configuration and the tty on which requests are expected.
class LinConfig : public LinTest, public ::testing::WithParamInterface<sLinBoardKind> {
protected:
    void SetUp() override
    {
        LinTest::SetUp();
        // Comes before open, so logging is already set up when the device is opened; the filter
        // test later searches the log through logged().
        log_to_text();
        open(lin_board_config(GetParam()));
    }

    // The tty that should carry this board's requests. The parameter test compares it with the
    // link of each logged request, so a frame sent on the other kind of board's tty fails there.
    eSimLink board_link() const { return GetParam().usbLINe ? eSimLink::usbLINe : eSimLink::usbLIN; }
};

// One connect attempt and the exact code and error text it must give.
struct sConnectCase {
    uint32_t rate;
    uint32_t flags;
    sOutcome outcome;
};

TEST_P(LinConfig, ConnectChecksRateAndFlagsAndSendsNothing)
{
    // The two valid flags are tried singly and together. Each refused row has only one thing
    // wrong, 2400 with no flags or CAN_29BIT_ID at a good rate, so its text shows which check
    // refused it.
    const sConnectCase cases[] = {
        {4800, 0, {STATUS_NOERROR, kNoError}},
        {9600, 0, {STATUS_NOERROR, kNoError}},
        {10400, 0, {STATUS_NOERROR, kNoError}},
        {19200, 0, {STATUS_NOERROR, kNoError}},
        {20000, 0, {STATUS_NOERROR, kNoError}},
        {2400, 0, {ERR_INVALID_BAUDRATE, "Invalid baudrate 2400"}},
        {19200, CHECKSUM_DISABLED, {STATUS_NOERROR, kNoError}},
        {19200, ZR_SNIFF_MODE, {STATUS_NOERROR, kNoError}},
        {19200, CHECKSUM_DISABLED | ZR_SNIFF_MODE, {STATUS_NOERROR, kNoError}},
        {19200, CAN_29BIT_ID, {ERR_INVALID_FLAGS, "ZR_SNIFF_MODE and CHECKSUM_DISABLED are the only valid ConnectFlags"}},
    };
    // Taken after SetUp has opened the device, so the frames of opening do not count and only
    // growth caused by the connects is seen.
    const size_t before = sim->log().size();
    for (const sConnectCase& c : cases) {
        SCOPED_TRACE(c.rate);
        uint32_t channel = 0;
        EXPECT_EQ(outcome_of(PassThruConnect(deviceId, ZR_LIN_PS, c.flags, c.rate, &channel)), c.outcome);
        // Only a successful connect yields a channel to disconnect; releasing it lets every row
        // start without a leftover LIN channel.
        if (c.outcome.code == STATUS_NOERROR) {
            EXPECT_EQ(PassThruDisconnect(channel), STATUS_NOERROR) << last_error();
        }
    }
    EXPECT_EQ(sim->log().size(), before) << "a LIN channel without pins sends nothing";
    // The same protocol that connects above is refused for a reconnect, as an invalid protocol and
    // not as a bad rate or flag.
    uint32_t channel = 0;
    EXPECT_EQ(outcome_of(PassThruReconnect(deviceId, ZR_LIN_PS, 0, &channel)),
              (sOutcome{ERR_INVALID_PROTOCOL_ID, "Unsupported ProtocolID 268435456:ZR_LIN_PS"}));
}

// GET_PROTOCOL_INFO reports a rate as supported exactly when a LIN channel connects at it.
TEST_P(LinConfig, DesiredDataRateIsSupportedExactlyWhenItConnects)
{
    uint32_t ProtocolID = ZR_LIN_PS;
    for (uint32_t rate : {2400u, 4800u, 9600u, 10400u, 19200u, 20000u, 500000u}) {
        SCOPED_TRACE(rate);
        // Supported starts at 0xAA, neither 0 nor 1, so an entry the call leaves untouched fails
        // the comparison whichever way the connect goes.
        SPARAM entry{DESIRED_DATA_RATE, rate, 0xAA};
        SPARAM_LIST list{1, &entry};
        // The query succeeds for an unsupported rate too; the verdict is in the entry's Supported
        // field, not in the return code.
        ASSERT_EQ(ioctl(deviceId, GET_PROTOCOL_INFO, &ProtocolID, &list), (sOutcome{STATUS_NOERROR, kNoError}));
        uint32_t channel = 0;
        // The expected verdict comes from a real connect instead of a second table, so the two
        // answers cannot drift apart unnoticed.
        const int32_t connected = PassThruConnect(deviceId, ZR_LIN_PS, 0, rate, &channel);
        EXPECT_EQ(entry.Supported, connected == STATUS_NOERROR ? 1u : 0u);
        if (connected == STATUS_NOERROR) {
            EXPECT_EQ(PassThruDisconnect(channel), STATUS_NOERROR) << last_error();
        }
    }
}

// One GET or SET of a single parameter. For a GET, value is what the entry holds beforehand, which
// shows whether the call overwrote it.
struct sConfigStep {
    bool set;
    uint32_t parameter;
    uint32_t value;
    sOutcome outcome;
    uint32_t read = 0; // the value a GET leaves
};

TEST_P(LinConfig, ParametersMapOntoTheLinResource)
{
    const uint32_t pins = GetParam().pins[1];
    const sFirmwareConfig config = lin_board_config(GetParam());
    const uint32_t channel = connect(ZR_LIN_PS, kRate);
    // The order matters, as all steps share one channel and build on its state. DATA_RATE cannot
    // be read until pins are set, and the refused 0x0500 (1280) must not prevent the valid pins
    // after it. LOOPBACK set to 5 reads back as 1, and the failed GET of the pins still replaces
    // 0xDEAD with 0.
    const sConfigStep steps[] = {
        {false, J1962_PINS, 0xDEAD, {ERR_FAILED, "J1962_PINS unknown value for pins"}, 0},
        {false, DATA_RATE, 0, {ERR_PIN_INVALID, "Need to set J1962_PINS first"}},
        {true, J1962_PINS, 0x0500, {ERR_NOT_SUPPORTED, "J1962_PINS pins not supported 1280"}},
        {true, J1962_PINS, pins, {STATUS_NOERROR, kNoError}},
        {false, J1962_PINS, 0, {STATUS_NOERROR, kNoError}, pins},
        {false, DATA_RATE, 0, {STATUS_NOERROR, kNoError}, kRate},
        {true, DATA_RATE, 9600, {STATUS_NOERROR, kNoError}},
        {false, DATA_RATE, 0, {STATUS_NOERROR, kNoError}, 9600},
        {true, DATA_RATE, 1234, {ERR_INVALID_IOCTL_VALUE, "Invalid baudrate 1234"}},
        {true, LOOPBACK, 5, {STATUS_NOERROR, kNoError}},
        {false, LOOPBACK, 0, {STATUS_NOERROR, kNoError}, 1},
        {true, ZR_PULLUP_VALUE, 1, {ERR_INVALID_IOCTL_VALUE, "65544=1 invalid. Acceptable values: 1000, and 30000"}},
        {true, ZR_PULLUP_VALUE, 30000, {STATUS_NOERROR, kNoError}},
        {false, ZR_PULLUP_VALUE, 0, {STATUS_NOERROR, kNoError}, 30000},
        {false, ZR_PARAM_FIRMWARE_VERSION, 0, {STATUS_NOERROR, kNoError}, config.linFirmwareVersion},
        {false, ZR_PARAM_BOOTLOADER_VERSION, 0, {STATUS_NOERROR, kNoError}, config.linBootloaderVersion},
        {true, ZR_PARAM_FIRMWARE_VERSION, 1,
         {ERR_NOT_SUPPORTED, "Invalid parameter 65549:ZR_PARAM_FIRMWARE_VERSION"}},
        {false, BIT_SAMPLE_POINT, 0, {ERR_NOT_SUPPORTED, "Invalid parameter 23:BIT_SAMPLE_POINT"}},
        {true, SAMPLE_RATE, 0, {ERR_NOT_SUPPORTED, "Invalid parameter 32801:SAMPLE_RATE"}},
    };
    for (const sConfigStep& step : steps) {
        SCOPED_TRACE(step.parameter);
        std::vector<SCONFIG> entry{{step.parameter, step.value}};
        EXPECT_EQ(step.set ? set_config(channel, entry) : get_config(channel, entry), step.outcome);
        // A SET has no value to read back, and what a GET refused for missing pins leaves in the
        // entry is not pinned down.
        if (!step.set && step.outcome.code != ERR_PIN_INVALID) {
            EXPECT_EQ(entry[0].Value, step.read);
        }
    }

    const cQuarnAddress at = address_of(channel);
    EXPECT_EQ(firmware->channel(at).state, eChannelState::open);
    // Still 9600, which also shows that the refused 1234 never reached the resource.
    EXPECT_EQ(firmware->param(at, paramDataRate), 9600u);
    EXPECT_EQ(firmware->param(at, paramPullup), 30000u);
    const std::optional<quarn_pins_t> attached = firmware->attached_pins(at);
    // Stops here if no pins are attached, since reading an empty optional below would be
    // undefined.
    ASSERT_TRUE(attached);
    // The pin parameter holds the major pin in the high byte and the minor in the low one: major 4
    // and minor 0 give 0x0400.
    EXPECT_EQ(attached->pinMajor << 8 | attached->pinMinor, pins);

    // A write's record goes on the main link with the LIN address; every request on the tty.
    const PASSTHRU_MSG msg = lin_msg({0x21, 0x01, 0x02});
    uint32_t n = 1;
    ASSERT_EQ(PassThruWriteMsgs(channel, &msg, &n, 0), STATUS_NOERROR) << last_error();
    size_t requests = 0;
    size_t records = 0;
    for (const sHostFrame& frame : sim->log().frames()) {
        // The log also holds frames of opening the device and of other resources; only this
        // channel's address counts.
        if (cQuarnAddress(frame.device_address()) != at)
            continue;
        if (frame.command() == cOutboundData) {
            EXPECT_EQ(frame.link, eSimLink::main);
            ++records;
        } else {
            EXPECT_EQ(frame.link, board_link()) << frame.command();
            ++requests;
        }
    }
    EXPECT_EQ(records, 1u);
    // A lower bound: the open, the pins and three sets make five, and at least one read must reach
    // the board as well.
    EXPECT_GE(requests, 6u) << "open, pins, three sets and the reads";
}

TEST_P(LinConfig, MessagesPeriodicsRepeatsTriggersAndFilters)
{
    // Both channels are open at once on different pins. With CHECKSUM_DISABLED the limit rises
    // from 9 bytes to 10, room for the checksum byte that the caller then supplies.
    const uint32_t plain = connect_lin(GetParam().pins[0]);
    const uint32_t raw = connect_lin(GetParam().pins[1], CHECKSUM_DISABLED);
    struct sWriteCase {
        uint32_t channel;
        uint32_t size;
        uint32_t protocol;
        sOutcome outcome;
    };
    // Sizes sit on each side of both limits. The last row has a valid size, so only its protocol
    // can be the reason for the refusal.
    const sWriteCase writes[] = {
        {plain, 0, ZR_LIN_PS, {ERR_INVALID_MSG, "DataSize must be between 1 and 9 (was 0)"}},
        {plain, 9, ZR_LIN_PS, {STATUS_NOERROR, kNoError}},
        {plain, 10, ZR_LIN_PS, {ERR_INVALID_MSG, "DataSize must be between 1 and 9 (was 10)"}},
        {raw, 10, ZR_LIN_PS, {STATUS_NOERROR, kNoError}},
        {raw, 11, ZR_LIN_PS, {ERR_INVALID_MSG, "DataSize must be between 1 and 10 (was 11)"}},
        {plain, 3, CAN, {ERR_MSG_PROTOCOL_ID, "ProtocolID must equal 268435456 (was 5)"}},
    };
    for (const sWriteCase& w : writes) {
        SCOPED_TRACE(w.size);
        PASSTHRU_MSG msg = lin_msg(sim_bytes_t(w.size, 0x11));
        // Overrides the protocol lin_msg chose, so that the CAN row differs from a good message in
        // this field alone.
        msg.ProtocolID = w.protocol;
        uint32_t n = 1;
        EXPECT_EQ(outcome_of(PassThruWriteMsgs(w.channel, &msg, &n, 0)), w.outcome);
    }

    PASSTHRU_MSG msg = lin_msg({0x21, 0x01});
    uint32_t id = 0;
    EXPECT_EQ(outcome_of(PassThruStartPeriodicMsg(plain, &msg, &id, 100)),
              (sOutcome{ERR_NOT_SUPPORTED, "PassThruStartPeriodics not supported for LIN."}));
    REPEAT_MSG_SETUP setup{};
    EXPECT_EQ(ioctl(plain, START_REPEAT_MESSAGE, &setup, &id),
              (sOutcome{ERR_NOT_SUPPORTED, "This IoctlID is only implemented for ISO9141 and ISO14230"}));

    // A filter whose pattern has a bit the mask lacks is accepted, with one warning line.
    PASSTHRU_MSG mask = lin_msg({0xFF, 0x01});
    PASSTHRU_MSG pattern = lin_msg({0x21, 0x03});
    uint32_t filter = 0;
    EXPECT_EQ(outcome_of(PassThruStartMsgFilter(plain, BLOCK_FILTER, &mask, &pattern, nullptr, &filter)),
              (sOutcome{STATUS_NOERROR, kNoError}));
    // In byte 1 the mask 0x01 leaves only 0 or 1 of a received byte, which can never equal the
    // pattern's 0x03.
    EXPECT_TRUE(logged("   Filter has no effect, Byte index 1, pattern bit set 0x3 while Mask bit clear 0x1"));
    // Shortens only the pattern, so the two-byte mask no longer matches it in size.
    pattern.DataSize = 1;
    EXPECT_EQ(outcome_of(PassThruStartMsgFilter(plain, PASS_FILTER, &mask, &pattern, nullptr, &filter)),
              (sOutcome{ERR_INVALID_MSG, "pMaskMsg->DataSize (2) and pPatternMsg->DataSize (1) must be equal"}));
    // One message serves as mask and pattern, so their sizes agree and the refusal must come from
    // the 13 bytes themselves. Only the code is checked, not the text.
    const PASSTHRU_MSG wide = lin_msg(sim_bytes_t(13, 0xFF));
    EXPECT_EQ(outcome_of(PassThruStartMsgFilter(plain, PASS_FILTER, &wide, &wide, nullptr, &filter)).code,
              ERR_INVALID_MSG);

    // Any trigger will do; the channel is dropped asleep.
    const cQuarnAddress rawAt = address_of(raw);
    PASSTHRU_MSG triggerMask = lin_msg({0x00, 0x00});
    PASSTHRU_MSG triggerPattern = lin_msg({0xAB, 0xCD, 0xEF});
    // Mask and pattern differ in size, two bytes against three, which a filter refuses above but a
    // trigger accepts.
    triggerPattern.TxFlags = 0x40;
    EXPECT_EQ(outcome_of(PassThruDetachAndSleep(raw, WAKE_ON_ADDRESS, &triggerMask, &triggerPattern)),
              (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(firmware->channel(rawAt).state, eChannelState::asleep);
}

// The channel takes a sleep trigger of any size; the sleep request carries the mask's size and as
// much of both messages as the mask's size names, up to their 12-byte fields.
TEST_P(LinConfig, SleepTriggerOfAnySizeCopiesWhatItsFieldsHold)
{
    struct sCase {
        uint32_t pins;
        uint32_t maskSize;
        uint32_t patternSize;
        size_t copied;
    } cases[] = {{GetParam().pins[0], 20, 20, 12}, {GetParam().pins[1], 3, 20, 3}};
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.maskSize);
        const uint32_t channel = connect_lin(c.pins);
        const cQuarnAddress at = address_of(channel);
        PASSTHRU_MSG mask = lin_msg(sim_bytes_t(c.maskSize, 0x0F));
        PASSTHRU_MSG pattern = lin_msg(sim_bytes_t(c.patternSize, 0x05));
        mask.TxFlags = 0x40;
        sim->log().clear();
        ASSERT_EQ(outcome_of(PassThruDetachAndSleep(channel, WAKE_ON_ADDRESS, &mask, &pattern)),
                  (sOutcome{STATUS_NOERROR, kNoError}));
        const std::vector<sHostFrame> frames = sim->log().frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].link, board_link());
        ASSERT_EQ(frames[0].command(), cSleepChannel);
        const sim_bytes_t& frame = frames[0].bytes;
        ASSERT_EQ(frame.size(), kSleepChannelSize);
        const sSleepChannel sleep = decoded(decode_sleep_channel, frame);
        EXPECT_EQ(sleep.maskTxFlags, 0x40u);
        EXPECT_EQ(sleep.maskDataSize, c.maskSize);
        expect_trigger(frame, mask, pattern, c.copied);
        EXPECT_EQ(firmware->channel(at).state, eChannelState::asleep);
    }
}

// GoogleTest appends this to the test names, so each board's name must be unique and made of
// letters and digits.
std::string board_name(const ::testing::TestParamInfo<sLinBoardKind>& board) { return board.param.name; }

INSTANTIATE_TEST_SUITE_P(Boards, LinConfig, ::testing::ValuesIn(kLinBoards), board_name);

} // namespace
