#include "bm_sim_deframer.h"

#include "slp_frame.h"

void bm_sim_deframer::push(const uint8_t* bytes, size_t count)
{
    pending_.insert(pending_.end(), bytes, bytes + count);
}

std::optional<std::vector<uint8_t>> bm_sim_deframer::next()
{
    while (pending_.size() >= SLP_HEADER_LEN) {
        slp_header_t header = *decode_slp_header(pending_.data(), pending_.size());
        uint16_t length = header.length;
        if (!slp_header_matches(length, header.check) || length > SLP_MAX_PAYLOAD) {
            pending_.erase(pending_.begin());
            continue;
        }
        size_t frame = SLP_HEADER_LEN + length + 1u;
        if (pending_.size() < frame)
            return std::nullopt;
        if (slp_checksum(pending_.data(), frame - 1) != pending_[frame - 1]) {
            pending_.erase(pending_.begin());
            continue;
        }
        std::vector<uint8_t> payload(pending_.begin() + SLP_HEADER_LEN, pending_.begin() + frame - 1);
        pending_.erase(pending_.begin(), pending_.begin() + frame);
        return payload;
    }
    return std::nullopt;
}
