#pragma once

#include "bm_records.h"

#include <cstdint>
#include <vector>

// How the simulated board monitor starts out and how it misbehaves.

struct bm_board_image_t {
    uint32_t valid = 1;
    uint32_t version = 0;
    uint32_t crc = 0;
    std::vector<uint8_t> bytes;  // as received by the last complete reflash
};

enum class bm_reply_kind { any, status, unprotect, start, data };

// Harms the replies of one kind whose index (from 0, per kind) lies in
// [from, from + count).
struct bm_harm_t {
    enum kind_t {
        drop,                 // no reply at all
        late,                 // reply after `value` ms
        result,               // result word set to `value`
        resize,               // payload cut or padded to `value` bytes
        wrong_sequence,       // the reply carries another sequence number
        wrong_command,        // the reply carries another command code
        stale_before,         // a copy with an older sequence number goes first
        garbage_before,       // `value` bytes of line noise go first
        bad_checksum_before,  // a copy with a broken checksum goes first
        burst_before,         // `value` stale frames go first, in the same write
        split,                // written a few bytes at a time
    } kind;
    bm_reply_kind on = bm_reply_kind::any;
    unsigned from = 0;
    unsigned count = ~0u;
    uint32_t value = 0;
};

struct bm_sim_knobs_t {
    uint32_t mode = BM_MODE_APPLICATION;
    bm_board_image_t bootloader{1, 0x01000100, 0x0b1d, {}};
    bm_board_image_t firmware{1, 0x02000901, 0x0f1d, {}};
    bool stay_in_application = false;  // ignores the reset to bootloader
    unsigned reset_ms = 50;            // time the reset takes
    unsigned block_size = 256;         // bytes asked for per DATA message
    bool overrun_end = false;          // the last block asked for runs past the image
    // Asks for no more once it holds this many bytes after the header, and takes the image as
    // complete and valid all the same.
    uint32_t end_after = ~0u;
    uint32_t stored_crc_xor = 0;       // a complete image is kept with a CRC changed by this
    // Its status goes on showing the images it started with until a restart: a written image
    // shows then, and its old one stays shown while it is being rewritten.
    bool new_image_after_restart = false;
    unsigned frames_after_reset = 0;   // unasked-for frames, all in one write, once in the bootloader
    bool babble = false;               // line noise until the first frame arrives
    std::vector<bm_harm_t> harms;
};
