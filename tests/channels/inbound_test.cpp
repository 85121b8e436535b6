// What the firmware sends a channel: message records, CAN error and single-wire speed-change
// indications, and the confirmations of its transmissions and periodic messages, as they reach
// the channel's receive queue through the reader thread.
#include "channel_fixture.h"

#include <atomic>

#include "pt_export.h"

namespace {

// Sends frames as the firmware would and checks what arrives in the receive queues of a CAN and a
// single-wire channel. A frame goes from the simulator to the reader thread, which finds the
// channel by the sender's address, and the channel turns it into a message or drops it. Delivery
// is asynchronous, so the tests wait for a number of messages or a timeout. Confirmations also
// depend on state kept in the channel: the loopback queue, the table of periodic messages and the
// loopback switch. The last test changes that table while confirmations arrive.
constexpr cQuarnAddress kBoard0Can{0x00, 0x05};
// The address the single-wire channel has once SetUp has given it pins.
constexpr cQuarnAddress kSingleWire{0x05, 0x45};

sim_bytes_t record(uint32_t rxStatus, const sim_bytes_t& data, uint16_t extraDataIndex, uint16_t sizeField)
{
    return inbound_frame(eSimLink::main, kBoard0Can, {0, rxStatus, 1234, sizeField, extraDataIndex, view_of(data)});
}

// The bytes count up from 1, so a value shows its position: index 7 holds 8.
sim_bytes_t data(size_t n)
{
    sim_bytes_t bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

struct Inbound : ChannelTest {
    void SetUp() override
    {
        ChannelTest::SetUp();
        deviceId = open();
        uint32_t id = 0;
        EXPECT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &id), STATUS_NOERROR) << last_error();
        can = dynamic_cast<cHSCAN*>(quarnDLL.find_channel(id).get());
        EXPECT_EQ(PassThruConnect(deviceId, SW_CAN_PS, 0, 33333, &id), STATUS_NOERROR) << last_error();
        singleWire = dynamic_cast<cSWCAN*>(quarnDLL.find_channel(id).get());
        EXPECT_EQ(export_frame(entry_line("pins"),
                               [&] { singleWire->quarn_setvalue(e_ioctl_config(J1962_PINS), 0x1500); }),
                  STATUS_NOERROR)
            << last_error();
        sim->log().clear();
    }
    void indicate(cQuarnAddress from, uint32_t code, const sim_bytes_t& extra = {}, uint16_t major = 0,
                  uint16_t minor = 0)
    {
        send_from(from, cIndication, indication_frame({}, {code, 4242}, extra), major, minor);
    }
    uint32_t deviceId = 0;
    cHSCAN* can = nullptr;
    cSWCAN* singleWire = nullptr;
};

} // namespace

TEST_F(Inbound, RecordsThatWouldBeReadPastTheirEndAreDropped)
{
    send_frame(record(0, data(12), 8, 12));             // kept: 8 bytes
    send_frame(record(0, data(4), 5, 4));               // ExtraDataIndex past DataSize
    send_frame(record(0, data(4), 4, 40));              // shorter than its length field
    send_frame(record(SW_CAN_HV_RX, data(4), 4, 4));    // RxStatus the class cannot carry
    send_frame(record(CAN_29BIT_ID, data(4), 4, 4));    // kept
    indicate(kBoard0Can, iMsgDiscardedBusFault); // a marker: what came before it has been handled
    const std::vector<PASSTHRU_MSG> msgs = received(*can, 3);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].DataSize, 8u);
    EXPECT_EQ(msgs[0].ExtraDataIndex, 8u);
    EXPECT_EQ(msgs[0].Data[7], 8);
    EXPECT_EQ(msgs[0].TxFlags, 0u);
    EXPECT_EQ(msgs[0].Timestamp, 1234u);
    EXPECT_EQ(msgs[1].RxStatus, uint32_t(CAN_29BIT_ID));
    EXPECT_EQ(msgs[2].RxStatus, uint32_t(ZR_ERROR_INDICATION));
    EXPECT_TRUE(received(*can, 0).empty());
}

