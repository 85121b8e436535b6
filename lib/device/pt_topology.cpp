#include "pt_topology.h"

#include <cstdio>
#include <ostream>

#include "pt_board_report.h"
#include "pt_error.h"

namespace {

struct sSlot {
    uint8_t boardType; // 0: absent
    uint8_t boardNumber;
};

sSlot slot_board(unsigned slot, const sBoardReport& report, eLinNode linNode)
{
    if (slot < kCanSlots) {
        const bool present = report.canSlots[slot] != 0;
        return {static_cast<uint8_t>(present ? slot + 1 : 0), static_cast<uint8_t>(slot)};
    }
    if (slot == kCanSlots)
        return {static_cast<uint8_t>(report.adc != 0 ? kAdcBoardType : 0), kAdcBoardNumber};
    if (slot == kCanSlots + 1)
        return {static_cast<uint8_t>(linNode == eLinNode::usbLIN ? kLinBoardType : 0), kLinBoardNumber};
    return {static_cast<uint8_t>(linNode == eLinNode::usbLINe ? kLinEBoardType : 0), kLinBoardNumber};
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

} // namespace

eLinNode quarn_lin_node_to_start(bool linBoardPresent, bool linEBoardPresent)
{
    if (linBoardPresent)
        return eLinNode::usbLIN;
    return linEBoardPresent ? eLinNode::usbLINe : eLinNode::none;
}

sQuarnConfiguration quarn_read_board_report(cRegisteredDevice* device, const uint8_t* report, size_t length,
                                            eLinNode linNode, std::ostream* log)
{
    const std::optional<sBoardReport> words =
        report == nullptr ? std::nullopt : decode_board_report(report, length);
    if (!words) {
        quarnError error(device);
        char text[96];
        std::snprintf(text, sizeof text, "Board report too short: %u bytes, need %u",
                      static_cast<unsigned>(report == nullptr ? 0 : length),
                      static_cast<unsigned>(kBoardReportMinSize));
        error.stream << text;
        throw quarnErrorBase(error);
    }

    sQuarnConfiguration configuration{words->adc != 0, {}};
    const bool fixed = words->configuration == kFixedListConfiguration;

    for (unsigned slot = 0; slot < kSlots; ++slot) {
        const sSlot board = slot_board(slot, *words, linNode);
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
                    configuration.topologyList.insert(board_resource(row, board.boardNumber));
            continue;
        }
        for (size_t i = 0; i < kMasterListRows; ++i) {
            const quarn_master_list_t& row = master_list[i];
            if (row.board_type != board.boardType)
                continue;
            const sQuarnResource resource = board_resource(row, board.boardNumber);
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
