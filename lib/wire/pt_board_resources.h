// What the boards of the interface offer, and where the firmware's board report says which boards
// are fitted: the resources of each board type (address byte, controller, kinds and pins), and the
// words of the cGetBoardInfo reply. The library builds its topology from them, the firmware
// simulator its own boards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "pt_address.h"
#include "pt_codes.h"

struct sQuarnResource {
    cQuarnAddress address;
    uint8_t index; // controller index on its board
    quarn_controller_t controller;
    quarn_transceiver_t transceiver;
    quarn_dialect_t dialect;
    quarn_pins_t pins;
};

// Field by field; scans of a topology therefore meet resources in increasing address value.
bool operator<(const sQuarnResource& a, const sQuarnResource& b);

using quarn_topology_t = std::set<sQuarnResource>;

// One resource of a board type.
struct quarn_master_list_t {
    uint8_t board_type;
    uint8_t addr;
    uint8_t index;
    uint32_t controller;
    uint32_t transceiver;
    uint32_t dialect;
    uint32_t pinMajor;
    uint32_t pinMinor;
};

constexpr size_t kMasterListRows = 27;
extern const quarn_master_list_t master_list[kMasterListRows];
// The resource that a row stands for on the board with that number.
sQuarnResource board_resource(const quarn_master_list_t& row, uint8_t boardNumber);

// What configuration word kFixedListConfiguration selects in place of the master list.
constexpr uint32_t kFixedListConfiguration = 8;
constexpr size_t kFixedListRows = 12;
extern const quarn_master_list_t fixed_list[kFixedListRows];

// The cGetBoardInfo reply: a response buffer holds at most kBoardReportMaxSize bytes, and a
// reply shorter than kBoardReportMinSize lacks the words the topology is built from.
constexpr size_t kBoardReportMaxSize = 200;
constexpr size_t kBoardReportMinSize = 92;

// Where the words lie in the reply, counted from the start of the frame: one word per CAN slot
// (board type slot + 1 on board number slot), the analog board's word and the configuration word.
constexpr size_t kCanWordOffset = 56;
constexpr size_t kAdcWordOffset = 84;
constexpr size_t kConfigurationWordOffset = 88;
constexpr unsigned kCanSlots = 7;
// The CAN slots, then the analog board, the LIN board and the LINe board.
constexpr unsigned kSlots = 10;
constexpr uint8_t kAdcBoardType = 8;
constexpr uint8_t kLinBoardType = 9;
constexpr uint8_t kLinEBoardType = 10;
// The board numbers of the analog board (on the main board) and of either LIN board.
constexpr uint8_t kAdcBoardNumber = 0;
constexpr uint8_t kLinBoardNumber = 1;
