#pragma once

#include "bm_image_maker.h"
#include "bm_sim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Runs the real bm_reflash program, as a separate process, against a
// simulated board monitor.

struct updater_run_t {
    int status;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

updater_run_t run_updater(const std::vector<std::string>& args);

std::vector<uint8_t> read_bytes(const std::string& path);
std::vector<uint8_t> builtin_firmware();
std::vector<uint8_t> builtin_bootloader();
// The header of `image`; throws, and so fails the test, when the image is too short for one.
bm_image_header_t header_of(const std::vector<uint8_t>& image);

// Passes when `text` occurs in `out`, and shows all of `out` when not.
::testing::AssertionResult contains(const std::string& out, const std::string& text);

// The requests the board saw with this command (and reflash step).
std::vector<bm_sim_request_t> requests_of(const bm_sim& board, uint16_t command, uint32_t step = 0);

class board_test : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts the board with `knobs` as they stand, then runs the updater
    // on its port with `args`.
    updater_run_t flash(std::vector<std::string> args);
    std::string write_image(const std::string& name, const std::vector<uint8_t>& image);
    std::string scratch_path(const std::string& name);

    bm_sim_knobs_t knobs;
    std::unique_ptr<bm_sim> board;

private:
    std::string scratch_;
};
