// The command line: options, image files, ports, versions and verbosity.

#include "updater_harness.h"

#include <sys/stat.h>
#include <thread>

namespace {

// The error line and "Usage: " are matched as one string, so nothing may come between them. What
// stands between "Usage: " and the option list is left out of the comparison.
TEST(command_line, NoOptionsShowsUsage)
{
    updater_run_t run = run_updater({});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "**ERROR** No action specified. Either -B or -F is required\nUsage: "));
    EXPECT_TRUE(contains(run.out, " [-B [file]] [-F [file]] [-P file] [-D] [-R] [-V] [-v[vvv...]]\n"
                                  "  -B[bootloader_filename] (no spaces!)\n"));
    EXPECT_TRUE(contains(run.out, "  -v[vvv....]\n     verbose, increase level for each additional 'v'\n"));
}

// `line` is a fragment that must occur somewhere in the output, not the whole of it. `name`
// becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct usage_case {
    const char* name;
    std::vector<std::string> args;
    const char* line;
};

class bad_usage : public ::testing::TestWithParam<usage_case> {};

// run.err has to stay empty, so the complaint and the usage text both belong in run.out. A message
// that the option parser printed by itself on the error stream would fail here.
TEST_P(bad_usage, ShowsUsage)
{
    updater_run_t run = run_updater(GetParam().args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, GetParam().line));
    EXPECT_TRUE(contains(run.out, "Usage: "));
    EXPECT_EQ(run.err, "");
}

// Each row includes -F, so the usage text cannot be due to a missing action; it has to come from
// the other argument.
const usage_case usage_cases[] = {
    {"UnknownOption", {"-F", "-x"}, "Usage: "},
    {"PortWithoutName", {"-F", "-P"}, "Usage: "},
    // With a space the file would silently give way to the built-in image.
    {"FileAfterASpace", {"-F", "firmware.bin"}, "**ERROR** Unexpected argument 'firmware.bin'\n"},
};

// The empty first argument leaves the tests without an instantiation prefix, and the lambda puts
// the row's name where an index would otherwise stand.
INSTANTIATE_TEST_SUITE_P(, bad_usage, ::testing::ValuesIn(usage_cases),
                         [](const ::testing::TestParamInfo<usage_case>& param_info) { return param_info.param.name; });

struct port_case {
    const char* name;
    const char* port;
    const char* line;
};

class bad_port : public ::testing::TestWithParam<port_case> {};

// No board is involved. The port name is given as an argument of its own after -P, unlike image
// files, which have to be attached to their option.
TEST_P(bad_port, Fails)
{
    updater_run_t run = run_updater({"-F", "-P", GetParam().port});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, GetParam().line));
}

// The two rows stop at different stages. The first path cannot be opened at all; /dev/null opens,
// but it is no terminal and refuses the first terminal request.
const port_case port_cases[] = {
    {"Missing", "/nonexistent/ttyRT1", "**ERROR** Opening '/nonexistent/ttyRT1': No such file or directory\n"},
    {"NotATerminal", "/dev/null", "**ERROR** Setting line discipline: Inappropriate ioctl for device\n"},
};

INSTANTIATE_TEST_SUITE_P(, bad_port, ::testing::ValuesIn(port_cases),
                         [](const ::testing::TestParamInfo<port_case>& param_info) { return param_info.param.name; });

// `option` is the bare "-F" or "-B"; the test appends the path of a file made from `spec`.
struct image_case {
    const char* name;
    const char* option;
    bm_image_spec_t spec;
    const char* line;
};

class bad_image : public board_test, public ::testing::WithParamInterface<image_case> {};

// The image has to be judged before the board is disturbed. A refused one must leave no reset and
// no reflash request in the board's log, since a board reset for nothing would have stopped its
// running firmware.
TEST_P(bad_image, LeavesTheBoardAlone)
{
    const image_case& c = GetParam();
    updater_run_t run = flash({c.option + write_image("image.bin", bm_make_image(c.spec))});

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, c.line));
    EXPECT_TRUE(requests_of(*board, CMD_RESET_TO_BOOTLOADER).empty());
    EXPECT_TRUE(requests_of(*board, CMD_REFLASH).empty());
}

bm_image_spec_t spec(uint16_t type, uint32_t size, uint32_t header_len = 128, uint16_t processor = 16)
{
    bm_image_spec_t s;
    s.image_type = type;
    s.processor = processor;
    s.version = 0x09000000;
    s.size = size;
    s.header_len = header_len;
    return s;
}

