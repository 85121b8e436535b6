#include "bm_flash.h"

#include "slp_serial.h"

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr unsigned STATUS_REPLY_BUFFER = 488;
constexpr unsigned STATUS_TIMEOUT_MS = 1000;
constexpr unsigned RESET_WAIT_MS = 500;
constexpr unsigned UNPROTECT_TIMEOUT_MS = 5000;
constexpr unsigned START_TIMEOUT_BOOTLOADER_MS = 5000;
constexpr unsigned START_TIMEOUT_FIRMWARE_MS = 10000;
constexpr unsigned DATA_TIMEOUT_MS = 1000;

bool send_without_reply(int fd, bm_command command)
{
    uint8_t message[BM_MSG_HEADER_LEN];
    return WriteMsg(fd, message, bm_header_encode(message, {0, command})) != 0;
}

// `bad_result` goes to printf and carries its own newline; the other two go to puts, which adds
// one.
struct reflash_texts {
    const char* no_reply;
    const char* bad_result;  // takes the result
    const char* bad_length;
};

const reflash_texts start_texts = {
    "\n***ERROR*** No response to reflash start message",
    "\n***ERROR*** Start msg response = %02x\n",
    "\n***ERROR*** Invalid START response length",
};

const reflash_texts data_texts = {
    "\n***ERROR*** No response to reflash DATA message",
    "\n***ERROR*** DATA msg response = %02x\n",
    "\n***ERROR*** Invalid DATA response length",
};

// Sends a START or DATA message; on success `next` is the length of the
// block the board wants next.
bool reflash_exchange(int fd, uint8_t* message, unsigned length, unsigned timeout_ms,
                      const reflash_texts& texts, uint32_t& next)
{
    uint8_t reply[SLP_MAX_PAYLOAD];
    unsigned received = CmdResponse(fd, message, length, reply, sizeof reply, timeout_ms);
    if (received == 0) {
        puts(texts.no_reply);
        return false;
    }
    std::optional<bm_result_reply_t> head = bm_result_reply_decode(reply, received);
    if (!head) {
        puts(texts.bad_length);
        return false;
    }
    if (head->result != 0) {
        printf(texts.bad_result, head->result);
        return false;
    }
    if (received != BM_REFLASH_REPLY_LEN) {
        puts(texts.bad_length);
        return false;
    }
    next = bm_reflash_reply_decode(reply, received)->next;
    return true;
}

bool unprotect(int fd)
{
    uint8_t message[BM_UNPROTECT_LEN];
    unsigned length = static_cast<unsigned>(bm_unprotect_encode(message, {0, BM_GUARD_WORD_1, BM_GUARD_WORD_2}));
    uint8_t reply[SLP_MAX_PAYLOAD];
    unsigned received = CmdResponse(fd, message, length, reply, sizeof reply, UNPROTECT_TIMEOUT_MS);
    if (received == 0) {
        puts("\n***ERROR*** No response to unprotect message");
        return false;
    }
    std::optional<bm_result_reply_t> answer = bm_result_reply_decode(reply, received);
    if (!answer) {
        puts("\n***ERROR*** Invalid unprotect response length");
        return false;
    }
    if (answer->result != 0) {
        printf("\n***ERROR*** Unprotect indicated FAILURE, response = %02x\n", answer->result);
        return false;
    }
    return true;
}

// Resets the board only when it reports application mode; another mode returns true at once. The
// reset command has no reply to check, so a second status read after half a second decides whether
// it worked.
bool enter_bootloader(int fd)
{
    bm_status_t status;
    if (ReturnBoardStatus(fd, status) != BM_STATUS_OK) {
        puts("\n***ERROR*** Incorrect Master Board status");
        return false;
    }
    if (status.mode != BM_MODE_APPLICATION)
        return true;
    if (Verbose > 0)
        puts("Resetting Arm7...");
    if (!ResetToBootloader(fd))
        return false;
    usleep(RESET_WAIT_MS * 1000);
    if (ReturnBoardStatus(fd, status) != BM_STATUS_OK) {
        puts("\n***ERROR*** Can't verify Arm7 in bootloader");
        return false;
    }
    if (status.mode != BM_MODE_BOOTLOADER) {
        puts("\n***ERROR*** Reset to bootloader FAILED");
        return false;
    }
    return true;
}

}  // namespace

bm_status_result ReturnBoardStatus(int fd, bm_status_t& status)
{
    uint8_t request[BM_MSG_HEADER_LEN];
    unsigned length = static_cast<unsigned>(bm_header_encode(request, {0, CMD_STATUS}));
    uint8_t reply[STATUS_REPLY_BUFFER];
    unsigned received = CmdResponse(fd, request, length, reply, sizeof reply, STATUS_TIMEOUT_MS);
    if (received == 0)
        return BM_STATUS_NO_REPLY;
    std::optional<bm_result_reply_t> head = bm_result_reply_decode(reply, received);
    if (!head)
        return BM_STATUS_INVALID;
    status.result = head->result;
    if (status.result != 0)
        return BM_STATUS_FAILED;
    if (received != BM_STATUS_LEN)
        return BM_STATUS_INVALID;
    status = *bm_status_decode(reply, received);
    return BM_STATUS_OK;
}

