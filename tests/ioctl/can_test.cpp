// The CAN controllers' own IoctlIDs: the single-wire speed and the bus-on command.
#include "ioctl_fixture.h"

#include "fw_frames.h"
#include "pt_codes.h"

namespace {

using Can = IoctlTest;

constexpr uint32_t kBusOnSubcode = 6;

// The cIoctl requests the host sent to an address, by their sub-code.
std::vector<uint32_t> ioctl_subcodes(const std::vector<sHostFrame>& frames, const cQuarnAddress& address)
{
    std::vector<uint32_t> codes;
    for (const sHostFrame& frame : frames)
        if (frame.command() == cIoctl && cQuarnAddress(frame.device_address()) == address)
            codes.push_back(decoded(decode_ioctl, frame.bytes));
    return codes;
}

} // namespace

TEST_F(Can, SingleWireSpeedIsTheDeviceParameterOfTheChannel)
{
    open();
    const uint32_t swCan = connect(SW_CAN_PS, 33333);
    // The pins come before address_of because a pin-select channel has no firmware resource until
    // J1962_PINS is set.
    ASSERT_EQ(set_config(swCan, {{J1962_PINS, 0x1500}}), (sOutcome{STATUS_NOERROR, kNoError}));
    const cQuarnAddress address = address_of(swCan);
    EXPECT_EQ(ioctl(swCan, SW_CAN_HS, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(firmware->param(address, paramSwCanHighSpeed), 1u);
    EXPECT_EQ(ioctl(swCan, SW_CAN_NS, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(firmware->param(address, paramSwCanHighSpeed), 0u);
}

TEST_F(Can, BusOnGoesToTheChannelsController)
{
    open();
    const uint32_t can = connect(CAN);
    const uint32_t other = connect(CAN_CH2);
    // Drops the frames that the two connects sent, leaving only those of the bus-on call.
    sim->log().clear();
    EXPECT_EQ(ioctl(other, ZR_CAN_BUS_ON, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    const std::vector<sHostFrame> frames = sim->log().frames();
    // With both channels connected, a command sent to the wrong controller, or to both, shows up
    // in one of these two checks.
    EXPECT_EQ(ioctl_subcodes(frames, address_of(other)), (std::vector<uint32_t>{kBusOnSubcode}));
    EXPECT_TRUE(ioctl_subcodes(frames, address_of(can)).empty());

    // A firmware answer of eFailed must reach the caller as ERR_FAILED.
    sAnswerRule refusal;
    refusal.command = cIoctl;
    refusal.retval = eFailed;
    refusal.text = "bus fault";
    firmware->add_rule(refusal);
    EXPECT_EQ(ioctl(can, ZR_CAN_BUS_ON, nullptr, nullptr).code, ERR_FAILED);
}
