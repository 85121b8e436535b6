// Loopback end to end: SET_CONFIG LOOPBACK on, and each written message comes back once the
// firmware has confirmed sending it, stamped with the firmware's time of sending.
#include "ioctl_fixture.h"

#include <cstring>

namespace {

class Loopback : public IoctlTest {
protected:
    void SetUp() override
    {
        IoctlTest::SetUp();
        open();
        channel = connect(CAN, 500000, CAN_ID_BOTH);
        address = address_of(channel);
    }

    void write(std::vector<PASSTHRU_MSG> msgs)
    {
        uint32_t n = static_cast<uint32_t>(msgs.size());
        ASSERT_EQ(PassThruWriteMsgs(channel, msgs.data(), &n, 1000), STATUS_NOERROR) << last_error();
        ASSERT_EQ(n, msgs.size());
    }

    uint32_t channel = 0;
    cQuarnAddress address;
};

PASSTHRU_MSG extended_msg(uint32_t id, uint32_t size)
{
    PASSTHRU_MSG msg = can_msg(id, counting(size, 0x40));
    msg.TxFlags = CAN_29BIT_ID;
    return msg;
}

} // namespace

TEST_F(Loopback, EchoesFollowTheFirmwaresConfirmation)
{
    ASSERT_EQ(set_config(channel, {{LOOPBACK, 1}}), (sOutcome{STATUS_NOERROR, kNoError}));
    const std::vector<PASSTHRU_MSG> sent = {can_msg(0x123, counting(8, 1)), extended_msg(0x18DAF110, 3),
                                            can_msg(0x7FF)};

    // Held in the firmware's queue: nothing is confirmed, so nothing comes back.
    firmware->hold_transmissions(address, true);
    uint32_t n = static_cast<uint32_t>(sent.size());
    std::vector<PASSTHRU_MSG> msgs = sent;
    ASSERT_EQ(PassThruWriteMsgs(channel, msgs.data(), &n, 0), STATUS_NOERROR) << last_error();
    EXPECT_TRUE(read(channel, 10, 100).empty());

    firmware->hold_transmissions(address, false);
    ASSERT_TRUE(firmware->wait_bus_frames({}, sent.size(), 2s));
    // The firmware confirms a message as it puts it on the bus: all are confirmed by now.
    const uint32_t allConfirmed = firmware->now_us();
    const std::vector<sBusFrame> onBus = firmware->bus_frames();
    std::vector<PASSTHRU_MSG> echoes;
    for (int tries = 0; tries < 20 && echoes.size() < sent.size(); ++tries)
        for (const PASSTHRU_MSG& msg : read(channel, 10, 100))
            echoes.push_back(msg);
    ASSERT_EQ(echoes.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const PASSTHRU_MSG& echo = echoes[i];
        EXPECT_EQ(echo.ProtocolID, uint32_t(CAN));
        EXPECT_EQ(echo.RxStatus, TX_MSG_TYPE | (sent[i].TxFlags & CAN_29BIT_ID));
        EXPECT_EQ(echo.TxFlags, sent[i].TxFlags);
        EXPECT_EQ(echo.DataSize, sent[i].DataSize);
        EXPECT_EQ(echo.ExtraDataIndex, sent[i].DataSize);
        EXPECT_EQ(memcmp(echo.Data, sent[i].Data, sent[i].DataSize), 0);
        // Stamped when the firmware confirmed it: after it went on the bus, before the next one did.
        EXPECT_GE(echo.Timestamp, onBus[i].timestamp);
        EXPECT_LE(echo.Timestamp, i + 1 < onBus.size() ? onBus[i + 1].timestamp : allConfirmed);
        if (i > 0) {
            EXPECT_GE(echo.Timestamp, echoes[i - 1].Timestamp);
        }
    }
}

TEST_F(Loopback, OffMeansNoEchoes)
{
    // Whether a message comes back is decided when the firmware confirms it: each one is let
    // through to its confirmation before loopback is switched.
    size_t onBus = 0;
    auto write_confirmed = [&](uint32_t id) {
        write({can_msg(id, counting(8))});
        ASSERT_TRUE(firmware->wait_bus_frames({}, ++onBus, 2s));
        sync();
    };
    write_confirmed(0x100);
    ASSERT_EQ(set_config(channel, {{LOOPBACK, 1}}), (sOutcome{STATUS_NOERROR, kNoError}));
    write_confirmed(0x101);
    ASSERT_EQ(set_config(channel, {{LOOPBACK, 0}}), (sOutcome{STATUS_NOERROR, kNoError}));
    write_confirmed(0x102);
    const std::vector<PASSTHRU_MSG> echoes = read(channel, 10, 200);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0].Data[3], 0x01) << "only the message written while loopback was on";
}
