// GET_CONFIG and SET_CONFIG of ISO 15765 channels: value checks, the device parameter each value
// becomes at the ISO address, what the host keeps, and the pad byte of the echoes.
#include "iso_fixture.h"

namespace {

// Sets one parameter at a time and follows it in three places: the returned code, the command in
// the log of sent frames, and the value read back through GET_CONFIG. A row without a device
// parameter must send nothing, whether it was refused or is handled by the host alone. The
// single-wire test adds the parameters that only such a channel takes, a refusal by the firmware
// and a speed-change indication. Logs are cleared just before the call under test, so the counts
// belong to that call.
struct sConfigCase {
    uint32_t parameter;
    uint32_t value;
    int32_t code;
    uint32_t deviceParam; // 0: nothing sent
};

using Config = IsoTest;

} // namespace

TEST_F(Config, ValuesAreCheckedAndSentAsDeviceParametersAtTheIsoAddress)
{
    connect();
    const sConfigCase cases[] = {
        {ISO15765_BS, 255, STATUS_NOERROR, paramIsoBs},     {ISO15765_BS, 256, ERR_INVALID_IOCTL_VALUE, 0},
        {BS_TX, 0xFFFF, STATUS_NOERROR, paramBsTx},         {BS_TX, 256, ERR_INVALID_IOCTL_VALUE, 0},
        {STMIN_TX, 0xFFFF, STATUS_NOERROR, paramStminTx},    {ISO15765_STMIN, 0xF3, STATUS_NOERROR, paramIsoStmin},
        {N_AS_MAX, 0, ERR_INVALID_IOCTL_VALUE, 0},         {N_BR_MIN, 0, STATUS_NOERROR, paramNBrMin},
        {N_CR_MAX, 65536, ERR_INVALID_IOCTL_VALUE, 0},     {BIT_SAMPLE_POINT, 68, STATUS_NOERROR, paramBitSamplePoint},
        {DATA_RATE, 1000000, STATUS_NOERROR, paramDataRate}, {DATA_RATE, 12345, ERR_INVALID_IOCTL_VALUE, 0},
        {ISO15765_WFT_MAX, 3, STATUS_NOERROR, paramIsoWftMax}, {ZR_PARAM_CAN_WARN_LIMIT, 0, ERR_INVALID_IOCTL_VALUE, 0},
        {SW_CAN_HS_DATA_RATE, 83333, ERR_NOT_SUPPORTED, 0}, {LOOPBACK, 1, STATUS_NOERROR, 0},
        {LOOPBACK, 2, ERR_INVALID_IOCTL_VALUE, 0},
    };
    for (const sConfigCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.parameter) + "=" + std::to_string(c.value));
        sim->log().clear();
        EXPECT_EQ(set_config(c.parameter, c.value), c.code) << last_error();
        const std::vector<sHostFrame> sets = sent(cSetValue);
        ASSERT_EQ(sets.size(), c.deviceParam != 0 ? 1u : 0u);
        if (c.deviceParam == 0)
            continue;
        EXPECT_EQ(cQuarnAddress(sets[0].device_address()), cQuarnAddress(channel->iso_address()));
        EXPECT_EQ(decoded(decode_set_value, sets[0].bytes).param, c.deviceParam);
        EXPECT_EQ(decoded(decode_set_value, sets[0].bytes).value, c.value);
        SCONFIG entry{c.parameter, 0};
        SCONFIG_LIST list{1, &entry};
        ASSERT_EQ(PassThruIoctl(channelId, GET_CONFIG, &list, nullptr), STATUS_NOERROR) << last_error();
        EXPECT_EQ(entry.Value, c.value);
    }
    EXPECT_EQ(set_config(SW_CAN_HS_DATA_RATE, 83333), ERR_NOT_SUPPORTED);
    EXPECT_EQ(last_error(), "Invalid parameter 32784:SW_CAN_HS_DATA_RATE");
    EXPECT_EQ(set_config(DATA_RATE, 12345), ERR_INVALID_IOCTL_VALUE);
    EXPECT_EQ(last_error(), "Invalid baudrate 12345");
}

TEST_F(Config, SingleWireParametersAndThePadByteOfTheEcho)
{
    connect(SW_ISO15765_PS, 0, 33333, 0x1500);
    // The same parameter and rate are refused as unsupported on a plain ISO15765 channel.
    EXPECT_EQ(set_config(SW_CAN_HS_DATA_RATE, 83333), STATUS_NOERROR) << last_error();
    EXPECT_EQ(set_config(SW_CAN_HS_DATA_RATE, 500000), ERR_INVALID_IOCTL_VALUE);
    EXPECT_EQ(set_config(SW_CAN_RES_SWITCH, 2), STATUS_NOERROR) << last_error();
    // The switch has no parameter of its own name in the firmware; it arrives as the pull-up
    // setting at the ISO address.
    EXPECT_EQ(firmware->param(channel->iso_address(), paramPullup), std::optional<uint32_t>(2));
    // A refused device parameter is the firmware's error, and nothing goes to the CAN address.
    sAnswerRule refuse;
    refuse.command = cSetValue;
    // One refusal only, so later settings are answered normally.
    refuse.times = 1;
    firmware->add_rule(refuse);
    sim->log().clear();
    EXPECT_NE(set_config(ISO15765_STMIN, 10), STATUS_NOERROR);
    // A single command shows that the sequence ended at the refused ISO address.
    ASSERT_EQ(sent(cSetValue).size(), 1u);
    EXPECT_EQ(channel->padValue, 0);
    ASSERT_EQ(set_config(ISO15765_PAD_VALUE, 0xA5), STATUS_NOERROR) << last_error();
    // The pad value is kept in the channel object.
    EXPECT_EQ(channel->padValue, 0xA5);
    // Speed changes become empty messages of the ISO ProtocolID.
    firmware->send_indication(channel->iso_address(), iSingleWireChangeHS);
    const std::vector<PASSTHRU_MSG> got = received(*channel, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ProtocolID, uint32_t(SW_ISO15765_PS));
    EXPECT_EQ(got[0].RxStatus, uint32_t(SW_CAN_HS_RX));
    EXPECT_EQ(got[0].DataSize, 0u);
}

// A mixed channel is a CAN channel too; its bus-on still goes to the ISO resource, once.
TEST_F(Config, BusOnGoesToTheIsoAddressOnly)
{
    connect();
    sim->log().clear();
    ASSERT_EQ(PassThruIoctl(channelId, ZR_CAN_BUS_ON, nullptr, nullptr), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> ioctls = sent(cIoctl);
    ASSERT_EQ(ioctls.size(), 1u);
    EXPECT_EQ(cQuarnAddress(ioctls[0].device_address()), cQuarnAddress(channel->iso_address()));
    EXPECT_EQ(decoded(decode_ioctl, ioctls[0].bytes), 6u);
}
