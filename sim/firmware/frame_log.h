// Every frame the host sent, in the order the firmware received them, with link and time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim_frames.h"

class cFrameLog {
public:
    using match_t = std::function<bool(const sHostFrame&)>;

    void add(const sHostFrame& frame);
    void clear();
    size_t size() const;
    std::vector<sHostFrame> frames() const;
    // Waits until the log holds at least count frames; false when the timeout passes first.
    bool wait_for(size_t count, std::chrono::milliseconds timeout) const;
    // The first frame from index `from` on that matches, waiting for it up to the timeout.
    std::optional<sHostFrame> wait_for(const match_t& match, std::chrono::milliseconds timeout,
                                       size_t from = 0) const;

private:
    mutable std::mutex lock;
    mutable std::condition_variable grown;
    std::vector<sHostFrame> entries;
};
