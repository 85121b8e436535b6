#pragma once

#include "bm_records.h"

#include <cstdint>

// The board monitor's commands, and the sequence that writes one image.

enum bm_status_result {
    BM_STATUS_OK,
    BM_STATUS_NO_REPLY,
    BM_STATUS_FAILED,   // the board answered with a nonzero result
    BM_STATUS_INVALID,  // the reply has the wrong length
};

// On BM_STATUS_FAILED only `status.result` is filled in.
bm_status_result ReturnBoardStatus(int fd, bm_status_t& status);
bool ResetToBootloader(int fd);
bool RebootExit(int fd);
// Part `index` of a version word, 0 the most significant.
unsigned version_part(uint32_t version, int index);
// Prints `format` with the four parts of `version`, most significant first, then `crc`.
void print_version(const char* format, uint32_t version, uint32_t crc);
// False, with the reason printed, when the header cannot be sent as it stands: shorter than its
// own fields, longer than the image or than a START message holds. `image` holds `size` bytes.
bool bm_image_fits(const uint8_t* image, unsigned size);
// The START message for an image that bm_image_fits: its length.
unsigned bm_start_message(uint8_t (&message)[SLP_MAX_PAYLOAD], const uint8_t* image, unsigned size);
// The DATA message with the `block` bytes the board asked for from `position`: its length; 0, with
// the reason printed, when the block does not fit a message or runs past the image's end.
unsigned bm_data_message(uint8_t (&message)[SLP_MAX_PAYLOAD], const uint8_t* image, unsigned size,
                         unsigned position, uint32_t block);
// Succeeds only once every byte of the image was sent and the board asked for no more; what the
// board then reports is left to the caller. `image` must hold `size` bytes.
bool BmReflash(int fd, const uint8_t* image, unsigned size);
