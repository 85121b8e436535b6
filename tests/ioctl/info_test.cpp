// GET_DEVICE_INFO and GET_PROTOCOL_INFO through PassThruIoctl, on several board reports, held
// against what PassThruConnect and J1962_PINS make of the same interface.
#include "ioctl_fixture.h"

#include <cstring>
#include <functional>

namespace {

// Works on a default sFirmwareConfig and returns it by value, so that a table entry can be written
// as one expression; an empty lambda leaves the defaults.
sFirmwareConfig with(std::function<void(sFirmwareConfig&)> change)
{
    sFirmwareConfig config;
    change(config);
    return config;
}

struct sReport {
    const char* name;
    sFirmwareConfig config;
    uint32_t canPairs; // of kCanPairs, the ones the interface has
};

// TheCallersListIsAnsweredInPlaceAndNothingBeyondIt opens entry 1 by its index and expects the
// counts of two CAN boards, so a new report belongs at the end. canPairs has to be worked out
// again when an entry's configuration or kCanPairs changes.
const sReport kReports[] = {
    {"fully equipped", with([](sFirmwareConfig&) {}), 4},
    {"CAN slots 0 and 1, no analog board, no LIN adapter", with([](sFirmwareConfig& c) {
         c.canSlots = {true, true, false, false, false, false, false};
         c.analogBoard = false;
         c.usbLIN = false;
     }),
     2},
    {"CAN slot 2 only", with([](sFirmwareConfig& c) { c.canSlots = {false, false, true, false, false, false, false}; }),
     1},
    {"the fixed resource list", with([](sFirmwareConfig& c) { c.configurationWord = 8; }), 2},
};

// One entry answered through the export.
SPARAM device_info(uint32_t deviceId, uint32_t Parameter, uint32_t Value = 0)
{
    // 0xAA is neither 0 nor 1, so an entry that the call left unanswered cannot pass for a
    // supported or an unsupported one.
    SPARAM entry{Parameter, Value, 0xAA};
    SPARAM_LIST list{1, &entry};
    EXPECT_EQ(ioctl(deviceId, GET_DEVICE_INFO, nullptr, &list), (sOutcome{STATUS_NOERROR, kNoError}));
    return entry;
}

// A pin pair as a GET_DEVICE_INFO pin query: pinMajor in the high half, pinMinor in the low.
uint32_t pin_query(uint32_t major, uint32_t minor) { return 1u << (16 + major - 1) | 1u << (minor - 1); }

// The pin pairs that high-speed CAN can have on connector pins of 1 to 16.
const quarn_pins_t kCanPairs[] = {{6, 14}, {3, 11}, {12, 13}, {8, 9}};

using Info = IoctlTest;

} // namespace

// GET_PROTOCOL_INFO, the count in the device information and PassThruConnect must agree on whether
// the interface has a protocol. The test does not say which protocols a report should have, so a
// change that moves all of these answers together still passes.
TEST_F(Info, ProtocolsReportedPossibleAreTheOnesThatConnect)
{
    for (const sReport& report : kReports) {
        SCOPED_TRACE(report.name);
        open(report.config);
        const struct {
            uint32_t ProtocolID;
            uint32_t supportedParam; // its GET_DEVICE_INFO _SUPPORTED entry; 0 for CAN, whose pins are fixed
        } protocols[] = {{CAN, 0}, {CAN_PS, CAN_SUPPORTED}, {SW_CAN_PS, SW_CAN_SUPPORTED}, {FT_CAN_PS, FT_CAN_SUPPORTED}};
        for (const auto& p : protocols) {
            SCOPED_TRACE(p.ProtocolID);
            uint32_t ProtocolID = p.ProtocolID;
            SPARAM entry{TIMESTAMP_RESOLUTION, 0, 0};
            SPARAM_LIST list{1, &entry};
            const sOutcome info = ioctl(deviceId, GET_PROTOCOL_INFO, &ProtocolID, &list);
            const bool possible = info.code == STATUS_NOERROR;
            if (!possible) {
                EXPECT_EQ(info, (sOutcome{ERR_INVALID_PROTOCOL_ID,
                                          "Protocol not supported " + std::to_string(ProtocolID)}));
            } else {
                EXPECT_EQ(entry.Value, 100u);
                EXPECT_EQ(entry.Supported, 1u);
            }
            // The device information counts the same hardware.
            if (p.supportedParam != 0) {
                EXPECT_EQ(device_info(deviceId, p.supportedParam).Value != 0, possible);
            }

            // The rate must be one the protocol accepts, or the connect would fail for its baud
            // rate and say nothing about the hardware.
            const uint32_t rate = p.ProtocolID == SW_CAN_PS ? 33333 : 125000;
            uint32_t channel = 0;
            const sOutcome connected = outcome_of(PassThruConnect(deviceId, p.ProtocolID, 0, rate, &channel));
            EXPECT_EQ(connected.code == STATUS_NOERROR, possible) << connected;
            if (connected.code == STATUS_NOERROR) {
                // The channel is given back before the next protocol is tried, so that a later
                // connect is not refused because this one still holds a controller.
                EXPECT_EQ(PassThruDisconnect(channel), STATUS_NOERROR) << last_error();
            }
        }
    }
}

