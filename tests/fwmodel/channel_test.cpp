#include "fw_test_port.h"

#include <random>

namespace {

constexpr cQuarnAddress kCan0{0x00, 0x05};
constexpr cQuarnAddress kIso0{0x00, 0x06};
constexpr cQuarnAddress kCan1{0x01, 0x05};

encoder_t filter_entry(uint32_t table, const sim_bytes_t& mask, const sim_bytes_t& pattern, bool extended = false)
{
    const uint8_t type = table == tablePassFilter ? PASS_FILTER : BLOCK_FILTER;
    return [=](uint8_t* f, wireframe_header_t h) {
        return encode_filter_entry(f, h, table, type, msg_of(mask, extended ? CAN_29BIT_ID : 0), msg_of(pattern));
    };
}

encoder_t periodic_entry(uint32_t intervalMs, const sim_bytes_t& message)
{
    return [=](uint8_t* f, wireframe_header_t h) { return encode_periodic_entry(f, h, msg_of(message), intervalMs); };
}

encoder_t table_remove(uint32_t table, uint32_t handle)
{
    return [=](uint8_t* f, wireframe_header_t h) { return encode_table_remove(f, h, {table, handle}); };
}

encoder_t table_clear(uint32_t table)
{
    return [=](uint8_t* f, wireframe_header_t h) { return encode_table_clear(f, h, table); };
}

encoder_t query_repeat(uint32_t handle)
{
    return [=](uint8_t* f, wireframe_header_t h) { return encode_query_repeat(f, h, handle); };
}

encoder_t wake_open(uint32_t ConnectFlags)
{
    return [=](uint8_t* f, wireframe_header_t h) { return encode_wake_open_channel(f, h, ConnectFlags); };
}

class Channels : public FirmwareTest {
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        open_device();
    }
    uint32_t open(cQuarnAddress at, uint32_t baud = 500000) { return retval_of(open_channel(at, 0, baud)); }
    static sHostFrame entry_request(cQuarnAddress at, const encoder_t& entry)
    {
        return encoded_request(eSimLink::main, at, cTableAddEntry, 7, entry);
    }
    uint32_t add_entry(const sHostFrame& request, uint32_t* handle = nullptr)
    {
        const sim_bytes_t answer = ask(request);
        if (handle != nullptr)
            *handle = decoded(decode_table_handle_reply, answer);
        return retval_of(answer);
    }
    uint32_t add_entry(cQuarnAddress at, const encoder_t& entry, uint32_t* handle = nullptr)
    {
        return add_entry(entry_request(at, entry), handle);
    }
    // The data frames the firmware sent the host, as (resource, message).
    std::vector<std::pair<uint16_t, sim_bytes_t>> inbound()
    {
        std::vector<std::pair<uint16_t, sim_bytes_t>> data;
        for (const sSent& sent : port.take())
            if (header_of(sent.bytes).command == cInboundData) {
                const std::optional<sDataRecord> record = decode_data_frame(sent.bytes.data(), sent.bytes.size());
                EXPECT_TRUE(record) << "a frame as long as its DataSize says";
                if (record)
                    data.emplace_back(cQuarnAddress(header_of(sent.bytes).device_address).value(),
                                      bytes_of(record->data));
            }
        return data;
    }
};

