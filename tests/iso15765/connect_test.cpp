// PassThruConnect of every ISO 15765 ProtocolID, the construction checks, and J1962_PINS on the
// pin-selectable forms: both resources opened and routed, and every failure undone.
#include "iso_fixture.h"

namespace {

struct sConnectCase {
    uint32_t ProtocolID;
    uint32_t rate;
    uint32_t pins; // J1962_PINS of a _PS form; 0 for the fixed-pin forms
};

using Connect = IsoTest;

size_t opens_at(const std::vector<sHostFrame>& opens, const quarn_address& at)
{
    return static_cast<size_t>(std::count_if(opens.begin(), opens.end(), [&](const sHostFrame& frame) {
        return cQuarnAddress(frame.device_address()) == cQuarnAddress(at);
    }));
}

} // namespace

TEST_F(Connect, EveryIsoProtocolIdConnectsWithBothAddressesRouted)
{
    std::vector<sConnectCase> cases = {{ISO15765, 500000, 0}, {ISO15765_PS, 500000, 0x060E},
                                       {SW_ISO15765_PS, 33333, 0x1500}, {FT_ISO15765_PS, 125000, 0x1516}};
    for (uint32_t ch = ISO15765_CH1; ch <= ISO15765_CH7; ++ch)
        cases.push_back({ch, 500000, 0});
    deviceId = open({}, false);
    for (const sConnectCase& c : cases) {
        SCOPED_TRACE(e_protocol_id(c.ProtocolID));
        sim->log().clear();
        connect(c.ProtocolID, 0, c.rate, c.pins);
        const std::vector<sHostFrame> opens = sent(cOpenChannel);
        EXPECT_TRUE(channel->isOpen());
        EXPECT_EQ(channel->getProtocolIDSpecial(), c.ProtocolID);
        // The fixed forms open the ISO resource only; J1962_PINS opens both, the ISO one first.
        ASSERT_EQ(opens.size(), c.pins != 0 ? 2u : 1u);
        EXPECT_EQ(cQuarnAddress(opens[0].device_address()), cQuarnAddress(channel->iso_address()));
        if (c.pins != 0) {
            EXPECT_EQ(opens_at(opens, channel->can_address()), 1u);
            SCONFIG entry{J1962_PINS, 0};
            SCONFIG_LIST list{1, &entry};
            ASSERT_EQ(PassThruIoctl(channelId, GET_CONFIG, &list, nullptr), STATUS_NOERROR);
            EXPECT_EQ(entry.Value, c.pins);
            EXPECT_EQ(set_config(J1962_PINS, c.pins), ERR_CHANNEL_IN_USE);
            EXPECT_EQ(last_error(), "Channel is already assigned to pins");
        }
        EXPECT_FALSE(channel->isSameAddress(channel->can_address()));
        EXPECT_FALSE(channel->isSameProtocolID(channel->can_protocol()));
        // A frame from either resource reaches the channel.
        for (const quarn_address at : {channel->iso_address(), channel->can_address()})
            EXPECT_EQ(routed(at), channel);
        const quarn_address iso = channel->iso_address();
        const quarn_address can = channel->can_address();
        sim->log().clear();
        ASSERT_EQ(PassThruDisconnect(channelId), STATUS_NOERROR) << last_error();
        const std::vector<sHostFrame> closes = sent(cCloseChannel);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(cQuarnAddress(closes[0].device_address()), cQuarnAddress(iso));
        EXPECT_EQ(routed(iso), nullptr);
        EXPECT_EQ(routed(can), nullptr);
    }
}

TEST_F(Connect, ConstructionChecksRateAndFlags)
{
    deviceId = open({}, false);
    uint32_t id = 0;
    EXPECT_EQ(PassThruConnect(deviceId, SW_ISO15765_PS, 0, 500000, &id), ERR_INVALID_BAUDRATE);
    EXPECT_EQ(last_error(), "Invalid baudrate 500000");
    EXPECT_EQ(PassThruConnect(deviceId, ISO15765, ISO15765_ADDR_TYPE, 500000, &id), ERR_INVALID_FLAGS);
    EXPECT_EQ(last_error(), "CAN_ID_BOTH and CAN_29BIT_ID are the only valid ConnectFlags");
    EXPECT_EQ(PassThruConnect(deviceId, FT_ISO15765_PS, 0, 200000, &id), ERR_INVALID_BAUDRATE);
    ASSERT_EQ(PassThruConnect(deviceId, ISO15765, 0x50000900, 500000, &id), STATUS_NOERROR) << last_error();
    ASSERT_EQ(PassThruConnect(deviceId, SW_ISO15765_PS, 0, 83333, &id), STATUS_NOERROR) << last_error();
    EXPECT_FALSE(quarnDLL.find_channel(id).get()->isOpen());
    EXPECT_EQ(routed(kNoAddress), nullptr);
}