// Sizes sit one step beyond a limit: 4095 prints as 000fff, and 0x8065 is one more than the
// bootloader that LargestHeaderAndBootloaderFromAFile gets through. Headers of 79 and 497 bytes
// straddle the allowed 80 to 496. A header of 5000 breaks two rules at once, and the comparison
// with the file's 4096 bytes has to answer first.
const image_case image_cases[] = {
    {"BootloaderGivenAsFirmware", "-F", spec(1, 8192), "**ERROR** This image is not a firmware image\n"},
    {"FirmwareGivenAsBootloader", "-B", spec(2, 8192), "**ERROR** This image is not a bootloader image\n"},
    {"WrongProcessor", "-F", spec(2, 8192, 128, 17), "**ERROR** Firmware image is not for this processor\n"},
    {"FirmwareTooSmall", "-F", spec(2, 4095), "**ERROR** Invalid firmware image size (000fff)\n"},
    {"FirmwareTooLarge", "-F", spec(2, 0x37065), "**ERROR** Invalid firmware image size (037065)\n"},
    {"BootloaderTooLarge", "-B", spec(1, 0x8065), "**ERROR** Invalid bootloader image size (008065)\n"},
    {"HeaderLongerThanFile", "-F", spec(2, 4096, 5000), "\n***ERROR*** Invalid Image/Header Size 4096/5000\n"},
    {"HeaderShorterThanItsFields", "-F", spec(2, 4096, 79),
     "\n***ERROR*** Image header of 79 bytes is shorter than its fields (80)\n"},
    {"HeaderLongerThanAFrame", "-B", spec(1, 4096, 497),
     "\n***ERROR*** Image header of 497 bytes does not fit the start message (at most 496)\n"},
};

INSTANTIATE_TEST_SUITE_P(, bad_image, ::testing::ValuesIn(image_cases),
                         [](const ::testing::TestParamInfo<image_case>& param_info) { return param_info.param.name; });

// A file that was named but is absent ends the run with status 1; the built-in image must not take
// its place. The error has to follow directly after the line that announces the file.
TEST_F(board_test, MissingImageFile)
{
    std::string path = scratch_path("absent.bin");
    updater_run_t run = flash({"-B" + path});

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "Flashing bootloader with file '" + path + "'\n**ERROR** Opening '" + path +
                                      "': No such file or directory\n"));
}

// The accepting side of two limits in image_cases: 0x8064 bytes in all and a header of 496 bytes.
// Comparing the board's copy with the whole image shows that the header arrives in full too.
TEST_F(board_test, LargestHeaderAndBootloaderFromAFile)
{
    bm_image_spec_t largest = spec(1, 0x8064, 496);
    std::vector<uint8_t> image = bm_make_image(largest);
    knobs.mode = BM_MODE_BOOTLOADER;
    updater_run_t run = flash({"-B" + write_image("bootloader.bin", image)});

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(board->image(BM_IMAGE_BOOTLOADER).bytes, image);
}

// A FIFO hands the image over in pieces; none of it may be lost.
TEST_F(board_test, ImageFromAFifo)
{
    std::vector<uint8_t> image = bm_make_image(spec(2, 20000));
    std::string path = scratch_path("firmware.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The writer needs its own thread because opening a FIFO for writing blocks until someone
    // opens it for reading, which only the updater does. It uses image and path by reference and
    // is joined before either goes away.
    std::thread writer([&] {
        FILE* fifo = fopen(path.c_str(), "wb");
        if (!fifo)
            return;
        // The first 1000 bytes are flushed and followed by a pause, so the updater meets a short
        // read well before the end of the file. Taking that for the end would lose the other 19000
        // bytes.
        fwrite(image.data(), 1, 1000, fifo);
        fflush(fifo);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        fwrite(image.data() + 1000, 1, image.size() - 1000, fifo);
        fclose(fifo);
    });
    knobs.mode = BM_MODE_BOOTLOADER;
    updater_run_t run = flash({"-F" + path});
    writer.join();

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(board->image(BM_IMAGE_FIRMWARE).bytes, image);
}

TEST_F(board_test, VersionsOfBuiltInFilesAndBoard)
{
    bm_image_header_t bootloader = header_of(builtin_bootloader());
    bm_image_header_t firmware = header_of(builtin_firmware());
    std::string missing = scratch_path("missing.bin");
    bm_image_spec_t file = spec(2, 4096);
    file.crc = 0xbeef;
    std::string present = write_image("firmware.bin", bm_make_image(file));
    updater_run_t run = flash({"-V", "-B" + missing, "-F" + present});

    char line[128];
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "Board Monitor firmware updater version 0.0.2.1\n\n"));
    snprintf(line, sizeof line, "Bootloader (default): v1.0.2.0 / CRC %04x\n", bootloader.crc);
    EXPECT_TRUE(contains(run.out, line));
    snprintf(line, sizeof line, "Firmware (default):   v2.1.0.4 / CRC %04x\n", firmware.crc);
    EXPECT_TRUE(contains(run.out, line));
    EXPECT_TRUE(contains(run.out, "Bootloader (file):    could not open '" + missing + "'\n"));
    EXPECT_TRUE(contains(run.out, "Firmware (file):      v9.0.0.0 / CRC beef / '" + present + "'\n"));
    EXPECT_TRUE(contains(run.out, "Bootloader (current): v1.0.1.0 / CRC 0b1d / OK\n"
                                  "Firmware (current):   v2.0.9.1 / CRC 0f1d / OK\n"));
    EXPECT_TRUE(requests_of(*board, CMD_REFLASH).empty());
}

