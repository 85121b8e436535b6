// Whole updates against the simulated board: the paths that succeed and the
// ways a board can make them fail.

#include "updater_harness.h"

#include <functional>

namespace {

using std::chrono::milliseconds;

// Keeps only the command codes, in the order the board received them, so that back() gives the
// last thing asked of it.
std::vector<uint16_t> commands_seen(const bm_sim& board)
{
    std::vector<uint16_t> commands;
    for (const bm_sim_request_t& r : board.requests())
        commands.push_back(r.command);
    return commands;
}

// Finds the nth match, counting from zero. The && chain touches nth only when command and step
// both match, so nth 1 skips one match and returns the second. The step is compared exactly,
// unlike in requests_of, where 0 stands for any step. A search that fails returns requests.size(),
// which is not a valid index, so callers have to rule it out first.
size_t position_of(const std::vector<bm_sim_request_t>& requests, uint16_t command, uint32_t step, size_t nth)
{
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i].command == command && requests[i].step == step && nth-- == 0)
            return i;
    return requests.size();
}

TEST_F(board_test, FirmwareFromApplicationMode)
{
    updater_run_t run = flash({"-F"});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "Current Board Monitor FW Version = 2.0.9.1; Status = OK; CRC = 0f1d\n"));
    EXPECT_TRUE(contains(run.out, "Flashing firmware with latest image\nFirmware Image Version = 2.1.0.4; CRC = "));
    EXPECT_TRUE(contains(run.out, "Downloading firmware image to Board Monitor...\n"));
    EXPECT_TRUE(contains(run.out, "**WARNING** you'll need to reset for this to take effect\n"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(requests_of(*board, CMD_RESET_TO_BOOTLOADER).size(), 1u);
    EXPECT_EQ(requests_of(*board, CMD_RESET_TO_BOOTLOADER)[0].sequence, 0);
    EXPECT_TRUE(requests_of(*board, CMD_UNPROTECT).empty());
    EXPECT_TRUE(requests_of(*board, CMD_RESTART).empty());
    std::vector<uint8_t> image = builtin_firmware();
    // Each block as asked: 256 bytes, the rest at the end.
    size_t body = image.size() - header_of(image).header_len;
    std::vector<bm_sim_request_t> data = requests_of(*board, CMD_REFLASH, REFLASH_DATA);
    ASSERT_EQ(data.size(), (body + 255) / 256);
    EXPECT_EQ(data.back().length, body % 256 ? body % 256 : 256);
    bm_board_image_t copy = board->image(BM_IMAGE_FIRMWARE);
    EXPECT_EQ(copy.bytes, image);
    EXPECT_EQ(copy.valid, 1u);
    EXPECT_EQ(copy.version, 0x02010004u);
}

TEST_F(board_test, BoardInBootloaderIsNotReset)
{
    // Has to be set before flash(), which builds the board from the knobs.
    knobs.mode = BM_MODE_BOOTLOADER;
    updater_run_t run = flash({"-F"});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(requests_of(*board, CMD_RESET_TO_BOOTLOADER).empty());
    EXPECT_EQ(board->image(BM_IMAGE_FIRMWARE).bytes, builtin_firmware());
}

TEST_F(board_test, FirmwareThenBootloader)
{
    // The bootloader option comes first on purpose: the order of the downloads must not follow the
    // order of the arguments.
    updater_run_t run = flash({"-B", "-F"});

    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<bm_sim_request_t> requests = board->requests();
    // One reset serves both images, as the board is still in its bootloader when the second
    // download begins.
    EXPECT_EQ(requests_of(*board, CMD_RESET_TO_BOOTLOADER).size(), 1u);
    size_t firmware_start = position_of(requests, CMD_REFLASH, REFLASH_START, 0);
    size_t unprotect = position_of(requests, CMD_UNPROTECT, 0, 0);
    size_t bootloader_start = position_of(requests, CMD_REFLASH, REFLASH_START, 1);
    // Must come before the adjacency check. If the second START were missing and the unprotect
    // were the last request, unprotect + 1 would equal requests.size(), the not-found value, and
    // the check would pass.
    ASSERT_LT(bootloader_start, requests.size());
    EXPECT_LT(firmware_start, unprotect);
    // The unprotect belongs directly in front of the bootloader's START, with no other request
    // between them.
    EXPECT_EQ(unprotect + 1, bootloader_start);
    EXPECT_EQ(board->image(BM_IMAGE_FIRMWARE).bytes, builtin_firmware());
    EXPECT_EQ(board->image(BM_IMAGE_BOOTLOADER).bytes, builtin_bootloader());
    EXPECT_LT(run.out.find("Downloading firmware image"), run.out.find("Downloading Bootloader image"));
}

TEST_F(board_test, RestartAboutASecondAfterTheDownload)
{
    updater_run_t run = flash({"-F", "-R"});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "**SYSTEM WILL NOW RESTART**\n\nThe system will now restart....\n"));
    EXPECT_FALSE(contains(run.out, "**WARNING**"));
    std::vector<bm_sim_request_t> requests = board->requests();
    ASSERT_EQ(commands_seen(*board).back(), CMD_RESTART);
    EXPECT_EQ(requests.back().sequence, 0);
    // Time between the arrival of the restart and of the request before it, as the board recorded
    // them. The lower bound is the pause itself; the upper one leaves room for a slow machine.
    auto gap = requests.back().at - requests[requests.size() - 2].at;
    EXPECT_GE(gap, milliseconds(1000));
    EXPECT_LT(gap, milliseconds(5000));
    EXPECT_EQ(board->mode(), BM_MODE_APPLICATION);
}

