// The whole simulated interface in one object: the simulator serving a root directory and the
// firmware behind it, built from one configuration, taken down in the order that lets the
// firmware's timed sends end before the links do.
#pragma once

#include <memory>
#include <string>

#include "fw_config.h"
#include "fw_firmware.h"
#include "vf_simulator.h"

class cSimulatedInterface {
public:
    cSimulatedInterface(const std::string& root, const sFirmwareConfig& config = {});
    // The same with the device nodes chosen apart from the boards (a missing analog node).
    cSimulatedInterface(const sSimConfig& links, const sFirmwareConfig& config);
    ~cSimulatedInterface();
    cSimulatedInterface(const cSimulatedInterface&) = delete;
    cSimulatedInterface& operator=(const cSimulatedInterface&) = delete;

    cVfSimulator& sim() { return *simulator; }
    cFirmware& fw() { return *firmware; }

private:
    std::unique_ptr<cVfSimulator> simulator;
    std::shared_ptr<cFirmware> firmware;
};
