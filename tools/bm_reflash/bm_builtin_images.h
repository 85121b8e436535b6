#pragma once

#include <cstddef>

// The images that ship inside the program; generated at build time.

extern const unsigned char bm_builtin_bootloader[];
extern const std::size_t bm_builtin_bootloader_size;
extern const unsigned char bm_builtin_firmware[];
extern const std::size_t bm_builtin_firmware_size;
