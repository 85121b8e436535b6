// A firmware simulator on a fresh root that the simulated platform serves ($TROVEX_SIM_ROOT).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"

using namespace std::chrono_literals;

class SimTest : public ::testing::Test {
protected:
    // Tests choose another interface by overriding it.
    virtual sSimConfig config() const
    {
        sSimConfig c;
        c.root = root.path;
        return c;
    }

    void SetUp() override
    {
        ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
        sim = std::make_unique<cVfSimulator>(config());
    }

    void TearDown() override { sim.reset(); }

    cTempRoot root;
    std::unique_ptr<cVfSimulator> sim;
};
