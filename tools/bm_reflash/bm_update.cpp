// bm_reflash: shows the board monitor's versions and rewrites its firmware
// and bootloader.

#include "bm_builtin_images.h"
#include "bm_file.h"
#include "bm_flash.h"
#include "bm_records.h"
#include "slp_serial.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

namespace {

constexpr const char* DEFAULT_PORT = "/dev/ttyRT1";
constexpr const char* UPDATER_VERSION = "0.0.2.1";
constexpr size_t IMAGE_BUFFER_SIZE = 262144;
constexpr size_t FILE_HEADER_LEN = 100;
// Both hold the header's fields whatever was read into them.
static_assert(FILE_HEADER_LEN >= BM_IMAGE_FIELDS_LEN && IMAGE_BUFFER_SIZE >= BM_IMAGE_FIELDS_LEN);

// Shared by both image kinds; loading the bootloader overwrites the firmware loaded before it.
uint8_t image_buffer[IMAGE_BUFFER_SIZE];

// The pointers refer to argv or to literals, so nothing here has to be freed. A null file name
// together with its flash flag selects the built-in image.
struct settings_t {
    bool flash_bootloader = false;
    const char* bootloader_file = nullptr;
    bool flash_firmware = false;
    const char* firmware_file = nullptr;
    const char* port = DEFAULT_PORT;
    bool force = false;
    bool restart = false;
    bool show_versions = false;
};

// What differs between writing the firmware and writing the bootloader.
struct image_kind_t {
    uint16_t image_type;
    unsigned max_size;
    const unsigned char* builtin;
    size_t builtin_size;
    uint32_t bm_status_t::*valid;
    uint32_t bm_status_t::*version;
    uint32_t bm_status_t::*crc;
    const char* flashing_file;
    const char* flashing_builtin;
    const char* wrong_processor;
    const char* wrong_type;
    const char* image_version;
    const char* bad_size;
    const char* downloading;
    const char* failed;
    const char* up_to_date;
    const char* reported;  // what the board shows after a download
};

const image_kind_t firmware_kind = {
    BM_IMAGE_FIRMWARE,
    BM_FIRMWARE_MAX_SIZE,
    bm_builtin_firmware,
    bm_builtin_firmware_size,
    &bm_status_t::fw_valid,
    &bm_status_t::fw_version,
    &bm_status_t::fw_crc,
    "Flashing firmware with file '%s'\n",
    "Flashing firmware with latest image",
    "**ERROR** Firmware image is not for this processor",
    "**ERROR** This image is not a firmware image",
    "Firmware Image Version = %u.%u.%u.%u; CRC = %04x\n",
    "**ERROR** Invalid firmware image size (%06x)\n",
    "Downloading firmware image to Board Monitor...",
    "**ERROR** Reflash of Board Monitor firmware FAILED",
    "Board Monitor Firmware already up to date",
    "Board Monitor reports FW Version = %u.%u.%u.%u; Status = %s; CRC = %04x\n",
};

const image_kind_t bootloader_kind = {
    BM_IMAGE_BOOTLOADER,
    BM_BOOTLOADER_MAX_SIZE,
    bm_builtin_bootloader,
    bm_builtin_bootloader_size,
    &bm_status_t::bl_valid,
    &bm_status_t::bl_version,
    &bm_status_t::bl_crc,
    "Flashing bootloader with file '%s'\n",
    "Flashing bootloader with latest image",
    "**ERROR** Bootloader image is not for this processor",
    "**ERROR** This image is not a bootloader image",
    "Bootloader Image Version = %u.%u.%u.%u; CRC = %04x\n",
    "**ERROR** Invalid bootloader image size (%06x)\n",
    "Downloading Bootloader image to Board Monitor...",
    "**ERROR** Reflash of Board Monitor bootloader FAILED",
    "Board Monitor bootloader already up to date",
    "Board Monitor reports BL Version = %u.%u.%u.%u; Status = %s; CRC = %04x\n",
};

// Any nonzero word counts as valid, the same reading that needs_writing and image_in_place use.
const char* validity(uint32_t valid)
{
    return valid ? "OK" : "FAIL";
}

void display_usage(const char* program)
{
    printf("Usage: %s [-B [file]] [-F [file]] [-P file] [-D] [-R] [-V] [-v[vvv...]]\n", program);
    puts("  -B[bootloader_filename] (no spaces!)");
    puts("     flash the bootloader with latest code, or from a file");
    puts("  -F[firmware_filename] (no spaces!)");
    puts("     flash the firmware with latest code, or from a file");
    puts("  -P port");
    // The port is spelled out here and must be changed along with DEFAULT_PORT.
    puts("     defaults to /dev/ttyRT1 if unspecified");
    puts("  -D");
    puts("     force download even if crc and version are up-to-date");
    puts("  -R");
    puts("     reset after successful download");
    puts("  -V");
    puts("     display version");
    puts("  -v[vvv....]");
    puts("     verbose, increase level for each additional 'v'");
}

// Returns false after printing the usage text.
bool parse_options(int argc, char** argv, settings_t& settings)
{
    opterr = 0;  // every line of this program goes to standard output
    int option;
    // The double colons make an argument optional and accept it only when attached: "-Ffile" sets
    // optarg, while "-F file" leaves it null and the name behind as a stray argument.
    while ((option = getopt(argc, argv, "B::F::P:DRVv::")) != -1) {
        switch (option) {
        case 'B':
            settings.flash_bootloader = true;
            settings.bootloader_file = optarg;
            break;
        case 'F':
            settings.flash_firmware = true;
            settings.firmware_file = optarg;
            break;
        case 'P':
            settings.port = optarg;
            break;
        case 'D':
            settings.force = true;
            break;
        case 'R':
            settings.restart = true;
            break;
        case 'V':
            settings.show_versions = true;
            break;
        case 'v':
            ++Verbose;
            // getopt hands over the rest of a cluster as the argument: "-vvv" arrives as one 'v'
            // with "vv" attached, which raises the level by three.
            for (const char* letter = optarg; letter && *letter == 'v'; ++letter)
                ++Verbose;
            break;
        // An unknown option ends up here, and so does -P without a port.
        default:
            display_usage(argv[0]);
            return false;
        }
    }
    if (optind < argc) {
        // "-F file" would otherwise write the built-in image, not the file.
        printf("**ERROR** Unexpected argument '%s'\n", argv[optind]);
        display_usage(argv[0]);
        return false;
    }
    return true;
}

// Prints the error line that the status request calls for.
bool read_status(int fd, bm_status_t& status)
{
    switch (ReturnBoardStatus(fd, status)) {
    case BM_STATUS_OK:
        return true;
    case BM_STATUS_NO_REPLY:
        printf("**ERROR** Could not get status from Board Monitor\n");
        break;
    case BM_STATUS_FAILED:
        printf("**ERROR** Status message reported error: %02x\n", status.result);
        break;
    case BM_STATUS_INVALID:
        printf("**ERROR** Invalid status response from Board Monitor\n");
        break;
    }
    return false;
}

void show_file_version(const char* path)
{
    uint8_t header[FILE_HEADER_LEN];
    file_read_t file = read_file(path, header, sizeof header);
    if (file.opened && file.error == 0 && file.size == sizeof header) {
        bm_image_header_t h = *bm_image_header_decode(header, sizeof header);
        print_version("v%u.%u.%u.%u / CRC %04x / ", h.version, h.crc);
    } else {
        printf("could not open ");
    }
    printf("'%s'\n", path);
}

void get_current_bmc_version(const char* port)
{
    int fd = slp_open_port(port);
    if (fd < 0)
        return;
    bm_status_t status;
    bool ok = read_status(fd, status);
    // Closed before the result is looked at, so both outcomes release the port.
    close(fd);
    if (!ok)
        return;
    print_version("Bootloader (current): v%u.%u.%u.%u / CRC %04x / ", status.bl_version, status.bl_crc);
    printf("%s\n", validity(status.bl_valid));
    print_version("Firmware (current):   v%u.%u.%u.%u / CRC %04x / ", status.fw_version, status.fw_crc);
    printf("%s\n", validity(status.fw_valid));
}

void display_version(const settings_t& settings)
{
    printf("Board Monitor firmware updater version %s\n", UPDATER_VERSION);
    printf("\n");
    bm_image_header_t bootloader = *bm_image_header_decode(bm_builtin_bootloader, bm_builtin_bootloader_size);
    bm_image_header_t firmware = *bm_image_header_decode(bm_builtin_firmware, bm_builtin_firmware_size);
    print_version("Bootloader (default): v%u.%u.%u.%u / CRC %04x\n", bootloader.version, bootloader.crc);
    print_version("Firmware (default):   v%u.%u.%u.%u / CRC %04x\n", firmware.version, firmware.crc);
    if (settings.bootloader_file) {
        printf("Bootloader (file):    ");
        show_file_version(settings.bootloader_file);
    }
    if (settings.firmware_file) {
        printf("Firmware (file):      ");
        show_file_version(settings.firmware_file);
    }
    get_current_bmc_version(settings.port);
}

// Fills image_buffer; returns false after printing why it could not.
bool load_image(const image_kind_t& kind, const char* file, size_t& size)
{
    // Clearing keeps an earlier image's header from standing in for a short file's. After an empty
    // file the processor field reads 0, not 16, and update_image refuses it.
    std::memset(image_buffer, 0, sizeof image_buffer);
    if (!file) {
        puts(kind.flashing_builtin);
        // The copy takes the full built-in size, which must therefore not exceed
        // IMAGE_BUFFER_SIZE.
        std::memcpy(image_buffer, kind.builtin, kind.builtin_size);
        size = kind.builtin_size;
        return true;
    }
    printf(kind.flashing_file, file);
    file_read_t read = read_file(file, image_buffer, sizeof image_buffer);
    if (!read.opened) {
        printf("**ERROR** Opening '%s': %s\n", file, strerror(read.error));
        return false;
    }
    if (read.error != 0) {
        printf("**ERROR** Reading '%s': %s\n", file, strerror(read.error));
        return false;
    }
    size = read.size;
    return true;
}

bool needs_writing(bool force, uint32_t board_valid, uint32_t board_version, uint32_t board_crc,
                   const bm_image_header_t& image)
{
    return force || board_valid == 0 || (board_crc != image.crc && board_version == image.version) ||
           board_version < image.version;
}

// A separate function from print_version because the validity text stands between the version and
// the CRC, so `format` needs a %s in fifth place.
void print_current(const char* format, uint32_t version, uint32_t valid, uint32_t crc)
{
    printf(format, version_part(version, 0), version_part(version, 1), version_part(version, 2),
           version_part(version, 3), validity(valid), crc);
}

// A board may go on showing the image it booted with until it restarts: what it shows now does
// not decide whether the download worked.
void report_written_image(int fd, const image_kind_t& kind, const bm_image_header_t& image)
{
    bm_status_t status;
    if (ReturnBoardStatus(fd, status) != BM_STATUS_OK) {
        puts("**WARNING** Could not read the Board Monitor status after the download");
        return;
    }
    uint32_t valid = status.*kind.valid;
    uint32_t version = status.*kind.version;
    uint32_t crc = status.*kind.crc;
    print_current(kind.reported, version, valid, crc);
    if (valid == 0 || version != image.version || crc != image.crc)
        puts("**WARNING** Board Monitor still reports the old image; it may show the new one only after a "
             "restart");
}

enum class step_result { written, current, failed };

step_result update_image(int fd, const image_kind_t& kind, const char* file, const bm_status_t& status,
                         bool force)
{
    size_t size = 0;
    if (!load_image(kind, file, size))
        return step_result::failed;
    // The buffer is far larger than the header, so the fields can be read
    // before the size is checked.
    bm_image_header_t header = *bm_image_header_decode(image_buffer, sizeof image_buffer);
    if (header.processor != BM_PROCESSOR) {
        puts(kind.wrong_processor);
        return step_result::failed;
    }
    if (header.image_type != kind.image_type) {
        puts(kind.wrong_type);
        return step_result::failed;
    }
    print_version(kind.image_version, header.version, header.crc);
    if (size < BM_IMAGE_MIN_SIZE || size > kind.max_size) {
        printf(kind.bad_size, static_cast<unsigned>(size));
        return step_result::failed;
    }
    if (!needs_writing(force, status.*kind.valid, status.*kind.version, status.*kind.crc, header)) {
        puts(kind.up_to_date);
        return step_result::current;
    }
    puts(kind.downloading);
    if (!BmReflash(fd, image_buffer, static_cast<unsigned>(size))) {
        puts(kind.failed);
        return step_result::failed;
    }
    report_written_image(fd, kind, header);
    return step_result::written;
}

// The result is the program's exit status: 0 when the requested images were written or already
// current, 1 after a failure.
int update(const settings_t& settings)
{
    int fd = slp_open_port(settings.port);
    if (fd < 0)
        return 1;
    bm_status_t status;
    if (!read_status(fd, status))
        return 1;
    print_current("Current Board Monitor BL Version = %u.%u.%u.%u; Status = %s; CRC = %04x\n",
                  status.bl_version, status.bl_valid, status.bl_crc);
    print_current("Current Board Monitor FW Version = %u.%u.%u.%u; Status = %s; CRC = %04x\n",
                  status.fw_version, status.fw_valid, status.fw_crc);

    // Both decisions rest on the status read above, also once the firmware
    // has been written.
    unsigned downloads = 0;
    // Firmware goes first, and its failure returns before the bootloader is touched.
    if (settings.flash_firmware) {
        step_result r = update_image(fd, firmware_kind, settings.firmware_file, status, settings.force);
        if (r == step_result::failed)
            return 1;
        // Adds 1 only for an image that was really written; one found current adds 0.
        downloads += r == step_result::written;
    }
    if (settings.flash_bootloader) {
        step_result r = update_image(fd, bootloader_kind, settings.bootloader_file, status, settings.force);
        // Firmware written just before stays on the board in this case, and the restart is not
        // carried out even with -R.
        if (r == step_result::failed)
            return 1;
        downloads += r == step_result::written;
    }
    // With nothing written, -R has no effect and the board keeps running.
    if (downloads == 0) {
        puts("Everything was already current");
    } else if (settings.restart) {
        puts("**SYSTEM WILL NOW RESTART**");
        if (!RebootExit(fd))
            return 1;
    } else {
        puts("**WARNING** you'll need to reset for this to take effect");
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    settings_t settings;
    if (!parse_options(argc, argv, settings))
        return 1;
    // Takes precedence over -B and -F: files given with them are only described, and nothing is
    // written. The exit status is 0 even if the board could not be read.
    if (settings.show_versions) {
        display_version(settings);
        return 0;
    }
    if (!settings.flash_bootloader && !settings.flash_firmware) {
        puts("**ERROR** No action specified. Either -B or -F is required");
        display_usage(argv[0]);
        return 1;
    }
    return update(settings);
}
