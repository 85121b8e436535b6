// J1962_PINS through the channel's configuration operation: the open request and the pin attach
// at the chosen resource, inbound traffic routed by that address, a second setting refused, and
// a failed setting that leaves nothing behind.
#include "channel_fixture.h"

#include "pt_export.h"

namespace {

// Sets J1962_PINS on connected channels, then checks what the simulated firmware was sent, how
// inbound traffic finds the channel, and what state remains. A pin-selectable channel holds no
// resource after its connect; the setting opens it and enters it in the device's address map. Most
// tests call the channel object directly through export_frame, while the disconnect test goes
// through PassThruIoctl. The simulator's log collects frames across calls, so it is cleared where
// earlier ones would spoil a count.
constexpr quarn_address kBoard0Can{0x00, 0x05};
constexpr quarn_address kSingleWire{0x05, 0x45};

// The lambda drops any result of quarn_setvalue, so a failure reaches the tests only as
// export_frame's return code and the last_error() text. The value packs two pins, major in the
// high byte: 0x060E is 6 and 14, 0x1500 is 21 with no minor.
int32_t set_pins(cPassThruChannel& channel, uint32_t value)
{
    return export_frame(entry_line("** J1962_PINS"),
                        [&] { channel.quarn_setvalue(e_ioctl_config(J1962_PINS), value); });
}

sim_bytes_t inbound_record(cQuarnAddress from, uint32_t rxStatus, uint32_t timestamp, const sim_bytes_t& data,
                           uint16_t extraDataIndex)
{
    const sDataRecord record{0, rxStatus, timestamp, static_cast<uint16_t>(data.size()), extraDataIndex, view_of(data)};
    return inbound_frame(eSimLink::main, from, record);
}

struct J1962Pins : ChannelTest {
    cPassThruChannel& connect(uint32_t ProtocolID, uint32_t rate)
    {
        uint32_t id = 0;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
        // return a reference.
        EXPECT_EQ(PassThruConnect(deviceId, ProtocolID, CAN_29BIT_ID, rate, &id), STATUS_NOERROR) << last_error();
        // Drops the frames of the connect, so later sent() counts cover only what the pin setting
        // causes.
        sim->log().clear();
        return *quarnDLL.find_channel(id);
    }
    void SetUp() override
    {
        ChannelTest::SetUp();
        deviceId = open();
    }
    uint32_t deviceId = 0;
};

} // namespace

TEST_F(J1962Pins, CanPsOpensAtTheChosenResourceAndReceivesFromIt)
{
    cPassThruChannel& channel = connect(CAN_PS, 500000);
    ASSERT_EQ(set_pins(channel, 0x060E), STATUS_NOERROR) << last_error();

    const std::vector<sHostFrame> opens = sent(cOpenChannel);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(same_address(opens[0].device_address(), kBoard0Can));
    EXPECT_EQ(decoded(decode_open_channel, opens[0].bytes).ConnectFlags, uint32_t(CAN_29BIT_ID));
    EXPECT_EQ(decoded(decode_open_channel, opens[0].bytes).baud, 500000u);
    EXPECT_TRUE(sent(cSetPin).empty()) << "the high-speed controller's pins need no switching";
    EXPECT_EQ(device->channelsByAddress.find_threadsafe(kBoard0Can), &channel);
    uint32_t value = 0;
    channel.quarn_getvalue(e_ioctl_config(J1962_PINS), value);
    EXPECT_EQ(value, 0x060Eu);

    // Routed by the resource's address; ExtraDataIndex ends what the caller sees.
    send_frame(inbound_record(kBoard0Can, CAN_29BIT_ID, 777, {0, 0, 7, 0xE8, 1, 2, 3, 4, 9, 9, 9, 9}, 8));
    const std::vector<PASSTHRU_MSG> msgs = received(channel, 1);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].ProtocolID, uint32_t(CAN_PS));
    EXPECT_EQ(msgs[0].RxStatus, uint32_t(CAN_29BIT_ID));
    EXPECT_EQ(msgs[0].Timestamp, 777u);
    EXPECT_EQ(msgs[0].DataSize, 8u);
    EXPECT_EQ(msgs[0].ExtraDataIndex, 8u);
    EXPECT_EQ(msgs[0].Data[3], 0xE8);
    EXPECT_EQ(msgs[0].Data[7], 4);

    sim->log().clear();
    EXPECT_EQ(set_pins(channel, 0x060E), ERR_CHANNEL_IN_USE);
    EXPECT_EQ(last_error(), "Channel is already assigned to pins");
    EXPECT_TRUE(sim->log().frames().empty());
}