TEST_F(Inbound, CanErrorAndSpeedChangeIndicationsBecomeMessages)
{
    indicate(kBoard0Can, 281, {0xAA, 0xBB, 0xCC});
    indicate(kBoard0Can, 282, {0xAA}); // too short for the bytes it reports: dropped
    indicate(kBoard0Can, iMsgDiscardedBusFault);
    indicate(kBoard0Can, 288);
    // Four indications were sent and the one with too few bytes is dropped, which leaves three.
    const std::vector<PASSTHRU_MSG> errors = received(*can, 3);
    ASSERT_EQ(errors.size(), 3u);
    for (const PASSTHRU_MSG& msg : errors) {
        EXPECT_EQ(msg.ProtocolID, uint32_t(CAN));
        EXPECT_EQ(msg.RxStatus, uint32_t(ZR_ERROR_INDICATION));
        EXPECT_EQ(msg.Timestamp, 4242u);
        EXPECT_EQ(msg.ExtraDataIndex, 0u);
    }
    // The three extra bytes follow a five-byte prefix, which gives eight bytes in total.
    EXPECT_EQ(sim_bytes_t(errors[0].Data, errors[0].Data + errors[0].DataSize),
              (sim_bytes_t{0x00, 0x10, 0x00, 0x07, 0x00, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(sim_bytes_t(errors[1].Data, errors[1].Data + errors[1].DataSize), (sim_bytes_t{0x00, 0x10, 0x00, 0x08}));
    // This one comes from indication 288, the last sent.
    EXPECT_EQ(errors[2].Data[3], 1);

    indicate(kSingleWire, iMsgDiscardedBusFault); // no error messages on single-wire CAN
    indicate(kSingleWire, iSingleWireChangeNS);
    indicate(kSingleWire, iSingleWireChangeHS);
    const std::vector<PASSTHRU_MSG> speeds = received(*singleWire, 2);
    // The bus fault was sent first, so a message made from it would stand at index 0 and fail the
    // status check below.
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_EQ(speeds[0].RxStatus, uint32_t(SW_CAN_NS_RX));
    EXPECT_EQ(speeds[1].RxStatus, uint32_t(SW_CAN_HS_RX));
    EXPECT_EQ(speeds[0].ProtocolID, uint32_t(SW_CAN_PS));
    EXPECT_EQ(speeds[0].DataSize, 0u);
    EXPECT_EQ(speeds[0].Timestamp, 4242u);
}

TEST_F(Inbound, TransmitConfirmationsConsumeLoopbackEntriesAndEchoWhenEnabled)
{
    const PASSTHRU_MSG sent29 = can_msg(0x21, counting(4, 0x44), CAN, CAN_29BIT_ID);
    // Puts entries straight into the loopback queue, so the test can choose their numbers and
    // order without writing messages.
    auto entry = [&](uint16_t major, uint16_t minor) {
        lbdata_t record{};
        record.major_transaction_id = major;
        record.minor_transaction_id = minor;
        record.msg = sent29;
        can->loopbackBuf.data_accept(record);
    };
    can->loopbackEnabled = true;
    // Queued as 5:2, 5:1, 6:1. The confirmation of 5:1 removes 5:2 without an echo and then echoes
    // 5:1; the one for 6:1 echoes the last entry.
    entry(5, 2);
    entry(5, 1);
    entry(6, 1);
    indicate(kBoard0Can, iMsgTxDone, {}, 5, 1); // the unconfirmed 5:2 ahead of it goes without an echo
    indicate(kBoard0Can, iMsgTxDone, {}, 6, 1);
    // Asks for one more than expected, so that a surplus echo would be seen. The price is that the
    // full 300 ms always pass.
    const std::vector<PASSTHRU_MSG> echoes = received(*can, 3, 300);
    ASSERT_EQ(echoes.size(), 2u);
    for (const PASSTHRU_MSG& echo : echoes) {
        EXPECT_EQ(echo.RxStatus, uint32_t(TX_MSG_TYPE | CAN_29BIT_ID));
        EXPECT_EQ(echo.TxFlags, uint32_t(CAN_29BIT_ID));
        EXPECT_EQ(echo.DataSize, 8u);
        EXPECT_EQ(echo.ExtraDataIndex, 8u);
        // The time is that of the confirmation, not of the queued message.
        EXPECT_EQ(echo.Timestamp, 4242u);
        EXPECT_EQ(echo.Data[7], sent29.Data[7]);
    }
    lbdata_t left;
    // Nothing is left, so the skipped entry was removed as well.
    EXPECT_EQ(can->loopbackBuf.data_obtain(left), 0u);
}

TEST_F(Inbound, PeriodicMessagesAndFiltersKeepTheirFirmwareEntries)
{
    const PASSTHRU_MSG periodic = can_msg(0x21, counting(8, 0x44));
    uint32_t MsgID = 0;
    ASSERT_EQ(export_frame(entry_line("start"), [&] { can->quarn_start_periodic_msg(periodic, 100, MsgID); }),
              STATUS_NOERROR)
        << last_error();
    const std::vector<sHostFrame> adds = sent(cTableAddEntry);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].bytes.size(), 37u);
    EXPECT_EQ(decoded(decode_table_number, adds[0].bytes), uint32_t(tablePeriodic));
    EXPECT_EQ(decoded(decode_periodic_entry, adds[0].bytes).TimeInterval, 100u);
    EXPECT_EQ(decoded(decode_periodic_entry, adds[0].bytes).data.size, 12u);

    // The entry exists once the start returns: the firmware's confirmations find it.
    can->loopbackEnabled = true;
    indicate(kBoard0Can, iMsgTxDonePeriodic, fw_u32_bytes(kHandle));
    indicate(kBoard0Can, iMsgTxDonePeriodic, fw_u32_bytes(kHandle + 1)); // no such entry
    const std::vector<PASSTHRU_MSG> echoes = received(*can, 2, 300);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0].RxStatus, uint32_t(TX_MSG_TYPE));
    EXPECT_EQ(echoes[0].DataSize, 12u);

    sim->log().clear();
    EXPECT_EQ(export_frame(entry_line("stop"), [&] { can->quarn_stop_periodic_msg(MsgID + 100); }),
              ERR_INVALID_MSG_ID);
    EXPECT_EQ(last_error(), "Invalid MsgID: " + std::to_string(MsgID + 100));
    EXPECT_TRUE(sim->log().frames().empty());
    ASSERT_EQ(export_frame(entry_line("stop"), [&] { can->quarn_stop_periodic_msg(MsgID); }), STATUS_NOERROR)
        << last_error();
    const std::vector<sHostFrame> removes = sent(cTableRemoveEntry);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(decoded(decode_table_remove, removes[0].bytes).table, uint32_t(tablePeriodic));
    EXPECT_EQ(decoded(decode_table_remove, removes[0].bytes).handle, kHandle);

    // Ten periodic messages at most.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(export_frame(entry_line("start"), [&] {
                      can->enforce_total_number_periodics();
                      can->quarn_start_periodic_msg(periodic, 100, MsgID);
                  }),
                  STATUS_NOERROR);
    EXPECT_EQ(export_frame(entry_line("11th"), [&] { can->enforce_total_number_periodics(); }), ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(last_error(), "Only 10 periodics are permitted total");

    // Pass and block filters: their table, type and size bytes, consecutive FilterIDs.
    sim->log().clear();
    PASSTHRU_MSG mask = can_msg(0x21);
    PASSTHRU_MSG pattern = can_msg(0x21);
    uint32_t pass = 0;
    uint32_t block = 0;
    can->quarn_start_passblock_filter(PASS_FILTER, mask, pattern, pass);
    can->quarn_start_passblock_filter(BLOCK_FILTER, mask, pattern, block);
    uint32_t untouched = 99;
    can->quarn_start_passblock_filter(FLOW_CONTROL_FILTER, mask, pattern, untouched);
    EXPECT_EQ(untouched, 99u);
    EXPECT_EQ(block, pass + 1);
    const std::vector<sHostFrame> filters = sent(cTableAddEntry);
    ASSERT_EQ(filters.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(filters[i].bytes.size(), 28u);
        const sFilterEntry entry = decoded(decode_filter_entry, filters[i].bytes);
        EXPECT_EQ(entry.table, i);
        EXPECT_EQ(entry.filterType, i + 1);
        EXPECT_EQ(entry.pattern.size, 4u);
    }
    sim->log().clear();
    can->quarn_stop_msg_filter(block);
    const std::vector<sHostFrame> stops = sent(cTableRemoveEntry);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(decoded(decode_table_remove, stops[0].bytes).table, uint32_t(tableBlockFilter));
    EXPECT_EQ(export_frame(entry_line("stop"), [&] { can->quarn_stop_msg_filter(block); }), ERR_INVALID_FILTER_ID);
}

