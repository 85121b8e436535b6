/*
 * Feeds hand-built board reports to the topology reader and compares the resources that come back,
 * in order, with literal tables. The reader gets a report's bytes plus the LIN node chosen by the
 * caller, and gives back a resource list and an analog flag, or throws when the report is too
 * short. Further tests pin down what the list relies on: how addresses, pins and controllers sort,
 * and which pins and line settings a protocol number maps to. The tests share no variables and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "j2534.h"
#include "pt_error.h"
#include "pt_protocol_map.h"
#include "report.h"

namespace {

// address value, pins
struct sExpected {
    // Device address in the high byte and board number in the low byte: cQuarnAddress(1, 0x05) has
    // the value 0x0501.
    uint16_t address;
    uint32_t pinMajor;
    uint32_t pinMinor;
};

struct sTopologyCase {
    const char* name;
    sReport report;
    eLinNode lin;
    std::vector<sExpected> resources; // in topology order
};

TEST(Topology, FromBoardReports)
{
    const sTopologyCase cases[] = {
        {"can board 0 only", {{0}}, eLinNode::none, {{0x0500, 6, 14}, {0x0600, 6, 14}}},
        {"can boards 0 and 1 by address value",
         {{0, 1}},
         eLinNode::none,
         {{0x0500, 6, 14}, {0x0501, 3, 11}, {0x0600, 6, 14}, {0x0601, 3, 11}}},
        {"can board 5 with single-wire and fault-tolerant",
         {{5}},
         eLinNode::none,
         {{0x0505, 21, 22}, {0x0605, 21, 22}, {0x2505, 21, 22}, {0x2605, 21, 22}, {0x4505, 21, 0}, {0x4605, 21, 0}}},
        {"analog board", {{}, true}, eLinNode::none, {{0x1200, 29, 0}}},
        {"LIN board beside can board 1",
         {{1}},
         eLinNode::usbLIN,
         {{0x0501, 3, 11}, {0x0601, 3, 11}, {0xC501, 7, 2}, {0xC601, 7, 2}, {0xD301, 1, 0}, {0xDC01, 4, 0}}},
        {"LINe board", {{}}, eLinNode::usbLINe, {{0xE501, 37, 32}, {0xE601, 37, 32}, {0xF301, 31, 0}, {0xFC01, 34, 0}}},
        {"fixed list: no analog, type 3 gives nothing",
         {{0, 2}, true, 8},
         eLinNode::none,
         {{0x0500, 6, 14}, {0x0600, 6, 14}}},
        {"fixed list: board 1 gains fault-tolerant and single-wire",
         {{1}, false, 8},
         eLinNode::usbLINe,
         {{0x0501, 3, 11},
          {0x0601, 3, 11},
          {0x2501, 21, 22},
          {0x2601, 21, 22},
          {0x4501, 21, 0},
          {0x4601, 21, 0},
          {0xE501, 37, 32},
          {0xE601, 37, 32},
          {0xF301, 31, 0},
          {0xFC01, 34, 0}}},
        {"fixed list drops the usbLIN board", {{}, false, 8}, eLinNode::usbLIN, {}},
        {"nothing reported", {{}}, eLinNode::none, {}},
    };
    for (const sTopologyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const quarn_topology_t topology = topology_of(c.report, c.lin);
        // Must be fatal: the loop below indexes c.resources by position and would run past its end
        // if the topology were longer. A mismatch therefore also ends the test before the
        // remaining cases.
        ASSERT_EQ(topology.size(), c.resources.size());
        size_t i = 0;
        for (const sQuarnResource& r : topology) {
            EXPECT_EQ(r.address.value(), c.resources[i].address) << i;
            EXPECT_EQ(r.pins.pinMajor, c.resources[i].pinMajor) << i;
            EXPECT_EQ(r.pins.pinMinor, c.resources[i].pinMinor) << i;
            ++i;
        }
    }
}

TEST(Topology, ResourceKindsAndControllers)
{
    const quarn_topology_t topology = topology_of({{5}, true}, eLinNode::usbLIN);
    // Looks a resource up by address instead of position, so these checks don't depend on list
    // order. It returns a copy, and for a missing address it records a failure and hands back an
    // empty resource, because the fatal ASSERT macros can't be used in a function that returns a
    // value.
    auto find = [&](uint8_t board, uint8_t addr) {
        for (const sQuarnResource& r : topology)
            if (r.address == cQuarnAddress(board, addr))
                return r;
        ADD_FAILURE() << "no resource " << int(board) << "/" << int(addr);
        return sQuarnResource{};
    };
    // The resource listed as 0x2605 in the table above: address 0x26 on board 5.
    const sQuarnResource ft = find(5, 0x26);
    EXPECT_EQ(ft.controller, ctrlCan);
    EXPECT_EQ(ft.transceiver, xcvrFtCan);
    EXPECT_EQ(ft.dialect, dialectIso15765);
    EXPECT_EQ(ft.index, 0);
    const sQuarnResource adc = find(0, 0x12);
    EXPECT_EQ(adc.controller, ctrlAdc);
    EXPECT_EQ(adc.index, 1);
    const sQuarnResource lin = find(1, 0xDC);
    EXPECT_EQ(lin.controller, ctrlUart);
    EXPECT_EQ(lin.transceiver, xcvrLin);
    EXPECT_EQ(lin.dialect, dialectLin);
    EXPECT_EQ(lin.index, 2);
}

TEST(Topology, FlagsAndLinNodeToStart)
{
    // Configuration 8 keeps the analog input out of the topology list, as the fixed-list case
    // above shows, but the flag still follows the analog word of the report.
    const std::vector<uint8_t> analog = board_report({{}, true, 8});
    EXPECT_TRUE(quarn_read_board_report(nullptr, analog.data(), analog.size(), eLinNode::none, nullptr).adcBoardPresent);
    const std::vector<uint8_t> none = board_report({{0}});
    EXPECT_FALSE(quarn_read_board_report(nullptr, none.data(), none.size(), eLinNode::none, nullptr).adcBoardPresent);

    // Both nodes present: only the first one's link is started, so only its board is reachable.
    EXPECT_EQ(quarn_lin_node_to_start(true, true), eLinNode::usbLIN);
    EXPECT_EQ(quarn_lin_node_to_start(false, true), eLinNode::usbLINe);
    EXPECT_EQ(quarn_lin_node_to_start(false, false), eLinNode::none);
    const quarn_topology_t both = topology_of({{}}, quarn_lin_node_to_start(true, true));
    // The usbLIN resources end at address byte 0xDC and the usbLINe ones begin at 0xE5, so one
    // bound separates them. The count of 4 afterwards matters too, since an empty list would pass
    // this loop.
    for (const sQuarnResource& r : both)
        EXPECT_LT(r.address.addr, 0xE5) << "LINe resource 0x" << std::hex << r.address.value();
    EXPECT_EQ(both.size(), 4u);
}

TEST(Topology, ShortReportIsAnError)
{
    // The last length is 91, one byte short of a complete report. Each element is a size_t because
    // a braced list in a range-for needs a single element type.
    for (size_t length : {size_t{0}, size_t{12}, size_t{16}, kBoardReportMinSize - 1}) {
        SCOPED_TRACE(length);
        // Exactly the received bytes: a read beyond them is caught by the address sanitizer.
        std::vector<uint8_t> bytes = board_report({{}}, kBoardReportMinSize);
        bytes.resize(length);
        // Without this the vector could keep its 92-byte allocation, and a read past the shortened
        // end would still fall inside it.
        bytes.shrink_to_fit();
        try {
            quarn_read_board_report(nullptr, bytes.data(), bytes.size(), eLinNode::usbLIN, nullptr);
            // Reached only when the call returns without throwing; a different exception type
            // isn't caught here and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const quarnErrorBase& e) {
            EXPECT_EQ(e.code, ERR_FAILED);
            EXPECT_FALSE(e.broken);
            EXPECT_STREQ(e.text, ("Board report too short: " + std::to_string(length) + " bytes, need 92").c_str());
        }
    }
    // A length of 200 passes the minimum of 92, so it is the null pointer and not the short-report
    // check that has to cause this error.
    EXPECT_THROW(quarn_read_board_report(nullptr, nullptr, 200, eLinNode::none, nullptr), quarnErrorBase);

    // The shortest complete report and the longest one are read.
    for (size_t length : {kBoardReportMinSize, kBoardReportMaxSize}) {
        // Slot 6 is the last CAN word, bytes 80 to 83, and yields two resources at either length,
        // so the extra bytes of the longest report add nothing.
        const std::vector<uint8_t> bytes = board_report({{6}}, length);
        EXPECT_EQ(quarn_read_board_report(nullptr, bytes.data(), bytes.size(), eLinNode::none, nullptr).topologyList.size(), 2u);
    }
}

TEST(Topology, GarbledReportWordsCountAsPresence)
{
    // Any nonzero word means present; a configuration word other than 8 keeps the master list.
    std::vector<uint8_t> bytes = board_report({{}}, kBoardReportMaxSize);
    // The pattern gives a zero byte only where the low byte of i is 0xA5, so no four-byte word is
    // entirely zero. The configuration word at 88 becomes FD FC FF FE, which is 0xFEFFFCFD and not
    // 8.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0xA5 ^ i);
    const sQuarnConfiguration c = quarn_read_board_report(nullptr, bytes.data(), bytes.size(), eLinNode::none, nullptr);
    EXPECT_TRUE(c.adcBoardPresent);
    // 18 CAN resources, six of them from board 5, plus the analog input, which the debug lines
    // below show as master_list[18].
    EXPECT_EQ(c.topologyList.size(), 19u); // every CAN board and the analog input
}

TEST(Topology, DebugLines)
{
    const std::vector<uint8_t> bytes = board_report({{1}, true});
    std::ostringstream log;
    quarn_read_board_report(nullptr, bytes.data(), bytes.size(), eLinNode::usbLINe, &log);
    const std::string text = log.str();
    // Boards 0 and 2 print just their number, since their words are zero. Board 1 also prints its
    // two entries, and the index counts through the whole master list, so it starts at 2 here.
    EXPECT_NE(text.find("  board_num=0\n  board_num=1\n    master_list[2], board_type=2, address=0x0501\n"
                        "    master_list[3], board_type=2, address=0x0601\n  board_num=2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  *** Debug - ADC Board Present ***\n  board_num=7\n    master_list[18], board_type=8, "
                        "address=0x1200\n  board_num=8\n  *** Debug - LINe Board Present ***\n  board_num=9\n"),
              std::string::npos)
        << text;
    // "LINe Board" doesn't contain this text, because the e comes before the space; a match would
    // mean that the other node was reported.
    EXPECT_EQ(text.find("LIN Board"), std::string::npos);
}

TEST(AddressKeys, OrderedByValue)
{
    // A map iterates in key order, so filling it out of order and reading it back exercises the
    // address comparison. The address byte weighs more than the board: board 0xFF at 0x05 gives
    // 0x05FF, which still sorts before 0x0600.
    std::map<cQuarnAddress, int> byAddress;
    byAddress[cQuarnAddress(1, 0x05)] = 2;
    byAddress[cQuarnAddress(0, 0x06)] = 3;
    byAddress[cQuarnAddress(0, 0x05)] = 1;
    byAddress[cQuarnAddress(0xFF, 0x05)] = 99;
    byAddress[kDeviceAddress] = 4;
    std::vector<uint16_t> order;
    for (const auto& [address, unused] : byAddress)
        order.push_back(address.value());
    EXPECT_EQ(order, (std::vector<uint16_t>{0x0500, 0x0501, 0x05FF, 0x0600, 0xFE00}));
    EXPECT_EQ(kNoAddress.value(), 0xFFFF);
    EXPECT_EQ(kLinBoardAddress.value(), 0xD301);
    EXPECT_EQ(kAnalogAddress.value(), 0x1200);
    EXPECT_EQ(cQuarnAddress().value(), 0xFFFF);
}

TEST(PinPairs, OrderValueAndConflict)
{
    EXPECT_TRUE(cQuarnPins(6, 14) < cQuarnPins(7, 0));
    EXPECT_TRUE(cQuarnPins(21, 0) < cQuarnPins(21, 22));
    EXPECT_FALSE(cQuarnPins(21, 22) < cQuarnPins(21, 22));
    // The major pin goes into the high byte: 6 * 256 + 14 = 0x060E.
    EXPECT_EQ(j1962_pins_value({6, 14}), 0x060Eu);
    EXPECT_TRUE(pin_conflict(6, 6));
    // Zero means that no pin is used, so two zeros don't clash although they are equal.
    EXPECT_FALSE(pin_conflict(0, 0));
    EXPECT_FALSE(pin_conflict(6, 14));
    // The board is compared first and the controller only breaks ties, so controller 2 on board 0
    // sorts before controller 0 on board 1.
    EXPECT_TRUE(cBoardAndController(0, 2) < cBoardAndController(1, 0));
    EXPECT_TRUE(cBoardAndController(1, 0) < cBoardAndController(1, 1));
}

TEST(ProtocolMap, FindProtocol)
{
    struct {
        uint32_t ProtocolID;
        // With ISO9141_K_LINE_ONLY the K-line protocols lose their minor pin: ISO9141 goes from 7
        // and 15 to 7 and 0, while the SCI and J1850 rows keep both pins.
        uint32_t flags;
        bool found;
        uint32_t pinMajor, pinMinor, controller, transceiver, dialect;
    } const cases[] = {
        {ISO9141, 0, true, 7, 15, 1, 6, 3},
        {ISO9141, ISO9141_K_LINE_ONLY, true, 7, 0, 1, 6, 3},
        {ISO14230, ISO9141_K_LINE_ONLY, true, 7, 0, 1, 6, 4},
        {ISO9141_PS, ISO9141_K_LINE_ONLY, true, 0, 0, 1, 6, 3},
        {J1850PWM, ISO9141_K_LINE_ONLY, true, 2, 10, 2, 4, 0}, // the flag concerns the K line only
        {SCI_A_TRANS, ISO9141_K_LINE_ONLY, true, 7, 14, 1, 5, 0},
        {CAN_CH7, 0, true, 23, 24, 0, 0, 1},
        {ISO15765_CH4, 0, true, 8, 9, 0, 0, 2},
        {SW_ISO15765_PS, 0, true, 21, 0, 0, 1, 2},
        {ZR_LIN_PS, 0, true, 0, 0, 1, 13, 6},
        {TP2_0_PS, 0, true, 0, 0, 0, 0, 0},
        {ANALOG_IN_1 + 1, 0, false, 0, 0, 0, 0, 0},
        {0, 0, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ProtocolID);
        // The marker 0xDEAD shows whether a failed lookup wrote to the caller's row; it must still
        // be there when nothing was found.
        quarn_protocol_map_t row{0xDEAD, 0, 0, 0, 0, 0};
        ASSERT_EQ(quarn_find_protocol(c.ProtocolID, c.flags, row), c.found);
        if (!c.found) {
            EXPECT_EQ(row.ProtocolID, 0xDEADu);
            continue;
        }
        EXPECT_EQ(row.ProtocolID, c.ProtocolID);
        EXPECT_EQ(row.pinMajor, c.pinMajor);
        EXPECT_EQ(row.pinMinor, c.pinMinor);
        EXPECT_EQ(row.controller, c.controller);
        EXPECT_EQ(row.transceiver, c.transceiver);
        EXPECT_EQ(row.dialect, c.dialect);
    }
    // A K-line-only lookup leaves the table itself alone.
    quarn_protocol_map_t row{};
    ASSERT_TRUE(quarn_find_protocol(ISO9141, 0, row));
    EXPECT_EQ(row.pinMinor, 15u);
}

} // namespace