TEST_F(J1962Pins, SingleWireAttachesItsPinAtItsResource)
{
    cPassThruChannel& channel = connect(SW_CAN_PS, 33333);
    ASSERT_EQ(set_pins(channel, 0x1500), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> opens = sent(cOpenChannel);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(same_address(opens[0].device_address(), kSingleWire));
    const std::vector<sHostFrame> attaches = sent(cSetPin);
    ASSERT_EQ(attaches.size(), 1u);
    EXPECT_TRUE(same_address(attaches[0].device_address(), kSingleWire));
    const std::optional<quarn_pins_t> attached = firmware->attached_pins(kSingleWire);
    ASSERT_TRUE(attached.has_value());
    EXPECT_EQ(attached->pinMajor, 21u);
    EXPECT_EQ(attached->pinMinor, 0u);
    EXPECT_EQ(device->channelsByAddress.find_threadsafe(kSingleWire), &channel);
}

// The library never detaches: closing the channel frees its pins on the firmware for the next one.
// The firmware model answers every request here, the close included.
TEST_F(ChannelTest, ADisconnectedChannelsPinsGoToTheNextChannel)
{
    const uint32_t deviceId = open({}, false);
    SCONFIG pins{J1962_PINS, 0x1500};
    // The list points at pins rather than copying it, so the loop below changes the next setting
    // by writing pins.Value.
    SCONFIG_LIST list{1, &pins};
    uint32_t singleWire = 0;
    ASSERT_EQ(PassThruConnect(deviceId, SW_CAN_PS, 0, 33333, &singleWire), STATUS_NOERROR) << last_error();
    ASSERT_EQ(PassThruIoctl(singleWire, SET_CONFIG, &list, nullptr), STATUS_NOERROR) << last_error();
    ASSERT_TRUE(firmware->attached_pins(kSingleWire).has_value());
    ASSERT_EQ(PassThruDisconnect(singleWire), STATUS_NOERROR) << last_error();
    EXPECT_FALSE(firmware->attached_pins(kSingleWire).has_value());

    // 0x1516 is pins 21 and 22, sharing 21 with the single-wire channel. The second round shows
    // that the fault-tolerant channel's own disconnect frees them too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        uint32_t faultTolerant = 0;
        ASSERT_EQ(PassThruConnect(deviceId, FT_CAN_PS, 0, 83333, &faultTolerant), STATUS_NOERROR) << last_error();
        pins.Value = 0x1516;
        EXPECT_EQ(PassThruIoctl(faultTolerant, SET_CONFIG, &list, nullptr), STATUS_NOERROR) << last_error();
        EXPECT_EQ(PassThruDisconnect(faultTolerant), STATUS_NOERROR) << last_error();
    }
}

