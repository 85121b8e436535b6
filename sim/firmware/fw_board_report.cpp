#include "fw_board_report.h"

#include "fw_frames.h"

namespace {

// The resources of one fitted board, as its board type offers them; the configuration word that
// selects the fixed list replaces the master list for every board.
void add_board(quarn_topology_t& resources, const sFirmwareConfig& config, uint8_t boardType, uint8_t boardNumber)
{
    const bool fixed = config.configurationWord == kFixedListConfiguration;
    const quarn_master_list_t* rows = fixed ? fixed_list : master_list;
    const size_t count = fixed ? kFixedListRows : kMasterListRows;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].board_type == boardType)
            resources.insert(board_resource(rows[i], boardNumber));
}

} // namespace

sBoardReport board_report(const sFirmwareConfig& config)
{
    static_assert(sFirmwareConfig::kCanSlots == kCanSlots, "one presence word per slot");
    sBoardReport report{};
    for (size_t slot = 0; slot < kCanSlots; ++slot)
        report.canSlots[slot] = config.canSlots[slot] ? 1 : 0;
    report.adc = config.analogBoard ? 1 : 0;
    report.configuration = config.configurationWord;
    return report;
}

sim_bytes_t board_report_frame(const wireframe_header_t& header, const sFirmwareConfig& config)
{
    return encoded(kBoardReportMinSize, [&](uint8_t* frame) {
        return encode_board_report(frame, header, eSuccess, board_report(config));
    });
}

quarn_topology_t firmware_resources(const sFirmwareConfig& config)
{
    quarn_topology_t resources;
    for (size_t slot = 0; slot < sFirmwareConfig::kCanSlots; ++slot)
        if (config.canSlots[slot])
            add_board(resources, config, static_cast<uint8_t>(slot + 1), static_cast<uint8_t>(slot));
    if (config.analogBoard)
        add_board(resources, config, kAdcBoardType, kAdcBoardNumber);
    if (config.usbLIN)
        add_board(resources, config, kLinBoardType, kLinBoardNumber);
    if (config.usbLINe)
        add_board(resources, config, kLinEBoardType, kLinBoardNumber);
    return resources;
}