// One way for an update to fail. The name becomes part of the test's name, so it must be unique
// and made of letters and digits. Every entry of lines must occur in the standard output, but
// their order is not checked. A null check means that the output alone decides.
struct failure_case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(bm_sim_knobs_t&)> set_up;
    std::vector<std::string> lines;
    // Checks what reached the board.
    std::function<void(const bm_sim&)> check;
};

class update_failure : public board_test, public ::testing::WithParamInterface<failure_case> {};

// Each case gets a fresh fixture, so set_up starts from default knobs and one case cannot disturb
// the next.
TEST_P(update_failure, EndsWithStatusOne)
{
    const failure_case& c = GetParam();
    c.set_up(knobs);
    updater_run_t run = flash(c.args);

    EXPECT_EQ(run.status, 1);
    for (const std::string& line : c.lines)
        EXPECT_TRUE(contains(run.out, line));
    // These hold for every case: a failed run must not announce success, and must not restart the
    // board even when -R was given, as in BootloaderFailsAfterFirmware.
    EXPECT_FALSE(contains(run.out, "**WARNING** you'll need to reset"));
    EXPECT_FALSE(contains(run.out, "Everything was already current"));
    EXPECT_TRUE(requests_of(*board, CMD_RESTART).empty());
    if (c.check)
        c.check(*board);
}

// Describes damage to replies of one kind. The value is a result code for result and a reply
// length for resize. The replies before number from, counted from zero, go through unharmed: with
// drop on data and from 3, three blocks are answered and the fourth is not, so the board sees four
// DATA requests.
bm_harm_t harm(bm_harm_t::kind_t kind, bm_reply_kind on, uint32_t value = 0, unsigned from = 0)
{
    bm_harm_t h{kind};
    h.on = on;
    h.value = value;
    h.from = from;
    return h;
}

// A START may still have reached the board; only the blocks after it are ruled out.
void no_data_sent(const bm_sim& board)
{
    EXPECT_TRUE(requests_of(board, CMD_REFLASH, REFLASH_DATA).empty());
}