// With -V an unreachable port is only reported. The status stays 0, and the lines about the
// board's current versions are left out.
TEST(command_line, VersionsWithoutABoardStillSucceed)
{
    updater_run_t run = run_updater({"-V", "-P", "/nonexistent/ttyRT1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.out, "**ERROR** Opening '/nonexistent/ttyRT1': No such file or directory\n"));
    EXPECT_FALSE(contains(run.out, "(current)"));
}

// `shown` and `hidden` list fragments that must and must not occur at the level the options add up
// to. Together they bracket the level from below and above.
struct verbosity_case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
};

class verbosity : public board_test, public ::testing::WithParamInterface<verbosity_case> {};

// Uses a complete firmware update, so that messages from sending, replying and finishing all get
// the chance to appear. -F is added here, which leaves the rows with nothing but the verbosity
// options.
TEST_P(verbosity, Level)
{
    const verbosity_case& c = GetParam();
    knobs.mode = BM_MODE_BOOTLOADER;
    std::vector<std::string> args = c.options;
    args.push_back("-F");
    updater_run_t run = flash(args);

    EXPECT_EQ(run.status, 0) << run.out;
    for (const std::string& text : c.shown)
        EXPECT_TRUE(contains(run.out, text));
    for (const std::string& text : c.hidden)
        EXPECT_FALSE(contains(run.out, text)) << text;
}

// "-vxvvvv" counts as one level: had the letters after x been added, it would reach five and show
// "WriteMsg TX". Separate options add up like repeated letters. At the higher levels the same
// reply appears as 40 bytes of payload and as 45 on the wire, because framing adds five.
const verbosity_case verbosity_cases[] = {
    {"Quiet", {}, {"Downloading firmware image"}, {"Sending ", "Download Complete"}},
    {"One", {"-v"}, {"Sending 256 bytes from offset 0080\n", "Sending 256 bytes from offset 0180\n",
                     "Download Complete\n"}, {"WriteMsg TX"}},
    {"ThreeLetters", {"-vvv"}, {"Sending 256 bytes from offset 0080\n"}, {"WriteMsg TX", "CmdResponse RX"}},
    {"StopsAtOtherLetters", {"-vxvvvv"}, {"Sending "}, {"WriteMsg TX"}},
    {"FiveOptions", {"-v", "-v", "-v", "-v", "-v"}, {"WriteMsg TX 9: 04 00 e2 51 01 00 00 00", "CmdResponse RX 40:"}, {"RX RAW"}},
    {"Seven", {"-vvvvvvv"}, {"RX RAW 45:", "IDLE->SYNC1: IDC=", "rx_tail_ptr->length = 44\n"},
     {"ReadMsg: timestamp"}},
    {"Ten", {"-vvvvvvvvvv"}, {"ReadMsg: timestamp = ", "CmdRsp: Calling ReadMsg\n", "hd.cmd did match\n"}, {}},
};

INSTANTIATE_TEST_SUITE_P(, verbosity, ::testing::ValuesIn(verbosity_cases),
                         [](const ::testing::TestParamInfo<verbosity_case>& param_info) { return param_info.param.name; });

}  // namespace