TEST_F(Channels, OneOpenStatePerController)
{
    EXPECT_EQ(open(kCan0, 250000), eSuccess);
    EXPECT_EQ(fw->channel(kCan0).state, eChannelState::open);
    EXPECT_EQ(fw->channel(kCan0).baud, 250000u);
    // The ISO resource of the same controller is the same channel.
    EXPECT_EQ(open(kIso0), eChannelInUse);
    EXPECT_EQ(fw->channel(kIso0).openedAt, kCan0);
    EXPECT_EQ(value_of(get_value(kCan0, paramDataRate)), 250000u);
    EXPECT_EQ(retval_of(get_value(kIso0, paramNAsMax)), eSuccess);
    EXPECT_EQ(retval_of(get_value(kCan0, paramNAsMax)), eNotSupported);
    // Another controller is free.
    EXPECT_EQ(open(kCan1), eSuccess);

    EXPECT_EQ(retval_of(ask(kIso0, cCloseChannel)), eSuccess);
    EXPECT_EQ(fw->channel(kCan0).state, eChannelState::closed);
    for (uint16_t command : {cCloseChannel, cSetValue, cTableAddEntry, cIoctl, cWakeChannelRelease})
        EXPECT_EQ(retval_of(ask(kCan0, command, words({0, 0, 0, 0, 0}))), eInvalidChannelId) << command;

    ask(kDeviceAddress, cCloseDevice);
    EXPECT_EQ(fw->channel(kCan1).state, eChannelState::closed);
    EXPECT_EQ(open(kCan0), eDeviceNotConnected);
}

TEST_F(Channels, SleepCycle)
{
    ASSERT_EQ(open(kCan0), eSuccess);
    uint32_t handle = 0;
    ASSERT_EQ(add_entry(kCan0, filter_entry(tablePassFilter, {0xFF}, {0x00}), &handle), eSuccess);
    const PASSTHRU_MSG mask = msg_of({0, 0, 0, 0}, 0x100);
    const PASSTHRU_MSG pattern = msg_of({0x18, 0xDA, 0xF1, 0x10});
    const encoder_t sleep = [&](uint8_t* f, wireframe_header_t h) {
        return encode_sleep_channel(f, h, 1, mask, pattern);
    };
    EXPECT_EQ(retval_of(ask_with(kCan0, cSleepChannel, sleep)), eSuccess);
    const sChannelView asleep = fw->channel(kCan0);
    EXPECT_EQ(asleep.state, eChannelState::asleep);
    EXPECT_EQ(asleep.sleepMode, 1u);
    ASSERT_TRUE(asleep.sleepRequest);
    EXPECT_EQ(asleep.sleepRequest->maskTxFlags, 0x100u);
    EXPECT_TRUE(fw->table_entries(kCan0).empty());

    // Closing the device keeps a sleeping channel; waking the device finds it.
    ask(kDeviceAddress, cCloseDevice);
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cWakeOpenDevice)), eSuccess);
    EXPECT_EQ(fw->channel(kCan0).state, eChannelState::asleep);
    EXPECT_EQ(retval_of(ask(kCan0, cWakeChannelRelease)), eFailed);
    EXPECT_EQ(retval_of(ask_with(kCan0, cWakeOpenChannel, wake_open(0x800))), eSuccess);
    EXPECT_EQ(fw->channel(kCan0).state, eChannelState::woken);
    EXPECT_EQ(fw->channel(kCan0).connectFlags, 0x800u);
    EXPECT_EQ(retval_of(ask(kCan0, cWakeChannelRelease)), eSuccess);
    EXPECT_EQ(fw->channel(kCan0).state, eChannelState::open);
    // A wake-open of a channel that never slept opens it held.
    EXPECT_EQ(retval_of(ask_with(kCan1, cWakeOpenChannel, wake_open(0))), eSuccess);
    EXPECT_EQ(fw->channel(kCan1).state, eChannelState::woken);

    // Opening the device starts afresh.
    ask_with(kCan0, cSleepChannel, sleep);
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cOpenDevice)), eSuccess);
    EXPECT_EQ(fw->channel(kCan0).state, eChannelState::closed);
}

