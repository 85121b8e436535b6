// What the benchmarks share: a scratch directory, the fully equipped interface simulated in this
// process with pacing off, and the firmware address of a channel opened in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fw_config.h"
#include "j2534.h"
#include "fw_firmware.h"
#include "pt_chan_normal.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"

// A fresh directory under /tmp; the caller removes it.
inline std::string scratch_root()
{
    char pattern[] = "/tmp/trovex-bench-XXXXXX";
    return mkdtemp(pattern);
}

// The interface the library in this process opens, simulated with the firmware model. Whoever
// derives from it closes its devices in its own destructor, before the model stops.
struct sSimulatedInterface {
    sSimulatedInterface() : root(temp.path)
    {
        setenv(sim_link::kRootVariable, root.c_str(), 1);
        config.paced = false;
        sim = std::make_unique<cVfSimulator>(link_config(config, root));
        firmware = std::make_shared<cFirmware>(*sim, config);
        sim->set_model(firmware);
    }
    ~sSimulatedInterface()
    {
        firmware->stop();
        sim.reset();
    }
    sSimulatedInterface(const sSimulatedInterface&) = delete;
    sSimulatedInterface& operator=(const sSimulatedInterface&) = delete;

    cTempRoot temp;
    const std::string root;
    sFirmwareConfig config;
    std::unique_ptr<cVfSimulator> sim;
    std::shared_ptr<cFirmware> firmware;
};

// The firmware address of a CAN, LIN or analog channel of this process.
inline cQuarnAddress address_of(uint32_t channel)
{
    return dynamic_cast<cPassThruChannelNormal*>(quarnDLL.find_channel(channel).get())->address;
}
