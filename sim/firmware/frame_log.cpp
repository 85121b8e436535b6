/*
 * Keeps the host's frames in arrival order behind one mutex; adding a frame wakes the waiting
 * threads, which then look at the entries again under that same mutex.
 */
#include "frame_log.h"

void cFrameLog::add(const sHostFrame& frame)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(frame);
    }
    grown.notify_all();
}

void cFrameLog::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    entries.clear();
}

size_t cFrameLog::size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
}

std::vector<sHostFrame> cFrameLog::frames() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries;
}

bool cFrameLog::wait_for(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(lock);
    return grown.wait_for(guard, timeout, [&] { return entries.size() >= count; });
}

std::optional<sHostFrame> cFrameLog::wait_for(const match_t& match, std::chrono::milliseconds timeout,
                                              size_t from) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> guard(lock);
    size_t next = from;
    for (;;) {
        for (; next < entries.size(); ++next)
            if (match(entries[next]))
                return entries[next];
        // The wait releases the lock, so add() can append meanwhile. A timeout gives up only when
        // no unexamined entry is left; a frame that came in right at the deadline is still tested.
        if (grown.wait_until(guard, deadline) == std::cv_status::timeout && next >= entries.size())
            return std::nullopt;
    }
}
