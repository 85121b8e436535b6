#include "fw_board_report.h"

#include "fw_frames.h"

namespace {

constexpr size_t kCanWordOffset = 56;
constexpr size_t kAdcWordOffset = 84;
constexpr size_t kConfigurationWordOffset = 88;

sim_bytes_t report_frame(const sFirmwareConfig& config)
{
    sim_bytes_t frame(kWireHeaderSize);
    const sim_bytes_t body = board_report_body(config);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

void add_resources(quarn_topology_t& resources, const sim_bytes_t& report, eLinNode node)
{
    const sQuarnConfiguration read = quarn_read_board_report(nullptr, report.data(), report.size(), node, nullptr);
    resources.insert(read.topologyList.begin(), read.topologyList.end());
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
    const sim_bytes_t report = report_frame(config);
    quarn_topology_t resources;
    add_resources(resources, report, eLinNode::none);
    if (config.usbLIN)
        add_resources(resources, report, eLinNode::usbLIN);
    if (config.usbLINe)
        add_resources(resources, report, eLinNode::usbLINe);
    return resources;
}
