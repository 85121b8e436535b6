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

sim_bytes_t board_report_body(const sFirmwareConfig& config)
{
    // Offsets below count from the start of the frame; the body starts behind the header.
    sim_bytes_t frame(kBoardReportMinSize, 0);
    for (size_t slot = 0; slot < sFirmwareConfig::kCanSlots; ++slot)
        fw_put_u32(frame, kCanWordOffset + 4 * slot, config.canSlots[slot] ? 1 : 0);
    fw_put_u32(frame, kAdcWordOffset, config.analogBoard ? 1 : 0);
    fw_put_u32(frame, kConfigurationWordOffset, config.configurationWord);
    return sim_bytes_t(frame.begin() + kWireHeaderSize, frame.end());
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