TEST_F(Inbound, ListsChangedByCallersWhileTheReaderConfirmsFromThem)
{
    const PASSTHRU_MSG periodic = can_msg(0x21, counting(4, 0x44));
    can->loopbackEnabled = true;
    std::atomic<bool> running{true};
    // Sends a confirmation about every millisecond, whether or not an entry exists at that moment.
    // The reader thread thus searches the list while the loop below adds and removes entries.
    std::thread confirmations([&] {
        while (running) {
            indicate(kBoard0Can, iMsgTxDonePeriodic, fw_u32_bytes(kHandle));
            std::this_thread::sleep_for(1ms);
        }
    });
    // The echoes are not counted, since their number depends on timing. What is checked is that
    // each start and stop succeeds.
    for (int i = 0; i < 50; ++i) {
        uint32_t MsgID = 0;
        ASSERT_EQ(export_frame(entry_line("start"), [&] { can->quarn_start_periodic_msg(periodic, 10, MsgID); }),
                  STATUS_NOERROR)
            << last_error();
        ASSERT_EQ(export_frame(entry_line("stop"), [&] { can->quarn_stop_periodic_msg(MsgID); }), STATUS_NOERROR)
            << last_error();
    }
    running = false;
    // Joined before the function returns, because the thread uses the flag and the fixture by
    // reference.
    confirmations.join();
}