TEST_F(Channels, TableEntriesHaveUniqueHandles)
{
    ASSERT_EQ(open(kCan0), eSuccess);
    ASSERT_EQ(open(kCan1), eSuccess);
    std::set<uint32_t> handles;
    for (cQuarnAddress at : {kCan0, kCan1, kIso0})
        for (uint32_t table : {tablePassFilter, tableBlockFilter}) {
            uint32_t handle = 0;
            ASSERT_EQ(add_entry(at, filter_entry(table, {0xFF, 0xFF}, {0x01, 0x02}), &handle), eSuccess);
            EXPECT_TRUE(handles.insert(handle).second) << handle;
        }
    const std::vector<sTableEntry> entries = fw->table_entries(kCan1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pattern, (sim_bytes_t{0x01, 0x02}));
    EXPECT_EQ(entries[0].mask, (sim_bytes_t{0xFF, 0xFF}));
    // Removal names the table and the handle; a handle of another resource or table is unknown.
    EXPECT_EQ(retval_of(ask_with(kCan1, cTableRemoveEntry, table_remove(tableBlockFilter, entries[0].handle))),
              eInvalidEntry);
    EXPECT_EQ(retval_of(ask_with(kCan0, cTableRemoveEntry, table_remove(tablePassFilter, entries[0].handle))),
              eInvalidEntry);
    EXPECT_EQ(retval_of(ask_with(kCan1, cTableRemoveEntry, table_remove(tablePassFilter, entries[0].handle))),
              eSuccess);
    EXPECT_EQ(retval_of(ask_with(kCan0, cTableClear, table_clear(tableBlockFilter))), eSuccess);
    ASSERT_EQ(fw->table_entries(kCan0).size(), 1u);
    EXPECT_EQ(fw->table_entries(kCan0)[0].table, tablePassFilter);
    EXPECT_EQ(retval_of(ask_with(kCan0, cTableClear, table_clear(3))), eInvalidValue);

    // Entries whose sizes do not add up are refused; a filter's mask is what its pattern leaves.
    sHostFrame shortFilter = entry_request(kCan0, filter_entry(tablePassFilter, {}, {0x01, 0x02}));
    shortFilter.bytes.pop_back();
    EXPECT_EQ(add_entry(shortFilter), eInvalidMsgLength);
    sHostFrame shortPeriodic = entry_request(kCan0, periodic_entry(10, sim_bytes_t(13, 0)));
    shortPeriodic.bytes.pop_back();
    EXPECT_EQ(add_entry(shortPeriodic), eInvalidMsgLength);
    EXPECT_EQ(add_entry(kCan0, periodic_entry(0, {0, 0, 1, 0})), eInvalidTimeInterval);
}

TEST_F(Channels, FiltersDecideWhatReachesTheHost)
{
    fw->wire({6, 14}, "vehicle");
    ASSERT_EQ(open(kCan0), eSuccess);
    port.take();
    fw->peer_send("vehicle", 0x7E8, {1, 2});
    EXPECT_TRUE(inbound().empty()) << "without a pass filter nothing passes";

    // The pass filter ignores the low four identifier bits: 0x7E8 and 0x7E9 both reduce to 0x7E0
    // and match, while 0x7F8 reduces to 0x7F0 and does not. The block filter then takes out
    // exactly 0x7E9, so a block match wins over a pass match. Both filters are for standard
    // identifiers, so the extended 0x7E8 is not passed.
    ASSERT_EQ(add_entry(kCan0, filter_entry(tablePassFilter, {0xFF, 0xFF, 0xFF, 0xF0},
                                            {0x00, 0x00, 0x07, 0xE0})),
              eSuccess);
    ASSERT_EQ(add_entry(kCan0, filter_entry(tableBlockFilter, {0xFF, 0xFF, 0xFF, 0xFF},
                                            {0x00, 0x00, 0x07, 0xE9})),
              eSuccess);
    struct sCase {
        uint32_t id;
        bool extended;
        const char* bus;
        bool passes;
    } cases[] = {
        {0x7E8, false, "vehicle", true}, {0x7E9, false, "vehicle", false}, {0x7F8, false, "vehicle", false},
        {0x7E8, true, "vehicle", false}, {0x7E8, false, "3/11", false},
    };
    for (const sCase& c : cases) {
        fw->peer_send(c.bus, c.id, {0xAA}, c.extended);
        const auto data = inbound();
        ASSERT_EQ(data.size(), c.passes ? 1u : 0u) << std::hex << c.id;
        if (c.passes) {
            EXPECT_EQ(data[0].first, kCan0.value());
            EXPECT_EQ(data[0].second, can_message(c.id, {0xAA}));
        }
    }
    // The peer's frames are on the bus log with the time the firmware stamps.
    const std::vector<sBusFrame> frames = fw->bus_frames("vehicle");
    // Five frames are the one sent before any filter existed and the four cases on this bus; the
    // fifth case went to 3/11. Filters affect what the host gets, not what the bus log records.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(frames[0].fromPeer);
    EXPECT_EQ(frames[0].id(), 0x7E8u);
    EXPECT_LE(frames[0].timestamp, frames[4].timestamp);
}

