// Whether an image is written, from what the board reports about its copy.

#include "updater_harness.h"

namespace {

// The board's copy is described relative to the built-in image, so the rows keep their meaning
// when that image changes. `valid` is the flag the board reports for its copy, and `written` is
// the expected decision.
struct decision_case {
    const char* name;
    std::vector<std::string> args;
    uint32_t valid;
    // 64 bits wide because the column holds both negative steps and 0x80000000, which does not fit
    // a signed 32-bit number.
    int64_t version_delta;  // board version minus image version
    bool same_crc;
    bool written;
};

class update_decision : public board_test, public ::testing::WithParamInterface<decision_case> {};

TEST_P(update_decision, FirmwareAgainstBoard)
{
    const decision_case& c = GetParam();
    std::vector<uint8_t> image = builtin_firmware();
    bm_image_header_t header = header_of(image);
    knobs.mode = BM_MODE_BOOTLOADER;
    knobs.firmware.valid = c.valid;
    knobs.firmware.version = static_cast<uint32_t>(header.version + c.version_delta);
    knobs.firmware.crc = c.same_crc ? header.crc : header.crc ^ 0x5A5A;
    // A bootloader that differs in every way must not sway the firmware's decision.
    knobs.bootloader = {0, 0, 0, {}};
    updater_run_t run = flash(c.args);

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(requests_of(*board, CMD_REFLASH, REFLASH_START).size(), c.written ? 1u : 0u);
    if (c.written) {
        EXPECT_EQ(board->image(BM_IMAGE_FIRMWARE).bytes, image);
        EXPECT_TRUE(contains(run.out, "**WARNING** you'll need to reset for this to take effect\n"));
    } else {
        EXPECT_TRUE(contains(run.out, "Board Monitor Firmware already up to date\nEverything was already current\n"));
    }
}

// An image is written when it is forced, when the board's copy is invalid, when that copy is
// older, or when the versions match and the CRCs differ. A valid newer copy stays, even with
// another CRC. -D works on either side of -F.
const decision_case decision_cases[] = {
    {"SameVersionAndCrc", {"-F"}, 1, 0, true, false},
    {"SameVersionOtherCrc", {"-F"}, 1, 0, false, true},
    {"BoardOlder", {"-F"}, 1, -1, false, true},
    {"BoardOlderSameCrc", {"-F"}, 1, -0x10000, true, true},
    {"BoardNewer", {"-F"}, 1, 1, false, false},
    // Versions compare as unsigned words.
    {"BoardNewerInTheTopByte", {"-F"}, 1, 0x80000000, false, false},
    {"BoardCopyInvalid", {"-F"}, 0, 0, true, true},
    {"BoardCopyInvalidAndNewer", {"-F"}, 0, 1, false, true},
    {"ForcedWhenCurrent", {"-F", "-D"}, 1, 0, true, true},
    {"ForcedWhenNewer", {"-D", "-F"}, 1, 1, false, true},
};

INSTANTIATE_TEST_SUITE_P(, update_decision, ::testing::ValuesIn(decision_cases),
                         [](const ::testing::TestParamInfo<decision_case>& param_info) { return param_info.param.name; });

TEST_F(board_test, BootloaderDecidedByBootloaderFields)
{
    bm_image_header_t header = header_of(builtin_bootloader());
    knobs.mode = BM_MODE_BOOTLOADER;
    knobs.bootloader = {1, header.version, header.crc, {}};
    knobs.firmware = {0, 0, 0, {}};
    updater_run_t run = flash({"-B"});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "Board Monitor bootloader already up to date\nEverything was already current\n"));
    EXPECT_TRUE(requests_of(*board, CMD_UNPROTECT).empty());
}

TEST_F(board_test, BothCurrent)
{
    bm_image_header_t bootloader = header_of(builtin_bootloader());
    bm_image_header_t firmware = header_of(builtin_firmware());
    knobs.bootloader = {1, bootloader.version, bootloader.crc, {}};
    knobs.firmware = {1, firmware.version, firmware.crc, {}};
    updater_run_t run = flash({"-B", "-F"});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "Board Monitor Firmware already up to date\n"));
    EXPECT_TRUE(contains(run.out, "Board Monitor bootloader already up to date\nEverything was already current\n"));
    EXPECT_TRUE(requests_of(*board, CMD_RESET_TO_BOOTLOADER).empty());
}

}  // namespace