const failure_case failure_cases[] = {
    {"NoStatus", {"-F"}, [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::drop, bm_reply_kind::status)}; },
     {"**ERROR** Could not get status from Board Monitor\n"}, nullptr},
    {"ShortStatus", {"-F"}, [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::resize, bm_reply_kind::status, 36)}; },
     {"**ERROR** Invalid status response from Board Monitor\n"}, nullptr},
    {"StatusTooShortForItsResult", {"-F"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::resize, bm_reply_kind::status, 6)}; },
     {"**ERROR** Invalid status response from Board Monitor\n"}, nullptr},
    {"StatusReportsError", {"-F"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::result, bm_reply_kind::status, 9)}; },
     {"**ERROR** Status message reported error: 09\n"}, nullptr},
    {"StillInApplicationAfterReset", {"-F"}, [](bm_sim_knobs_t& k) { k.stay_in_application = true; },
     {"\n***ERROR*** Reset to bootloader FAILED\n",
      "**ERROR** Reflash of Board Monitor firmware FAILED\n"},
     [](const bm_sim& b) { EXPECT_TRUE(requests_of(b, CMD_REFLASH).empty()); }},
    {"NoStatusAfterReset", {"-F"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::drop, bm_reply_kind::status, 0, 2)}; },
     {"\n***ERROR*** Can't verify Arm7 in bootloader\n"}, nullptr},
    {"UnprotectRefused", {"-B"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::result, bm_reply_kind::unprotect, 5)}; },
     {"\n***ERROR*** Unprotect indicated FAILURE, response = 05\n",
      "**ERROR** Reflash of Board Monitor bootloader FAILED\n"},
     [](const bm_sim& b) { EXPECT_TRUE(requests_of(b, CMD_REFLASH).empty()); }},
    {"StartRefused", {"-F"}, [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::result, bm_reply_kind::start, 3)}; },
     {"\n***ERROR*** Start msg response = 03\n"}, no_data_sent},
    {"ShortStartReply", {"-F"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::resize, bm_reply_kind::start, 8)}; },
     {"\n***ERROR*** Invalid START response length\n"}, no_data_sent},
    {"StartReplyWithoutResult", {"-F"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::resize, bm_reply_kind::start, 4)}; },
     {"\n***ERROR*** Invalid START response length\n"}, no_data_sent},
    {"DataTimeout", {"-F"}, [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::drop, bm_reply_kind::data, 0, 3)}; },
     {"CmdResponse: Timeout on cmd 00000004\n", "\n***ERROR*** No response to reflash DATA message\n"},
     [](const bm_sim& b) { EXPECT_EQ(requests_of(b, CMD_REFLASH, REFLASH_DATA).size(), 4u); }},
    {"DataRefused", {"-F"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::result, bm_reply_kind::data, 0x42, 2)}; },
     {"\n***ERROR*** DATA msg response = 42\n"},
     [](const bm_sim& b) { EXPECT_EQ(requests_of(b, CMD_REFLASH, REFLASH_DATA).size(), 3u); }},
    {"BlockTooLargeForAFrame", {"-F"}, [](bm_sim_knobs_t& k) { k.block_size = 493; },
     {"\n***ERROR*** Board Monitor asked for 493 bytes, a DATA message holds at most 492\n",
      "**ERROR** Reflash of Board Monitor firmware FAILED\n"},
     no_data_sent},
    {"BlockPastTheImageEnd", {"-F"}, [](bm_sim_knobs_t& k) { k.overrun_end = true; },
     {"past the image end 4000\n", "**ERROR** Reflash of Board Monitor firmware FAILED\n"},
     [](const bm_sim& b) {
         EXPECT_EQ(requests_of(b, CMD_REFLASH, REFLASH_DATA).size(), 63u);
         EXPECT_EQ(b.image(BM_IMAGE_FIRMWARE).valid, 0u);
     }},
    // A board that stops asking before the end has not got the image, whatever it claims.
    {"BoardEndsAtStart", {"-F"}, [](bm_sim_knobs_t& k) { k.end_after = 0; },
     {"\n***ERROR*** Board Monitor asked for no more after 128 of 16384 bytes\n",
      "**ERROR** Reflash of Board Monitor firmware FAILED\n"},
     no_data_sent},
    {"BoardEndsAfter512Bytes", {"-F"}, [](bm_sim_knobs_t& k) { k.end_after = 512; },
     {"\n***ERROR*** Board Monitor asked for no more after 640 of 16384 bytes\n"},
     [](const bm_sim& b) { EXPECT_EQ(requests_of(b, CMD_REFLASH, REFLASH_DATA).size(), 2u); }},
    {"BoardEndsOneBlockEarly", {"-B"}, [](bm_sim_knobs_t& k) { k.end_after = 31 * 256; },
     {"\n***ERROR*** Board Monitor asked for no more after 8064 of 8192 bytes\n",
      "**ERROR** Reflash of Board Monitor bootloader FAILED\n"},
     nullptr},
    {"BootloaderFailsAfterFirmware", {"-B", "-F", "-R"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::result, bm_reply_kind::unprotect, 5)}; },
     {"Downloading firmware image to Board Monitor...\n", "**ERROR** Reflash of Board Monitor bootloader FAILED\n"},
     [](const bm_sim& b) { EXPECT_EQ(b.image(BM_IMAGE_FIRMWARE).bytes, builtin_firmware()); }},
};

// The suite prefix is left empty, and the case name replaces the default index, so a single
// failure can be picked out with a test filter.
INSTANTIATE_TEST_SUITE_P(, update_failure, ::testing::ValuesIn(failure_cases),
                         [](const ::testing::TestParamInfo<failure_case>& param_info) { return param_info.param.name; });

// After a download the updater shows what the board reports; the upload alone decides the exit
// status, since a board may show its new image only once it has restarted.
struct readback_case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(bm_sim_knobs_t&)> set_up;
    int status;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
    std::function<void(const bm_sim&)> check;
};

class after_download : public board_test, public ::testing::WithParamInterface<readback_case> {};

