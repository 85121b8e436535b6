/*
 * Builds the simulator first, because the model takes a reference to it, then registers the model
 * with it. Teardown stops and detaches the model before the simulator goes.
 */
#include "fw_interface.h"

cSimulatedInterface::cSimulatedInterface(const std::string& root, const sFirmwareConfig& config)
    : cSimulatedInterface(link_config(config, root), config)
{
}

cSimulatedInterface::cSimulatedInterface(const sSimConfig& links, const sFirmwareConfig& config)
    : simulator(std::make_unique<cVfSimulator>(links)), firmware(std::make_shared<cFirmware>(*simulator, config)),
      current(firmware)
{
    simulator->set_model(current);
}

cSimulatedInterface::cSimulatedInterface(const sSimConfig& links, const model_factory_t& makeModel)
    : simulator(std::make_unique<cVfSimulator>(links)), current(makeModel(*simulator))
{
    simulator->set_model(current);
}

cSimulatedInterface::~cSimulatedInterface()
{
    current->stop();
    simulator->set_model(nullptr);
    // As the first member it would otherwise be destroyed last, after the model's pointers.
    simulator.reset();
}
