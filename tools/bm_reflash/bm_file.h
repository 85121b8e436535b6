#pragma once

#include <cstddef>
#include <cstdint>

struct file_read_t {
    bool opened;
    int error;    // errno of the failed open or read, 0 when all went well
    size_t size;  // bytes read
};

// Reads until end of file or until `capacity` bytes: a pipe or FIFO hands
// its data over in pieces, and a short first read is no end of the image.
file_read_t read_file(const char* path, uint8_t* buffer, size_t capacity);
