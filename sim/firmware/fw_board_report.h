// The firmware's report of its boards (the cGetBoardInfo answer) and the resources it has.
#pragma once

#include "fw_config.h"
#include "pt_board_report.h"
#include "sim_frames.h"

// The boards the configuration fits and its configuration word.
sBoardReport board_report(const sFirmwareConfig& config);
// The cGetBoardInfo answer under `header`: retval 0, then that report.
sim_bytes_t board_report_frame(const wireframe_header_t& header, const sFirmwareConfig& config);

// Every resource of the interface: what its report stands for on the main board, and the
// resources of each LIN board that is plugged in.
quarn_topology_t firmware_resources(const sFirmwareConfig& config);