TEST_F(J1962Pins, AFailedSettingLeavesTheChannelAsItWas)
{
    struct Case {
        const char* name;
        uint32_t ProtocolID;
        uint32_t rate;
        uint32_t value;
        quarn_address at;
        uint16_t refused; // the request the firmware refuses
        bool closes;      // what was opened is closed again
    } cases[] = {
        {"open refused", CAN_PS, 500000, 0x060E, kBoard0Can, cOpenChannel, false},
        {"pin attach refused", SW_CAN_PS, 33333, 0x1500, kSingleWire, cSetPin, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel of the first case stays connected, so the two cases use different resources.
        // connect() also clears the log, which keeps the close count per case.
        cPassThruChannel& channel = connect(c.ProtocolID, c.rate);
        // The refusal counts for one request, so the retry at the end of the loop succeeds.
        refuse(c.refused, c.at, eFailed, 1);
        EXPECT_EQ(set_pins(channel, c.value), ERR_FAILED);
        EXPECT_EQ(channel.pins.pinMajor, 0u);
        EXPECT_EQ(channel.pins.pinMinor, 0u);
        EXPECT_FALSE(channel.isOpen());
        EXPECT_EQ(device->channelsByAddress.find_threadsafe(c.at), nullptr);
        const std::vector<sHostFrame> closes = sent(cCloseChannel);
        // A refused open leaves nothing to close; a refused attach comes after a successful open,
        // which must be undone.
        ASSERT_EQ(closes.size(), c.closes ? 1u : 0u);
        if (c.closes) {
            EXPECT_TRUE(same_address(closes[0].device_address(), c.at));
        }

        // Nothing was left holding the resource: the next setting gets it.
        ASSERT_EQ(set_pins(channel, c.value), STATUS_NOERROR) << last_error();
        EXPECT_EQ(device->channelsByAddress.find_threadsafe(c.at), &channel);
    }
}

// A mixed channel opens two resources and enters both addresses before it attaches its pins (the
// LIN board's CAN controller switches them).
TEST_F(J1962Pins, AFailedSettingOnAMixedChannelLeavesNothingEntered)
{
    cPassThruChannel& channel = connect(ISO15765_PS, 500000);
    answer(cSetPin, std::nullopt, response_frame({}, eFailed), 1);
    EXPECT_EQ(set_pins(channel, 0x0702), ERR_FAILED);
    const std::vector<sHostFrame> opens = sent(cOpenChannel);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(channel.pins.pinMajor, 0u);
    EXPECT_FALSE(channel.isOpen());
    for (const sHostFrame& open : opens)
        EXPECT_EQ(device->channelsByAddress.find_threadsafe(open.device_address()), nullptr);
    const std::vector<sHostFrame> closes = sent(cCloseChannel);
    ASSERT_EQ(closes.size(), 2u) << "both resources are closed again";
    for (const sHostFrame& close : closes)
        EXPECT_TRUE(same_address(close.device_address(), opens[0].device_address()) ||
                    same_address(close.device_address(), opens[1].device_address()));
    EXPECT_FALSE(same_address(closes[0].device_address(), closes[1].device_address()));

    sim->log().clear();
    ASSERT_EQ(set_pins(channel, 0x0702), STATUS_NOERROR) << last_error();
    EXPECT_TRUE(channel.isOpen());
    for (const sHostFrame& open : opens)
        EXPECT_EQ(device->channelsByAddress.find_threadsafe(open.device_address()), &channel);
    size_t entries = 0;
    {
        held_lock<Lock> guard(device->channelsByAddress);
        for (const auto& entry : device->channelsByAddress)
            entries += entry.second == static_cast<cInboundSink*>(&channel) ? 1 : 0;
    }
    EXPECT_EQ(entries, 2u) << "no stale entries beside the new ones";
}

TEST_F(J1962Pins, OnlyPinSelectableChannelsTakePins)
{
    cPassThruChannel& fixed = connect(CAN, 500000);
    EXPECT_EQ(set_pins(fixed, 0x030B), ERR_FAILED);
    EXPECT_EQ(last_error(), "J1962_PINS only valid for *_PS ProtocolIDs");
    uint32_t value = 0;
    // Reading is refused as well on a fixed-pin channel, and neither call sends a frame.
    EXPECT_EQ(export_frame(entry_line("** get"), [&] { fixed.quarn_getvalue(e_ioctl_config(J1962_PINS), value); }),
              ERR_FAILED);
    EXPECT_TRUE(sim->log().frames().empty());
}
