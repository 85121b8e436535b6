// The device parameters each resource keeps (cSetValue, cGetValue) and their values after a
// reset. A parameter a resource does not keep is refused with eNotSupported.
#pragma once

#include <cstdint>
#include <map>

#include "fw_config.h"
#include "pt_board_resources.h"

using param_store_t = std::map<uint32_t, uint32_t>;

// The device itself (address 0x00, 0xFE). Its time and vehicle voltage are read live.
param_store_t device_parameters(const sFirmwareConfig& config);
// A controller resource, as its channel opens; `baud` is the rate it opens at.
param_store_t resource_parameters(const sQuarnResource& resource, const sFirmwareConfig& config, uint32_t baud);