TEST_F(Connect, FailedPinsLeaveNothingOpenAndNothingEntered)
{
    deviceId = open({}, false);
    connect(ISO15765_PS);
    cMixedCAN* ps = channel;
    const uint32_t psId = channelId;

    // The ISO open refused: nothing to close.
    sAnswerRule refuseIso;
    refuseIso.command = cOpenChannel;
    refuseIso.times = 1;
    firmware->add_rule(refuseIso);
    sim->log().clear();
    EXPECT_NE(set_config(J1962_PINS, 0x060E), STATUS_NOERROR);
    EXPECT_EQ(sent(cOpenChannel).size(), 1u);
    EXPECT_TRUE(sent(cCloseChannel).empty());
    EXPECT_FALSE(ps->isOpen());

    // The ISO open taken, the CAN open refused: the ISO resource is closed again.
    sAnswerRule refuseCan;
    refuseCan.command = cOpenChannel;
    refuseCan.times = 1;
    firmware->clear_rules();
    sim->log().clear();
    // The first open is answered by the model (a late answer with no delay), the second refused.
    firmware->add_rule(refuseCan);
    firmware->add_rule([&] {
        sAnswerRule late;
        late.command = cOpenChannel;
        late.action = sAnswerRule::eAction::late;
        late.times = 1;
        return late;
    }());
    EXPECT_NE(set_config(J1962_PINS, 0x060E), STATUS_NOERROR);
    const std::vector<sHostFrame> opens = sent(cOpenChannel);
    ASSERT_EQ(opens.size(), 2u);
    const std::vector<sHostFrame> closes = sent(cCloseChannel);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(cQuarnAddress(closes[0].device_address()), cQuarnAddress(opens[0].device_address()));
    EXPECT_FALSE(ps->isOpen());
    SCONFIG entry{J1962_PINS, 1};
    SCONFIG_LIST list{1, &entry};
    ASSERT_EQ(PassThruIoctl(psId, GET_CONFIG, &list, nullptr), STATUS_NOERROR);
    EXPECT_EQ(entry.Value, 0u);

    // The controller is free for a later channel, which the failed one's removal leaves alone.
    firmware->clear_rules();
    connect(ISO15765);
    cMixedCAN* later = channel;
    EXPECT_EQ(cQuarnAddress(later->iso_address()), cQuarnAddress(opens[0].device_address()));
    ASSERT_EQ(PassThruDisconnect(psId), STATUS_NOERROR) << last_error();
    for (const quarn_address at : {later->iso_address(), later->can_address()})
        EXPECT_EQ(routed(at), later);
}

// The LIN board's CAN controller: its resources talk over the serial link, where frames name
// their resource as the host address; the pins are switched at the ISO resource.
TEST_F(Connect, LinBoardTwinsAttachTheirPinsAndConfirmPeriodics)
{
    deviceId = open({}, false);
    connect(ISO15765_PS, 0, 500000, 0x0702);
    EXPECT_EQ(cQuarnAddress(channel->iso_address()), (cQuarnAddress{0x01, 0xC6}));
    EXPECT_EQ(cQuarnAddress(channel->can_address()), (cQuarnAddress{0x01, 0xC5}));
    const std::optional<quarn_pins_t> attached = firmware->attached_pins(channel->iso_address());
    ASSERT_TRUE(attached.has_value());
    EXPECT_EQ(attached->pinMajor, 7u);
    EXPECT_EQ(attached->pinMinor, 2u);

    const PASSTHRU_MSG msg = iso_msg(ISO15765_PS, 0x7E0, {0x3E, 0x80});
    uint32_t MsgID = 0;
    ASSERT_EQ(PassThruStartPeriodicMsg(channelId, &msg, &MsgID, 10), STATUS_NOERROR) << last_error();
    const std::vector<PASSTHRU_MSG> got = received(*channel, 2, 3000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].RxStatus, uint32_t(TX_MSG_TYPE | TX_INDICATION));
    EXPECT_EQ(got[0].ProtocolID, uint32_t(ISO15765_PS));
    EXPECT_EQ(PassThruStopPeriodicMsg(channelId, MsgID), STATUS_NOERROR) << last_error();
}
