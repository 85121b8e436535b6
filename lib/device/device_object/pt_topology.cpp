#include "pt_topology.h"

#include <cstdio>
#include <ostream>
#include <tuple>

#include "pt_bytes.h"
#include "pt_error.h"

bool operator<(const sQuarnResource& a, const sQuarnResource& b)
{
    auto key = [](const sQuarnResource& r) {
        return std::make_tuple(r.address.value(), r.index, static_cast<uint32_t>(r.controller),
                               static_cast<uint32_t>(r.transceiver), static_cast<uint32_t>(r.dialect),
                               r.pins.pinMajor, r.pins.pinMinor);
    };
    return key(a) < key(b);
}

// Columns: board type, address byte, controller index, controller, transceiver, dialect, pins.
const quarn_master_list_t master_list[kMasterListRows] = {
    {1, 0x05, 0, 0, 0, 1, 6, 14},   {1, 0x06, 0, 0, 0, 2, 6, 14},
    {2, 0x05, 0, 0, 0, 1, 3, 11},   {2, 0x06, 0, 0, 0, 2, 3, 11},
    {3, 0x05, 0, 0, 0, 1, 12, 13},  {3, 0x06, 0, 0, 0, 2, 12, 13},
    {4, 0x05, 0, 0, 0, 1, 8, 9},    {4, 0x06, 0, 0, 0, 2, 8, 9},
    {5, 0x05, 0, 0, 0, 1, 19, 20},  {5, 0x06, 0, 0, 0, 2, 19, 20},
    {6, 0x05, 0, 0, 0, 1, 21, 22},  {6, 0x06, 0, 0, 0, 2, 21, 22},
    {6, 0x25, 0, 0, 2, 1, 21, 22},  {6, 0x26, 0, 0, 2, 2, 21, 22},
    {6, 0x45, 0, 0, 1, 1, 21, 0},   {6, 0x46, 0, 0, 1, 2, 21, 0},
    {7, 0x05, 0, 0, 0, 1, 23, 24},  {7, 0x06, 0, 0, 0, 2, 23, 24},
    {8, 0x12, 1, 6, 12, 5, 29, 0},
    {9, 0xC5, 0, 0, 0, 1, 7, 2},    {9, 0xC6, 0, 0, 0, 2, 7, 2},
    {9, 0xD3, 1, 1, 13, 6, 1, 0},   {9, 0xDC, 2, 1, 13, 6, 4, 0},
    {10, 0xE5, 0, 0, 0, 1, 37, 32}, {10, 0xE6, 0, 0, 0, 2, 37, 32},
    {10, 0xF3, 1, 1, 13, 6, 31, 0}, {10, 0xFC, 2, 1, 13, 6, 34, 0},
};

