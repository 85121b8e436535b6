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
// `image` must hold `size` bytes.
bool BmReflash(int fd, const uint8_t* image, unsigned size);