bool ResetToBootloader(int fd)
{
    if (send_without_reply(fd, CMD_RESET_TO_BOOTLOADER))
        return true;
    puts("\n***ERROR*** Cannot send command to reset device");
    return false;
}

bool RebootExit(int fd)
{
    printf("\nThe system will now restart....\n");
    // Flushed by hand because buffered output could be lost if the restart cuts the program off.
    fflush(stdout);
    sleep(1);
    if (send_without_reply(fd, CMD_RESTART))
        return true;
    puts("\n***ERROR*** Cannot send command to restart device");
    return false;
}

unsigned version_part(uint32_t version, int index)
{
    // `index` must be 0 to 3, giving shifts of 24, 16, 8 and 0: part 2 of 0x01020304 is 3.
    return (version >> (24 - 8 * index)) & 0xFF;
}

void print_version(const char* format, uint32_t version, uint32_t crc)
{
    printf(format, version_part(version, 0), version_part(version, 1), version_part(version, 2),
           version_part(version, 3), crc);
}

bool bm_image_fits(const uint8_t* image, unsigned size)
{
    std::optional<bm_image_header_t> header = bm_image_header_decode(image, size);
    if (!header) {
        printf("\n***ERROR*** Invalid Image/Header Size %u/%u\n", size, BM_IMAGE_FIELDS_LEN);
        return false;
    }
    uint32_t header_len = header->header_len;
    if (size < header_len) {
        printf("\n***ERROR*** Invalid Image/Header Size %u/%u\n", size, header_len);
        return false;
    }
    if (header_len < BM_IMAGE_FIELDS_LEN) {
        printf("\n***ERROR*** Image header of %u bytes is shorter than its fields (%u)\n", header_len,
               BM_IMAGE_FIELDS_LEN);
        return false;
    }
    if (header_len > BM_START_HEADER_MAX) {
        printf("\n***ERROR*** Image header of %u bytes does not fit the start message (at most %u)\n",
               header_len, BM_START_HEADER_MAX);
        return false;
    }
    return true;
}

unsigned bm_start_message(uint8_t (&message)[SLP_MAX_PAYLOAD], const uint8_t* image, unsigned size)
{
    uint32_t header_len = bm_image_header_decode(image, size)->header_len;
    return static_cast<unsigned>(bm_start_encode(message, sizeof message, {0, size, {image, header_len}}));
}

unsigned bm_data_message(uint8_t (&message)[SLP_MAX_PAYLOAD], const uint8_t* image, unsigned size,
                         unsigned position, uint32_t block)
{
    if (block > BM_DATA_BLOCK_MAX) {
        printf("\n***ERROR*** Board Monitor asked for %u bytes, a DATA message holds at most %u\n", block,
               BM_DATA_BLOCK_MAX);
        return 0;
    }
    if (position > size || block > size - position) {
        printf("\n***ERROR*** Board Monitor asked for %u bytes from offset %04x, past the image end %04x\n", block,
               position, size);
        return 0;
    }
    return static_cast<unsigned>(
        bm_data_encode(message, sizeof message, {0, block, BM_GUARD_WORD_2, {image + position, block}}));
}

bool BmReflash(int fd, const uint8_t* image, unsigned size)
{
    if (!bm_image_fits(image, size))
        return false;
    bm_image_header_t header = *bm_image_header_decode(image, size);
    uint32_t header_len = header.header_len;
    if (!enter_bootloader(fd))
        return false;

    unsigned start_timeout = START_TIMEOUT_FIRMWARE_MS;
    if (header.image_type == BM_IMAGE_BOOTLOADER) {
        if (!unprotect(fd))
            return false;
        start_timeout = START_TIMEOUT_BOOTLOADER_MS;
    }

    uint8_t message[SLP_MAX_PAYLOAD];
    unsigned length = bm_start_message(message, image, size);
    uint32_t block = 0;
    if (!reflash_exchange(fd, message, length, start_timeout, start_texts, block))
        return false;

    unsigned position = header_len;
    while (block != 0) {
        length = bm_data_message(message, image, size, position, block);
        if (length == 0)
            return false;
        if (Verbose > 0)
            printf("Sending %u bytes from offset %04x\n", block, position);
        position += block;
        if (!reflash_exchange(fd, message, length, DATA_TIMEOUT_MS, data_texts, block))
            return false;
    }
    if (position != size) {
        printf("\n***ERROR*** Board Monitor asked for no more after %u of %u bytes\n", position, size);
        return false;
    }
    if (Verbose > 0)
        puts("Download Complete");
    return true;
}
