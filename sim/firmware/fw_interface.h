// The whole simulated interface in one object: the simulator serving a root directory and the
// firmware behind it, built from one configuration, taken down in the order that lets the
// firmware's timed sends end before the links do.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fw_config.h"
#include "fw_firmware.h"
#include "vf_simulator.h"

class cSimulatedInterface {
public:
    using model_factory_t = std::function<std::shared_ptr<cFirmwareModel>(cVfSimulator&)>;

    cSimulatedInterface(const std::string& root, const sFirmwareConfig& config = {});
    // The same with the device nodes chosen apart from the boards (a missing analog node).
    cSimulatedInterface(const sSimConfig& links, const sFirmwareConfig& config);
    // A firmware model of a test's own in place of the firmware.
    cSimulatedInterface(const sSimConfig& links, const model_factory_t& makeModel);
    ~cSimulatedInterface();
    cSimulatedInterface(const cSimulatedInterface&) = delete;
    cSimulatedInterface& operator=(const cSimulatedInterface&) = delete;

    cVfSimulator& sim() { return *simulator; }
    // The firmware: only on an interface built with it, not with a model of a test's own.
    cFirmware& fw() { return *firmware; }
    cFirmwareModel& model() { return *current; }

private:
    std::unique_ptr<cVfSimulator> simulator;
    std::shared_ptr<cFirmware> firmware;
    std::shared_ptr<cFirmwareModel> current;
};