namespace {

// What the configuration word 8 selects in place of the master list.
constexpr uint32_t kFixedListConfiguration = 8;
const quarn_master_list_t fixed_list[] = {
    {1, 0x05, 0, 0, 0, 1, 6, 14},   {1, 0x06, 0, 0, 0, 2, 6, 14},
    {2, 0x05, 0, 0, 0, 1, 3, 11},   {2, 0x06, 0, 0, 0, 2, 3, 11},
    {2, 0x25, 0, 0, 2, 1, 21, 22},  {2, 0x26, 0, 0, 2, 2, 21, 22},
    {2, 0x45, 0, 0, 1, 1, 21, 0},   {2, 0x46, 0, 0, 1, 2, 21, 0},
    {10, 0xE5, 0, 0, 0, 1, 37, 32}, {10, 0xE6, 0, 0, 0, 2, 37, 32},
    {10, 0xF3, 1, 1, 13, 6, 31, 0}, {10, 0xFC, 2, 1, 13, 6, 34, 0},
};

constexpr size_t kCanWordOffset = 56; // seven words, one per CAN slot
constexpr size_t kAdcWordOffset = 84;
constexpr size_t kConfigurationWordOffset = 88;
constexpr unsigned kCanSlots = 7;
constexpr unsigned kSlots = 10;
constexpr uint8_t kAdcBoardType = 8;
constexpr uint8_t kLinBoardType = 9;
constexpr uint8_t kLinEBoardType = 10;

struct sSlot {
    uint8_t boardType; // 0: absent
    uint8_t boardNumber;
};

sSlot slot_board(unsigned slot, const uint8_t* report, eLinNode linNode)
{
    if (slot < kCanSlots) {
        const bool present = read_u32(report + kCanWordOffset + 4 * slot) != 0;
        return {static_cast<uint8_t>(present ? slot + 1 : 0), static_cast<uint8_t>(slot)};
    }
    if (slot == kCanSlots)
        return {static_cast<uint8_t>(read_u32(report + kAdcWordOffset) != 0 ? kAdcBoardType : 0), 0};
    if (slot == kCanSlots + 1)
        return {static_cast<uint8_t>(linNode == eLinNode::usbLIN ? kLinBoardType : 0), 1};
    return {static_cast<uint8_t>(linNode == eLinNode::usbLINe ? kLinEBoardType : 0), 1};
}

const char* present_line(uint8_t boardType)
{
    switch (boardType) {
    case kAdcBoardType: return "  *** Debug - ADC Board Present ***";
    case kLinBoardType: return "  *** Debug - LIN Board Present ***";
    case kLinEBoardType: return "  *** Debug - LINe Board Present ***";
    default: return nullptr;
    }
}

sQuarnResource resource_of(const quarn_master_list_t& row, uint8_t boardNumber)
{
    return {cQuarnAddress(boardNumber, row.addr),
            row.index,
            static_cast<quarn_controller_t>(row.controller),
            static_cast<quarn_transceiver_t>(row.transceiver),
            static_cast<quarn_dialect_t>(row.dialect),
            {row.pinMajor, row.pinMinor}};
}

} // namespace

eLinNode quarn_lin_node_to_start(bool linBoardPresent, bool linEBoardPresent)
{
    if (linBoardPresent)
        return eLinNode::usbLIN;
    return linEBoardPresent ? eLinNode::usbLINe : eLinNode::none;
}

sQuarnConfiguration quarn_read_board_report(cPassThruDevice* device, const uint8_t* report, size_t length,
                                            eLinNode linNode, std::ostream* log)
{
    if (report == nullptr || length < kBoardReportMinSize) {
        quarnError error(device);
        char text[96];
        std::snprintf(text, sizeof text, "Board report too short: %u bytes, need %u",
                      static_cast<unsigned>(report == nullptr ? 0 : length),
                      static_cast<unsigned>(kBoardReportMinSize));
        error.stream << text;
        throw quarnErrorBase(error);
    }

    sQuarnConfiguration configuration{read_u32(report + kAdcWordOffset) != 0, {}};
    const bool fixed = read_u32(report + kConfigurationWordOffset) == kFixedListConfiguration;

    for (unsigned slot = 0; slot < kSlots; ++slot) {
        const sSlot board = slot_board(slot, report, linNode);
        if (log != nullptr) {
            if (const char* line = present_line(board.boardType))
                *log << line << '\n';
            *log << "  board_num=" << slot << '\n';
        }
        if (board.boardType == 0)
            continue;
        if (fixed) {
            for (const quarn_master_list_t& row : fixed_list)
                if (row.board_type == board.boardType)
                    configuration.topologyList.insert(resource_of(row, board.boardNumber));
            continue;
        }
        for (size_t i = 0; i < kMasterListRows; ++i) {
            const quarn_master_list_t& row = master_list[i];
            if (row.board_type != board.boardType)
                continue;
            const sQuarnResource resource = resource_of(row, board.boardNumber);
            configuration.topologyList.insert(resource);
            if (log != nullptr) {
                char line[80];
                std::snprintf(line, sizeof line, "    master_list[%u], board_type=%u, address=0x%04x",
                              static_cast<unsigned>(i), static_cast<unsigned>(row.board_type),
                              static_cast<unsigned>(resource.address.value()));
                *log << line << '\n';
            }
        }
    }
    return configuration;
}