// Channels that got their pins stay open through the inner loop, so controllers run out as the
// pairs are tried, and each query is answered for what is left at that moment. They end when the
// device is closed, by the next open or by TearDown.
TEST_F(Info, PinQueriesAnswerWhatJ1962PinsThenDoes)
{
    for (const sReport& report : kReports) {
        SCOPED_TRACE(report.name);
        open(report.config);
        uint32_t pairs = 0;
        for (const quarn_pins_t& pins : kCanPairs) {
            SCOPED_TRACE(testing::Message() << int(pins.pinMajor) << "," << int(pins.pinMinor));
            // The query comes before the connect, because a controller taken by this pair would
            // change the answer. For pins 6 and 14 the mask is 1 << 21 | 1 << 13, which is
            // 0x00202000.
            const SPARAM before = device_info(deviceId, CAN_PS_J1962, pin_query(pins.pinMajor, pins.pinMinor));
            EXPECT_EQ(before.Value, pin_query(pins.pinMajor, pins.pinMinor)) << "a pin query keeps its Value";

            uint32_t channel = 0;
            const sOutcome connected = outcome_of(PassThruConnect(deviceId, CAN_PS, 0, 500000, &channel));
            if (connected.code != STATUS_NOERROR) {
                // Every controller is taken: no pins can have one either.
                EXPECT_EQ(connected.code, ERR_CHANNEL_IN_USE) << connected;
                EXPECT_EQ(before.Supported, 0u);
                continue;
            }
            // J1962_PINS packs the pair into two bytes, not into bit positions as the query does:
            // 6 and 14 become 0x060E.
            const sOutcome set = set_config(channel, {{J1962_PINS, uint32_t(pins.pinMajor) << 8 | pins.pinMinor}});
            EXPECT_EQ(set.code == STATUS_NOERROR, before.Supported == 1) << set;
            if (set.code == STATUS_NOERROR) {
                ++pairs;
                // The controller is taken now.
                EXPECT_EQ(device_info(deviceId, CAN_PS_J1962, pin_query(pins.pinMajor, pins.pinMinor)).Supported, 0u);
            } else {
                // A channel whose pins were refused is released, so that the ones left open are
                // the counted pairs.
                EXPECT_EQ(PassThruDisconnect(channel), STATUS_NOERROR) << last_error();
            }
        }
        EXPECT_EQ(pairs, report.canPairs);
        // Every pair that connected counts among the supported and simultaneous ones.
        EXPECT_GE(device_info(deviceId, CAN_SUPPORTED).Value >> 8, pairs);
        // Asked while the pairs are still connected, so the number is what the interface can do at
        // once, not what is free. The shift drops the low byte: 0x201 gives 2 for the report with
        // two slots. It is a lower bound because the interface may count pairs that kCanPairs does
        // not list.
        EXPECT_GE(device_info(deviceId, CAN_SIMULTANEOUS).Value >> 8, pairs);
    }
}

