/*
 * Checks the answers to device and protocol information queries, and the lookups and rate tables
 * that belong to them. Device queries run against a topology built from a made-up board report,
 * together with a predicate that tells which addresses are in use; protocol queries need just a
 * protocol id and a strict flag. Both write their answer into the SPARAM they are given, so the
 * tests fill it with marker values first and then see what was written and what was left alone.
 * Most checks are rows of a table, run in a loop under the row's name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "j2534.h"
#include "pt_device_info.h"
#include "pt_error.h"
#include "pt_protocol_info.h"
#include "pt_rates.h"
#include "report.h"

namespace {

// Goes into Value before a query. A row that expects it back says that the query must leave Value
// untouched.
constexpr uint32_t kKept = 0xC0FFEE;

// The set of addresses a test declares open. The predicate from inUse() captures this object by
// pointer, so the object must outlive it; addresses inserted later are seen too.
struct sOpenChannels {
    std::set<cQuarnAddress> open;
    quarn_address_in_use_t inUse() const
    {
        return [this](const cQuarnAddress& a) { return open.count(a) != 0; };
    }
};

// Asks for one parameter and returns the entry as the query left it. Supported starts as 0xBAD, so
// an expected 0 or 1 can come only from a write. The default channels object lives until the call
// is over, long enough for the predicate that points to it.
SPARAM ask_device(const quarn_topology_t& topology, uint32_t parameter, uint32_t value = kKept,
                  const sOpenChannels& channels = {})
{
    SPARAM entry{parameter, value, 0xBAD};
    quarn_get_device_info(topology, channels.inUse(), entry);
    return entry;
}

// One device query and its expected answer. Value goes in as kKept in each row, so the row has no
// field for it.
struct sInfoCase {
    const char* name;
    sReport report;
    eLinNode lin;
    uint32_t parameter;
    uint32_t supported;
    uint32_t value;
};

// Two kinds of "no" are kept apart here. A resource the interface lacks is still answered, with
// Supported 1 and Value 0, while a parameter that gets no answer has Supported 0 and keeps its
// Value.
TEST(DeviceInfo, CountsOverReports)
{
    const sReport can01{{0, 1}};
    const sReport full{{0, 1, 2, 3, 4, 5, 6}, true};
    // In the CAN rows the second byte of the value grows with the boards: boards 0 and 1 give
    // 0x201, and board 0 alone gives 0x101 in PinQueryWantsAFreeController. The single-wire and
    // fault-tolerant rows stay at 0x100, since just board 6 of the seven has them.
    const sInfoCase cases[] = {
        {"CAN on boards 0 and 1", can01, eLinNode::none, CAN_SUPPORTED, 1, 0x201},
        {"CAN controllers on boards 0 and 1", can01, eLinNode::none, CAN_SIMULTANEOUS, 1, 0x201},
        {"ISO 15765 on boards 0 and 1", can01, eLinNode::none, ISO15765_SUPPORTED, 1, 0x201},
        {"no J1939 resource", can01, eLinNode::none, J1939_SUPPORTED, 1, 0},
        {"no J1850", can01, eLinNode::none, J1850PWM_SUPPORTED, 1, 0},
        {"no SCI", can01, eLinNode::none, SCI_A_ENGINE_SUPPORTED, 1, 0},
        {"no SCI controller", can01, eLinNode::none, SCI_B_TRANS_SIMULTANEOUS, 1, 0},
        {"no single-wire on boards 0 and 1", can01, eLinNode::none, SW_CAN_SUPPORTED, 1, 0},
        // The LIN board's CAN adds the pins 7/2 but, as controller 0 of board 1, no controller.
        {"CAN pin pairs of the full interface", full, eLinNode::usbLIN, CAN_SUPPORTED, 1, 0x801},
        {"CAN controllers of the full interface", full, eLinNode::usbLIN, CAN_SIMULTANEOUS, 1, 0x701},
        {"single-wire on board 6", full, eLinNode::none, SW_CAN_SUPPORTED, 1, 0x100},
        {"single-wire ISO 15765 controllers", full, eLinNode::none, SW_ISO15765_SIMULTANEOUS, 1, 0x100},
        {"fault-tolerant on board 6", full, eLinNode::none, FT_CAN_SUPPORTED, 1, 0x100},
        {"fault-tolerant ISO 15765", full, eLinNode::none, FT_ISO15765_SUPPORTED, 1, 0x100},
        {"LIN pins on usbLIN", full, eLinNode::usbLIN, LIN_SUPPORTED, 1, 0x200},
        {"no LIN board", full, eLinNode::none, LIN_SUPPORTED, 1, 0},
        {"analog is never offered", full, eLinNode::none, ANALOG_IN_SUPPORTED, 1, 0},
        {"analog simultaneous", full, eLinNode::none, ANALOG_IN_SIMULTANEOUS, 1, 0},
        {"non-volatile storage", can01, eLinNode::none, MAX_NON_VOLATILE_STORAGE, 1, 10},
        {"serial number is not answered", full, eLinNode::none, SERIAL_NUMBER, 0, kKept},
        {"J1939 pins on the J1939 connector", full, eLinNode::none, J1939_PS_J1939, 0, kKept},
        {"part number", full, eLinNode::none, PART_NUMBER, 0, kKept},
        {"unknown parameter", full, eLinNode::none, 0xFFFFFFFF, 0, kKept},
        {"zero", full, eLinNode::none, 0, 0, kKept},
    };
    for (const sInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The topology is built anew for each row, because the report and the LIN node vary
        // between rows.
        const SPARAM entry = ask_device(topology_of(c.report, c.lin), c.parameter);
        EXPECT_EQ(entry.Supported, c.supported);
        EXPECT_EQ(entry.Value, c.value);
        // The query may fill in Supported and Value but must not change which parameter was asked
        // for.
        EXPECT_EQ(entry.Parameter, c.parameter);
    }
}

// One pin query. The query number is both the Value passed in and the Value expected back.
struct sPinCase {
    const char* name;
    uint32_t parameter;
    uint32_t query;
    uint32_t supported;
};

TEST(DeviceInfo, PinQueries)
{
    const quarn_topology_t topology = topology_of({{0, 5}});
    // A query holds one pin in each 16-bit half, with pin n as bit n-1. For 0x00202000 the high
    // half is 0x0020, bit 5, pin 6, and the low half is 0x2000, bit 13, pin 14. Swapped halves, an
    // empty half or two bits in one half, such as 0x0060 for pins 6 and 7, must be refused.
    const sPinCase cases[] = {
        {"CAN on pins 6 and 2", CAN_PS_J1962, 0x00200002, 0},
        {"CAN on pins 6 and 14", CAN_PS_J1962, 0x00202000, 1},
        {"ISO 15765 on pins 6 and 14", ISO15765_PS_J1962, 0x00202000, 1},
        {"CAN on pins 14 and 6 reversed", CAN_PS_J1962, 0x20000020, 0},
        {"two pins in the high half", CAN_PS_J1962, 0x00602000, 0},
        {"two pins in the low half", CAN_PS_J1962, 0x00202001, 0},
        {"empty high half", CAN_PS_J1962, 0x00002000, 0},
        {"empty query", CAN_PS_J1962, 0, 0},
        {"single-wire on pin 21 is beyond the 16 query pins", SW_CAN_PS_J1962, 0x00100000, 0},
        {"no J1850 resource", J1850VPW_PS_J1962, 0x00020000, 0},
        {"no K line", ISO9141_PS_K_LINE_J1962, 0x00400000, 0},
        {"no L line", ISO14230_PS_L_LINE_J1962, 0x00404000, 0},
        {"no ground switch", SHORT_TO_GND_J1962, 0x00000020, 0},
        {"no programming voltage", PGM_VOLTAGE_J1962, 0x00200000, 0},
    };
    for (const sPinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SPARAM entry = ask_device(topology, c.parameter, c.query);
        EXPECT_EQ(entry.Supported, c.supported);
        // The answer is in Supported alone; the pins come back unchanged for a yes as well as for
        // a no.
        EXPECT_EQ(entry.Value, c.query);
    }
}

// PinQueries gets 1 for the same pins 6 and 14 while nothing is open. Here the only board has an
// open channel, so the same query must give 0.
TEST(DeviceInfo, PinQueryWantsAFreeController)
{
    const quarn_topology_t topology = topology_of({{0}});
    sOpenChannels channels;
    channels.open.insert(cQuarnAddress(0, 0x05)); // a CAN channel on board 0
    // ISO 15765 shares the CAN resource's controller.
    EXPECT_EQ(ask_device(topology, ISO15765_PS_J1962, 0x00202000, channels).Supported, 0u);
    EXPECT_EQ(ask_device(topology, CAN_PS_J1962, 0x00202000, channels).Supported, 0u);
    // Counts are over the whole topology, in use or not.
    EXPECT_EQ(ask_device(topology, CAN_SUPPORTED, 0, channels).Value, 0x101u);
}

// The device queries rest on two lookups: from a parameter to its protocol id, and from that id to
// its pin details. Different kinds of parameter, such as a pin query, a support count or a
// simultaneous count, go through the same first lookup.
TEST(DeviceInfo, LookupsThrowForValuesOutsideTheirTables)
{
    EXPECT_EQ(parameter_to_protocol(CAN_PS_J1962), uint32_t{CAN_PS});
    EXPECT_EQ(parameter_to_protocol(LIN_SUPPORTED), uint32_t{ZR_LIN_PS});
    EXPECT_EQ(parameter_to_protocol(ANALOG_IN_SIMULTANEOUS), uint32_t{ANALOG_IN_1});
    try {
        // Id 22 belongs to no protocol, so the lookup throws. ListWalkStaysInsideTheList still
        // gets the answer 10 for it from the device query.
        parameter_to_protocol(22);
        // Reached only if nothing was thrown; without it a lookup that returns quietly would pass.
        ADD_FAILURE();
    } catch (const quarnErrorBase& e) {
        EXPECT_EQ(e.code, ERR_FAILED);
        EXPECT_STREQ(e.text, "Unknown Parameter Id 22");
    }
    // Pin 21 does not fit a 16-bit half of a pin query, which is why PinQueries expects 0 for
    // single-wire.
    EXPECT_EQ(quarn_find_details(SW_CAN_PS).pinMajor, 21u);
    try {
        quarn_find_details(0x1234);
        ADD_FAILURE();
    } catch (const quarnErrorBase& e) {
        EXPECT_EQ(e.code, ERR_FAILED);
        // The text gives the id in decimal: 0x1234 is 4660.
        EXPECT_STREQ(e.text, "No definition found for Protocol ID 4660");
    }
}

TEST(DeviceInfo, ListWalkStaysInsideTheList)
{
    const quarn_topology_t topology = topology_of({{0, 1}});
    constexpr uint32_t kCount = 3;
    // Exactly kCount entries on the heap: any access beyond them is caught by the address sanitizer.
    std::unique_ptr<SPARAM[]> params(new SPARAM[kCount]{{CAN_SUPPORTED, 0, 0}, {SERIAL_NUMBER, 7, 9}, {22, 0, 0}});
    // The list only points to the entries; params goes on owning them and is read again after the
    // walk.
    SPARAM_LIST list{kCount, params.get()};
    std::string visits;
    // The callback gets a position counted from 1, the total, and the entry by reference, so
    // answers land in the array itself.
    quarn_walk_sparam_list(list, [&](uint32_t i, uint32_t n, SPARAM& entry) {
        visits += std::to_string(i) + "/" + std::to_string(n) + " ";
        quarn_get_device_info(topology, [](const cQuarnAddress&) { return false; }, entry);
    });
    EXPECT_EQ(visits, "1/3 2/3 3/3 ");
    EXPECT_EQ(params[0].Value, 0x201u);
    EXPECT_EQ(params[0].Supported, 1u);
    // The unanswered entry keeps its 7, but its Supported goes from 9 to 0. It must not stop the
    // walk either, as the third entry is still answered.
    EXPECT_EQ(params[1].Value, 7u);
    EXPECT_EQ(params[1].Supported, 0u);
    EXPECT_EQ(params[2].Value, 10u);

    // With a count of 0 the null pointer must not be followed and the callback must not run.
    SPARAM_LIST empty{0, nullptr};
    quarn_walk_sparam_list(empty, [](uint32_t, uint32_t, SPARAM&) { ADD_FAILURE(); });
}

// One protocol query. The given value and the expected answer are separate fields, since fixed
// limits replace the value while data rate queries hand it back.
struct sProtocolCase {
    const char* name;
    bool strict;
    uint32_t ProtocolID;
    uint32_t parameter;
    uint32_t value; // given
    uint32_t supported;
    uint32_t answer;
};

TEST(ProtocolInfo, FixedAnswersAndRates)
{
    // In the data rate rows Value is the question and comes back as given, with the verdict in
    // Supported. Strict narrows the high-speed rates: plain CAN at 1000000 is refused under it,
    // 250000 is not. Some capability rows, such as the ISO9141 L line, set Supported to 1 and
    // still leave Value alone.
    const sProtocolCase cases[] = {
        {"timestamp resolution of any protocol", false, 0x20, TIMESTAMP_RESOLUTION, kKept, 1, 100},
        {"ISO 15765 has no pass filter answer", false, ISO15765, MAX_PASS_FILTER, kKept, 0, kKept},
        {"CAN pass filters", false, CAN_CH2, MAX_PASS_FILTER, kKept, 1, 10},
        {"J1850PWM filter length", false, J1850PWM, MAX_FILTER_MSG_LENGTH, kKept, 1, 10},
        {"LIN filter length", false, ZR_LIN_PS, MAX_FILTER_MSG_LENGTH, kKept, 1, 12},
        {"LIN periodic length not answered", false, ZR_LIN_PS, MAX_PERIODIC_MSG_LENGTH, kKept, 0, kKept},
        {"LIN periodic messages", false, ZR_LIN_PS, MAX_PERIODIC_MSGS, kKept, 1, 10},
        {"ISO 15765 periodic length", false, ISO15765_CH5, MAX_PERIODIC_MSG_LENGTH, kKept, 1, 11},
        {"analog periodic messages", false, ANALOG_IN_1, MAX_PERIODIC_MSGS, kKept, 0, kKept},
        {"UART echo has no repeat", false, UART_ECHO_BYTE_PS, MAX_REPEAT_MESSAGING, kKept, 0, kKept},
        {"ISO9141 parity", false, ISO9141_PS, PARITY_SUPPORTED, kKept, 1, 7},
        {"GM UART data bits", false, GM_UART_PS, DATA_BITS_SUPPORTED, kKept, 1, 3},
        {"ISO14230 five-baud", false, ISO14230, FIVE_BAUD_MOD_SUPPORTED, kKept, 1, 15},
        {"ISO9141 L line keeps the value", false, ISO9141, L_LINE_SUPPORTED, kKept, 1, kKept},
        {"no L line on ISO9141_PS", false, ISO9141_PS, L_LINE_SUPPORTED, kKept, 0, kKept},
        {"mixed format on single-wire ISO 15765", false, SW_ISO15765_PS, CAN_MIXED_FORMAT_SUPPORTED, kKept, 1, kKept},
        {"flow-control filters", false, FT_ISO15765_PS, MAX_FLOW_CONTROL_FILTER, kKept, 1, 64},
        {"WFT max", false, ISO15765_PS, MAX_ISO15765_WFT_MAX, kKept, 1, 255},
        {"J1850PWM functional lookup", false, J1850PWM_PS, MAX_FUNCT_MSG_LOOKUP, kKept, 1, 256},
        {"receive buffer size never answered", false, CAN, MAX_RX_BUFFER_SIZE, kKept, 0, kKept},
        {"CAN 500000", false, CAN_CH3, DESIRED_DATA_RATE, 500000, 1, 500000},
        {"CAN 1000000 strict", true, CAN, DESIRED_DATA_RATE, 1000000, 0, 1000000},
        {"CAN 250000 strict", true, CAN_PS, DESIRED_DATA_RATE, 250000, 1, 250000},
        {"CAN 12345", false, CAN, DESIRED_DATA_RATE, 12345, 0, 12345},
        {"ISO 15765 1000000", false, ISO15765, DESIRED_DATA_RATE, 1000000, 1, 1000000},
        {"single-wire rate not answered", false, SW_CAN_PS, DESIRED_DATA_RATE, 83333, 0, 83333},
        {"fault-tolerant CAN 500000", false, FT_CAN_PS, DESIRED_DATA_RATE, 500000, 0, 500000},
        {"fault-tolerant CAN 125000", false, FT_CAN_PS, DESIRED_DATA_RATE, 125000, 1, 125000},
        {"fault-tolerant ISO 15765 200000", false, FT_ISO15765_PS, DESIRED_DATA_RATE, 200000, 0, 200000},
        {"fault-tolerant CAN channel 1000000", false, 0x9480, DESIRED_DATA_RATE, 1000000, 0, 1000000},
        {"fault-tolerant ISO channel 166667", false, 0x957F, DESIRED_DATA_RATE, 166667, 1, 166667},
        {"fault-tolerant CAN, strict, 33333", true, FT_CAN_PS, DESIRED_DATA_RATE, 33333, 1, 33333},
        {"LIN 19200", false, ZR_LIN_PS, DESIRED_DATA_RATE, 19200, 1, 19200},
        {"LIN 500000", false, ZR_LIN_PS, DESIRED_DATA_RATE, 500000, 0, 500000},
        {"parameter 0", false, CAN, 0, kKept, 0, kKept},
        {"parameter 28", false, CAN, 28, kKept, 0, kKept},
    };
    for (const sProtocolCase& c : cases) {
        SCOPED_TRACE(c.name);
        // As in ask_device, 0xBAD shows a Supported that was not written.
        SPARAM entry{c.parameter, c.value, 0xBAD};
        quarn_get_protocol_info(c.strict, c.ProtocolID, entry);
        EXPECT_EQ(entry.Supported, c.supported);
        EXPECT_EQ(entry.Value, c.answer);
    }
}

// Ids are sorted into families by range, and the rows sit on the edges: 0x917F is still family 1
// and 0x9180 already 3, 0x94FF is 7 and 0x9500 is 8. An id that belongs to no range gives 0, as
// 0x9880 does right after the end of family 17.
TEST(ProtocolInfo, FamilyBoundaries)
{
    const struct {
        uint32_t ProtocolID;
        uint32_t family;
    } cases[] = {
        {J1850PWM, 1},       {0x9100, 1},         {0x917F, 1},     {0x9180, 3},     {J1850VPW_PS, 2},
        {0x90FF, 2},         {ISO9141_PS, 4},     {ISO14230_PS, 6}, {FT_CAN_PS, 7}, {0x907F, 7},
        {0x9480, 7},         {0x94FF, 7},         {0x9500, 8},     {FT_ISO15765_PS, 8}, {SCI_B_TRANS, 9},
        {0x9400, 9},         {SW_CAN_PS, 10},     {0x93FF, 11},    {0x95FF, 12},    {0x967F, 13},
        {0x96FF, 14},        {J1939_PS, 15},      {0x97FF, 16},    {0x987F, 17},    {0x9880, 0},
        {ANALOG_IN_1, 18},   {0xC01E, 18},        {0xC01F, 0},     {0x0FFFFFFF, 0}, {ZR_LIN_PS, 19},
        {0xFFFFFFFF, 19},    {0, 0},              {11, 0},         {0x8011, 0},
    };
    // The failing id is printed in hex, the form most rows use.
    for (const auto& c : cases)
        EXPECT_EQ(protocol_family_index(c.ProtocolID), c.family) << std::hex << c.ProtocolID;
}

// The tables are nested: each single-wire rate is also a fault-tolerant one, and each of those a
// high-speed one. A rate added to a smaller table must therefore be in the larger ones too.
TEST(RateTables, TablesOfTheChannelKinds)
{
    for (uint32_t rate : kFaultTolerantRates)
        EXPECT_TRUE(rate_in_table(rate, kHighSpeedRates)) << rate;
    for (uint32_t rate : kSingleWireRates)
        EXPECT_TRUE(rate_in_table(rate, kFaultTolerantRates)) << rate;
    // The nesting checks would not notice a rate missing from a smaller table; the sizes do.
    EXPECT_EQ(std::size(kHighSpeedRates), 17u);
    EXPECT_EQ(std::size(kFaultTolerantRates), 11u);
    // The same rate passes or fails by the strict flag alone, so the flag has to be handed on
    // unchanged.
    EXPECT_TRUE(valid_high_speed_rate(false, 1000000));
    EXPECT_FALSE(valid_high_speed_rate(true, 1000000));
    EXPECT_TRUE(valid_high_speed_rate(true, 125000));
    EXPECT_FALSE(valid_high_speed_rate(true, 83333));
    // A long rate wider than 32 bits is not its low half.
    if (sizeof(unsigned long) > 4) {
        // The value is 4294967296 + 500000. Cut to 32 bits it would be 500000, a valid rate, so
        // the check must compare the full width. Where long has 32 bits the cast itself would cut
        // it, hence the size test around this.
        EXPECT_FALSE(valid_high_speed_rate(false, static_cast<unsigned long>(uint64_t{1} << 32 | 500000)));
    }
}

} // namespace
