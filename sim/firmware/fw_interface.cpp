#include "fw_interface.h"

cSimulatedInterface::cSimulatedInterface(const std::string& root, const sFirmwareConfig& config)
    : cSimulatedInterface(link_config(config, root), config)
{
}

cSimulatedInterface::cSimulatedInterface(const sSimConfig& links, const sFirmwareConfig& config)
    : simulator(std::make_unique<cVfSimulator>(links)), firmware(std::make_shared<cFirmware>(*simulator, config))
{
    simulator->set_model(firmware);
}

cSimulatedInterface::~cSimulatedInterface()
{
    firmware->stop();
    simulator->set_model(nullptr);
    simulator.reset();
}