TEST_P(after_download, BoardReport)
{
    const readback_case& c = GetParam();
    c.set_up(knobs);
    updater_run_t run = flash(c.args);

    EXPECT_EQ(run.status, c.status);
    for (const std::string& line : c.lines)
        EXPECT_TRUE(contains(run.out, line));
    for (const std::string& line : c.absent)
        EXPECT_FALSE(contains(run.out, line)) << run.out;
    if (c.check)
        c.check(*board);
}

const char* const OLD_IMAGE_WARNING =
    "**WARNING** Board Monitor still reports the old image; it may show the new one only after a restart\n";

void firmware_shown(const bm_sim& board, uint32_t version)
{
    bm_board_image_t firmware = board.image(BM_IMAGE_FIRMWARE);
    EXPECT_EQ(firmware.bytes, builtin_firmware());
    EXPECT_EQ(firmware.valid, 1u);
    EXPECT_EQ(firmware.version, version);
}

const readback_case readback_cases[] = {
    {"NewImageAtOnce", {"-F"}, [](bm_sim_knobs_t&) {}, 0,
     {"Downloading firmware image to Board Monitor...\nBoard Monitor reports FW Version = 2.1.0.4; Status = OK; CRC = ",
      "**WARNING** you'll need to reset for this to take effect\n"},
     {OLD_IMAGE_WARNING}, nullptr},
    {"NewImageOnlyAfterRestart", {"-F"}, [](bm_sim_knobs_t& k) { k.new_image_after_restart = true; }, 0,
     {std::string("Board Monitor reports FW Version = 2.0.9.1; Status = OK; CRC = 0f1d\n") + OLD_IMAGE_WARNING +
      "**WARNING** you'll need to reset for this to take effect\n"},
     {"FAILED"}, [](const bm_sim& b) { firmware_shown(b, 0x02000901); }},
    {"NewImageShownByTheRestart", {"-F", "-R"}, [](bm_sim_knobs_t& k) { k.new_image_after_restart = true; }, 0,
     {std::string("Board Monitor reports FW Version = 2.0.9.1; Status = OK; CRC = 0f1d\n") + OLD_IMAGE_WARNING +
      "**SYSTEM WILL NOW RESTART**\n"},
     {"FAILED"},
     [](const bm_sim& b) {
         EXPECT_EQ(requests_of(b, CMD_RESTART).size(), 1u);
         firmware_shown(b, 0x02010004);
     }},
    {"BootloaderOnlyAfterRestart", {"-B"}, [](bm_sim_knobs_t& k) { k.new_image_after_restart = true; }, 0,
     {std::string("Downloading Bootloader image to Board Monitor...\n"
                  "Board Monitor reports BL Version = 1.0.1.0; Status = OK; CRC = 0b1d\n") +
      OLD_IMAGE_WARNING},
     {"FAILED"}, [](const bm_sim& b) { EXPECT_EQ(b.image(BM_IMAGE_BOOTLOADER).bytes, builtin_bootloader()); }},
    {"AnotherCrc", {"-F"}, [](bm_sim_knobs_t& k) { k.stored_crc_xor = 0x10000; }, 0,
     {"Board Monitor reports FW Version = 2.1.0.4; Status = OK; CRC = 1", OLD_IMAGE_WARNING}, {"FAILED"},
     nullptr},
    {"NoStatus", {"-F"},
     [](bm_sim_knobs_t& k) { k.harms = {harm(bm_harm_t::drop, bm_reply_kind::status, 0, 3)}; }, 0,
     {"Downloading firmware image to Board Monitor...\nCmdResponse: Timeout on cmd 00000000\n"
      "**WARNING** Could not read the Board Monitor status after the download\n"},
     {"Board Monitor reports", "FAILED"}, [](const bm_sim& b) { firmware_shown(b, 0x02010004); }},
    // Showing the new image does not make up for the bytes never sent.
    {"EndsEarlyShowingTheNewImage", {"-F", "-R"}, [](bm_sim_knobs_t& k) { k.end_after = 512; }, 1,
     {"\n***ERROR*** Board Monitor asked for no more after 640 of 16384 bytes\n"
      "**ERROR** Reflash of Board Monitor firmware FAILED\n"},
     {"Board Monitor reports", "RESTART"},
     [](const bm_sim& b) {
         EXPECT_EQ(b.image(BM_IMAGE_FIRMWARE).version, 0x02010004u);
         EXPECT_TRUE(requests_of(b, CMD_RESTART).empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(, after_download, ::testing::ValuesIn(readback_cases),
                         [](const ::testing::TestParamInfo<readback_case>& param_info) { return param_info.param.name; });

}  // namespace
