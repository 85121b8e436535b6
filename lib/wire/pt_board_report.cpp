#include "pt_board_report.h"

#include <cstring>

#include "pt_bytes.h"

static_assert(kCanWordOffset + 4 * kCanSlots == kAdcWordOffset, "board report layout");
static_assert(kAdcWordOffset + 4 == kConfigurationWordOffset, "board report layout");
static_assert(kConfigurationWordOffset + 4 == kBoardReportMinSize, "board report layout");
static_assert(kBoardReportMinSize <= kBoardReportMaxSize, "board report layout");

size_t encode_board_report(uint8_t* frame, const wireframe_header_t& header, uint32_t retval,
                           const sBoardReport& report)
{
    memset(frame, 0, kBoardReportMinSize);
    encode_header(frame, header);
    write_u32(frame + offsetof(resp_general_t, retval), retval);
    for (unsigned slot = 0; slot < kCanSlots; ++slot)
        write_u32(frame + kCanWordOffset + 4 * slot, report.canSlots[slot]);
    write_u32(frame + kAdcWordOffset, report.adc);
    write_u32(frame + kConfigurationWordOffset, report.configuration);
    return kBoardReportMinSize;
}

std::optional<sBoardReport> decode_board_report(const uint8_t* frame, size_t length)
{
    if (length < kBoardReportMinSize)
        return std::nullopt;
    sBoardReport report;
    for (unsigned slot = 0; slot < kCanSlots; ++slot)
        report.canSlots[slot] = read_u32(frame + kCanWordOffset + 4 * slot);
    report.adc = read_u32(frame + kAdcWordOffset);
    report.configuration = read_u32(frame + kConfigurationWordOffset);
    return report;
}