TEST_F(Channels, PeriodicMessagesGoOnTheBusAtTheirInterval)
{
    fw->wire({6, 14}, "vehicle");
    fw->wire({3, 11}, "vehicle");
    ASSERT_EQ(open(kCan0), eSuccess);
    ASSERT_EQ(open(kCan1), eSuccess);
    ASSERT_EQ(add_entry(kCan1, filter_entry(tablePassFilter, {0xFF, 0xFF, 0xFF, 0xFF},
                                            {0, 0, 0x01, 0x23})),
              eSuccess);
    port.take();
    // Not through ask(): the first transmission, with its confirmation and its reception, may
    // follow the reply before the reply is taken.
    const auto added = std::chrono::steady_clock::now();
    fw->host_frame(port, encoded_request(eSimLink::main, kCan0, cTableAddEntry, 8,
                                         periodic_entry(20, {0, 0, 0x01, 0x23, 0x55})));
    std::vector<sSent> sends = port.take();
    ASSERT_FALSE(sends.empty());
    const sim_bytes_t& answer = sends.front().bytes;
    ASSERT_EQ(header_of(answer).command, cTableAddEntry) << "the reply goes before the first transmission";
    ASSERT_EQ(retval_of(answer), eSuccess);
    const uint32_t handle = decoded(decode_table_handle_reply, answer);
    ASSERT_TRUE(fw->wait_bus_frames("vehicle", 4, 2s));
    fw->host_frame(port, encoded_request(eSimLink::main, kCan0, cTableRemoveEntry, 9, table_remove(tablePeriodic, handle)));
    const size_t sentBefore = fw->bus_frames("vehicle").size();
    std::this_thread::sleep_for(60ms);
    const std::vector<sBusFrame> frames = fw->bus_frames("vehicle");
    EXPECT_EQ(frames.size(), sentBefore) << "a removed entry stops";
    // The first goes out with the reply, each other one no earlier than its place on the
    // interval's grid from the moment the entry was added.
    ASSERT_GE(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_GE(frames[i].time - added, i * 20ms) << "frame " << i;
    EXPECT_EQ(frames[0].from, kCan0);

    // Each transmission is confirmed with the entry's handle once it has left the bus (stamped with
    // its end), and the other controller received it.
    for (sSent& sent : port.take())
        sends.push_back(std::move(sent));
    size_t confirmations = 0;
    size_t received = 0;
    for (const sSent& sent : sends) {
        const wireframe_header_t header = header_of(sent.bytes);
        if (header.command == cIndication && decoded(decode_indication, sent.bytes).code == iMsgTxDonePeriodic) {
            EXPECT_EQ(decoded(decode_indication_handle, sent.bytes), handle);
            EXPECT_EQ(header.device_address.addr, 0x05);
            if (confirmations < frames.size()) {
                EXPECT_EQ(decoded(decode_indication, sent.bytes).timestamp, frames[confirmations].timestamp)
                    << "confirmation " << confirmations;
            }
            ++confirmations;
        }
        if (header.command == cInboundData && header.device_address.board == 0x01)
            ++received;
    }
    EXPECT_EQ(confirmations, frames.size());
    EXPECT_EQ(received, frames.size());
}

TEST_F(Channels, RepeatMessagesRunUntilTheirPatternArrives)
{
    fw->wire({6, 14}, "vehicle");
    ASSERT_EQ(open(kCan0), eSuccess);
    REPEAT_MSG_SETUP setup{};
    setup.TimeInterval = 10;
    setup.Condition = REPEAT_MESSAGE_UNTIL_MATCH;
    setup.RepeatMsgData[0] = msg_of({0, 0, 0x07, 0xDF});
    setup.RepeatMsgData[1] = msg_of({0x7E}); // pattern
    setup.RepeatMsgData[2] = msg_of({0xFF}); // mask
    uint32_t handle = 0;
    ASSERT_EQ(add_entry(kCan0, [&](uint8_t* f, wireframe_header_t h) { return encode_repeat_entry(f, h, setup); },
                        &handle),
              eSuccess);
    const auto running = [&] {
        return static_cast<uint8_t>(decoded(decode_repeat_running_reply, ask_with(kCan0, cIoctl, query_repeat(handle))));
    };
    EXPECT_EQ(running(), 1);
    ASSERT_TRUE(fw->wait_bus_frames("vehicle", 2, 2s));
    fw->peer_send("vehicle", 0x00000111, {});
    EXPECT_EQ(running(), 1) << "0x00 does not match 0x7E";
    fw->peer_send("vehicle", 0x7E000000, {});
    EXPECT_EQ(running(), 0);
    EXPECT_EQ(retval_of(ask_with(kCan0, cIoctl, query_repeat(handle + 1))), eInvalidEntry);
}

TEST_F(Channels, IndicationsAndDataOnDemand)
{
    fw->send_indication(kCan0, 281, {0xAA, 0xBB, 0xCC});
    fw->send_inbound({0x01, 0xC5}, 0x100, {0, 0, 1, 2});
    const std::vector<sSent> sent = port.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].link, eSimLink::main);
    EXPECT_EQ(sent[0].bytes.size(), 23u);
    EXPECT_EQ(decoded(decode_indication, sent[0].bytes).code, 281u);
    EXPECT_EQ(decoded(decode_can_event_detail, sent[0].bytes)[2], 0xCC);
    // A LIN board's resource talks over its serial link, addresses swapped.
    EXPECT_EQ(sent[1].link, eSimLink::usbLIN);
    EXPECT_EQ(address_bytes(header_of(sent[1].bytes)), (sim_bytes_t{0x00, 0xFD, 0x01, 0xC5}));
    EXPECT_EQ(header_of(sent[1].bytes).command, cInboundData | 0x8000);
    EXPECT_EQ(decoded(decode_data_frame, sent[1].bytes).RxStatusTxFlags, 0x100u);
}

TEST_F(Channels, RandomRequestsNeverBreakTheFirmware)
{
    ASSERT_EQ(open(kCan0), eSuccess);
    std::mt19937 random(2);
    const uint16_t commands[] = {cOpenChannel, cWakeOpenChannel, cWakeChannelRelease, cSleepChannel, cSetValue,
                                 cGetValue, cIoctl, cTableAddEntry, cTableRemoveEntry, cTableClear, cSetPin};
    for (int round = 0; round < 3000; ++round) {
        const uint16_t command = commands[random() % std::size(commands)];
        sim_bytes_t bytes = host_request(eSimLink::main, round % 2 ? kCan0 : kIso0, command, 1).bytes;
        bytes.resize(random() % 48);
        for (size_t i = kWireHeaderSize; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 8);
        fw->host_frame(port, host_frame_of(eSimLink::main, std::move(bytes)));
        if (fw->channel(kCan0).state == eChannelState::closed)
            open(kCan0);
    }
    port.take();
}

} // namespace
