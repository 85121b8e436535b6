// The simulated interface of a test: a fresh root that the simulated platform serves, and the
// simulator with its firmware (cSimulatedInterface). Devices a test left open are closed while
// the interface still stands; then the interface is taken down in its own order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "fw_interface.h"
#include "open_devices.h"
#include "sim_link.h"
#include "temp_root.h"

class InterfaceTest : public ::testing::Test {
public:
    void SetUp() override { ::setenv(sim_link::kRootVariable, root.path.c_str(), 1); }
    void TearDown() override { stop_interface(); }

    // A new interface with the firmware; the one before, and any device open on it, goes first.
    cFirmware& start_interface(const sFirmwareConfig& config = {})
    {
        stop_interface();
        iface = std::make_unique<cSimulatedInterface>(root.path, config);
        sim = &iface->sim();
        return iface->fw();
    }

    // The same with a firmware model of the test's own on the given links.
    void start_interface(sSimConfig links, const cSimulatedInterface::model_factory_t& makeModel)
    {
        stop_interface();
        links.root = root.path;
        iface = std::make_unique<cSimulatedInterface>(links, makeModel);
        sim = &iface->sim();
    }

    void stop_interface()
    {
        close_open_devices();
        iface.reset();
        sim = nullptr;
    }

    cTempRoot root;
    std::unique_ptr<cSimulatedInterface> iface;
    cVfSimulator* sim = nullptr;
};
