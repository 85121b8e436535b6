#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Cuts the board's input stream into payloads, skipping noise and frames
// with a bad header or checksum.
class bm_sim_deframer {
public:
    void push(const uint8_t* bytes, size_t count);
    std::optional<std::vector<uint8_t>> next();

private:
    std::vector<uint8_t> pending_;
};