// The answer and the connect are held against each other, so the test passes for whatever rates
// both agree on; it does not fix which ones those are.
TEST_F(Info, DesiredDataRateIsSupportedExactlyWhenItConnects)
{
    open();
    const uint32_t rates[] = {33333, 83333, 125000, 250000, 500000, 1000000, 12345};
    for (uint32_t ProtocolID : {uint32_t(CAN_PS), uint32_t(FT_CAN_PS)}) {
        for (uint32_t rate : rates) {
            SCOPED_TRACE(testing::Message() << ProtocolID << " at " << rate);
            SPARAM entry{DESIRED_DATA_RATE, rate, 0xAA};
            SPARAM_LIST list{1, &entry};
            ASSERT_EQ(ioctl(deviceId, GET_PROTOCOL_INFO, &ProtocolID, &list), (sOutcome{STATUS_NOERROR, kNoError}));
            EXPECT_EQ(entry.Value, rate);

            uint32_t channel = 0;
            const sOutcome connected = outcome_of(PassThruConnect(deviceId, ProtocolID, 0, rate, &channel));
            if (entry.Supported == 1) {
                EXPECT_EQ(connected.code, STATUS_NOERROR) << connected;
                EXPECT_EQ(PassThruDisconnect(channel), STATUS_NOERROR) << last_error();
            } else {
                // An entry still at 0xAA would land in this branch too, so the 0 is checked and
                // not assumed.
                EXPECT_EQ(entry.Supported, 0u);
                EXPECT_EQ(connected, (sOutcome{ERR_INVALID_BAUDRATE, "Invalid baudrate " + std::to_string(rate)}));
            }
        }
    }
}

TEST_F(Info, TheCallersListIsAnsweredInPlaceAndNothingBeyondIt)
{
    open(kReports[1].config);
    // Two CAN boards: two pin pairs, two controllers; a parameter nobody answers keeps its value.
    SPARAM entries[5] = {{CAN_SUPPORTED, 0, 9}, {CAN_SIMULTANEOUS, 0, 9}, {0x7777, 0x1234, 9}, {}, {}};
    // The guard entries sit in the same array, right after the three that the list counts, so a
    // write past NumOfParams lands in memory the test owns and shows up as a changed byte.
    const SPARAM guard{0x5555, 0x5555, 0x5555};
    entries[3] = entries[4] = guard;
    SPARAM_LIST list{3, entries};
    ASSERT_EQ(ioctl(deviceId, GET_DEVICE_INFO, nullptr, &list), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(entries[0].Value, 0x201u);
    EXPECT_EQ(entries[0].Supported, 1u);
    EXPECT_EQ(entries[1].Value, 0x201u);
    EXPECT_EQ(entries[1].Supported, 1u);
    EXPECT_EQ(entries[2].Value, 0x1234u);
    EXPECT_EQ(entries[2].Supported, 0u);
    for (int i : {3, 4})
        EXPECT_EQ(memcmp(&entries[i], &guard, sizeof guard), 0) << "entry " << i << " lies beyond the list";

    // An empty list is a success that writes nothing.
    list.NumOfParams = 0;
    // Entry 0 still holds the answer of the call before; the guard replaces it so that a write
    // shows.
    entries[0] = guard;
    EXPECT_EQ(ioctl(deviceId, GET_DEVICE_INFO, nullptr, &list), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(memcmp(&entries[0], &guard, sizeof guard), 0);

    // Protocol information the same way.
    uint32_t ProtocolID = ISO15765;
    // Supported starts at 9 in both counted entries, so the 1 and the 0 expected below must have
    // been written by the call. The 0x42 stays because that parameter is not answered for this
    // protocol.
    SPARAM protocol[3] = {{MAX_FLOW_CONTROL_FILTER, 0, 9}, {MAX_PASS_FILTER, 0x42, 9}, guard};
    SPARAM_LIST protocolList{2, protocol};
    ASSERT_EQ(ioctl(deviceId, GET_PROTOCOL_INFO, &ProtocolID, &protocolList), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(protocol[0].Value, 64u);
    EXPECT_EQ(protocol[0].Supported, 1u);
    EXPECT_EQ(protocol[1].Value, 0x42u);
    EXPECT_EQ(protocol[1].Supported, 0u);
    EXPECT_EQ(memcmp(&protocol[2], &guard, sizeof guard), 0);
}
