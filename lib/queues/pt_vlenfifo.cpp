#include "pt_vlenfifo.h"

#include "pt_call_scope.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_frame_header.h"
#include "pt_log.h"
#include "pt_platform.h"
#include "pt_wire.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

BufferLock::BufferLock()
{
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_settype(&mutexAttributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex, &mutexAttributes);
    pthread_mutexattr_destroy(&mutexAttributes);
    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition, &conditionAttributes);
    pthread_condattr_destroy(&conditionAttributes);
}

BufferLock::~BufferLock()
{
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

void BufferLock::lock() const { pthread_mutex_lock(&mutex); }

void BufferLock::unlock() const { pthread_mutex_unlock(&mutex); }

void BufferLock::signal_condition() { pthread_cond_broadcast(&condition); }

void BufferLock::interrupt_waits()
{
    lock();
    unlock();
    pthread_cond_broadcast(&condition);
}

bool BufferLock::wait_until(fifo_clock::time_point deadline)
{
    static_assert(fifo_clock::is_steady, "the condition waits on CLOCK_MONOTONIC");
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec until{};
    if (since > 0) {
        until.tv_sec = static_cast<time_t>(since / 1000000000);
        until.tv_nsec = static_cast<long>(since % 1000000000);
    }
    return pthread_cond_timedwait(&condition, &mutex, &until) == 0;
}

cVFrameFIFO::cVFrameFIFO(cRegisteredDevice* device_, size_t capacity_, bool& overflow_)
    : ring(std::min(capacity_, kInitialRing)), overflow(&overflow_), device(device_), dropped(0), frames(0),
      accepted(0), running(true), capacity(capacity_), head(0), held(0)
{
    if (!ring)
        throw std::bad_alloc();
    *overflow = false;
}

cVFrameFIFO::~cVFrameFIFO() = default;

void cVFrameFIFO::copy_in(size_t at, const void* from, size_t n)
{
    if (n == 0)
        return;
    const size_t first = std::min(n, ring.size() - at);
    std::memcpy(&ring[at], from, first);
    std::memcpy(&ring[0], static_cast<const uint8_t*>(from) + first, n - first);
}

void cVFrameFIFO::copy_out(size_t at, void* to, size_t n) const
{
    if (n == 0)
        return;
    const size_t first = std::min(n, ring.size() - at);
    std::memcpy(to, &ring[at], first);
    std::memcpy(static_cast<uint8_t*>(to) + first, &ring[0], n - first);
}

uint32_t cVFrameFIFO::length_at(size_t at) const
{
    uint32_t n;
    copy_out(at % ring.size(), &n, sizeof n);
    return n;
}

void cVFrameFIFO::corrupt(uint32_t length) const
{
    log_line("Buffer is hosed. nBytesInThisFrame=%d but buffer had %d bytes for us", static_cast<int>(length),
              static_cast<int>(held));
    throw quarnErrorDisconnect(device);
}

bool cVFrameFIFO::store(const void* frame, size_t len)
{
    // An empty frame would read back as "not running".
    if (!running || len == 0)
        return false;
    const size_t room = capacity - held;
    if (len > room || room - len < kRecordOverhead) {
        *overflow = true;
        ++dropped;
        return false;
    }
    if (ring.size() - held < len + kRecordOverhead && !grow(held + len + kRecordOverhead)) {
        *overflow = true;
        ++dropped;
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(len);
    const size_t tail = (head + held) % ring.size();
    copy_in(tail, &n, kLengthSize);
    copy_in((tail + kLengthSize) % ring.size(), frame, len);
    copy_in((tail + kLengthSize + len) % ring.size(), &n, kLengthSize);
    held += len + kRecordOverhead;
    peak = std::max(peak, held);
    ++frames;
    ++accepted;
    return true;
}

uint32_t cVFrameFIFO::front_length() const { return length_at(head); }

size_t cVFrameFIFO::take_front(void* buffer, size_t max)
{
    const uint32_t n = front_length();
    if (held < n + kRecordOverhead)
        corrupt(n);
    const size_t copied = std::min<size_t>(n, max);
    copy_out((head + kLengthSize) % ring.size(), buffer, copied);
    const uint32_t trailing = length_at(head + kLengthSize + n);
    assert(trailing == n);
    (void)trailing;
    held -= n + kRecordOverhead;
    // An empty ring starts over at offset 0, which keeps most records in one piece.
    head = held == 0 ? 0 : (head + n + kRecordOverhead) % ring.size();
    --frames;
    shrink_if_idle();
    return copied;
}

bool cVFrameFIFO::grow(size_t needed)
{
    size_t size = ring.size();
    while (size < needed)
        size *= 2;
    cRingPages bigger(std::min(size, capacity));
    if (!bigger)
        return false;
    // The held bytes in one piece at the start of the new ring.
    copy_out(head, &bigger[0], held);
    ring = std::move(bigger);
    head = 0;
    return true;
}

void cVFrameFIFO::shrink_if_idle()
{
    if (held != 0 || ring.size() <= kInitialRing)
        return;
    const fifo_clock::time_point now = fifo_clock::now();
    if (peak > std::max(kInitialRing, ring.size() / 4))
        neededAt = now;
    peak = 0;
    if (now - neededAt < kKeepGrown)
        return;
    cRingPages small(kInitialRing);
    if (small)
        ring = std::move(small);
    head = 0;
}

void cVFrameFIFO::discard_front() { take_front(nullptr, 0); }

bool cVFrameFIFO::wait_for_frames(size_t count, fifo_clock::time_point deadline)
{
    wanted = std::min(wanted, count);
    const bool woken = wait_until(deadline);
    if (!woken && held == 0)
        shrink_if_idle();
    return woken;
}

void cVFrameFIFO::wake_if_due()
{
    if (frames < wanted && held < capacity / 2)
        return;
    wanted = SIZE_MAX;
    signal_condition();
}

bool cVFrameFIFO::wait_for_frame(fifo_clock::time_point deadline)
{
    int loops = 0;
    while (held == 0) {
        if (cCallScope::abandoned())
            return false;
        ++loops;
        const bool woken = wait_for_frames(1, deadline);
        if (!running)
            throw quarnErrorDisconnect(device);
        if (!woken) {
            log_line("Timed out after %d loops", loops);
            return held != 0;
        }
    }
    return true;
}

void cVFrameFIFO::data_accept(const void* frame, size_t len)
{
    held_lock<BufferLock> guard(*this);
    if (store(frame, len))
        wake_if_due();
}

long cVFrameFIFO::data_obtain(void* buffer, size_t max, fifo_clock::time_point deadline)
{
    held_lock<BufferLock> guard(*this);
    if (!running)
        return 0;
    if (!wait_for_frame(deadline))
        return kTimedOut;
    return static_cast<long>(take_front(buffer, max));
}

void cVFrameFIFO::data_clear()
{
    held_lock<BufferLock> guard(*this);
    if (!running)
        return;
    head = 0;
    held = 0;
    frames = 0;
    shrink_if_idle();
}

void cVFrameFIFO::data_purge_back(size_t n)
{
    held_lock<BufferLock> guard(*this);
    if (n == 0 || !running)
        return;
    for (size_t i = 0; i < n; ++i) {
        if (held < kRecordOverhead) {
            log_line("Buffer is hosed during purge. buffer had %d bytes for us", static_cast<int>(held));
            throw quarnErrorDisconnect(device);
        }
        const uint32_t m = length_at(head + held - kLengthSize);
        if (held < m + kRecordOverhead)
            corrupt(m);
        held -= m + kRecordOverhead;
        --frames;
    }
    if (held == 0)
        head = 0;
    shrink_if_idle();
}

void cVFrameFIFO::raise_overflow()
{
    held_lock<BufferLock> guard(*this);
    *overflow = true;
}

bool cVFrameFIFO::take_overflow()
{
    held_lock<BufferLock> guard(*this);
    const bool raised = *overflow;
    *overflow = false;
    return raised;
}

void cVFrameFIFO::shutdown()
{
    held_lock<BufferLock> guard(*this);
    running = false;
    signal_condition();
}

std::ostream& operator<<(std::ostream& os, const cVFrameFIFO& fifo)
{
    held_lock<const BufferLock> guard(fifo);
    const double full = fifo.capacity == 0 ? 0.0 : fifo.held * 100.0 / static_cast<double>(fifo.capacity);
    const unsigned long offered = static_cast<unsigned long>(fifo.accepted) + fifo.dropped;
    const double lost = offered == 0 ? 0.0 : fifo.dropped * 100.0 / static_cast<double>(offered);
    char line[160];
    std::snprintf(line, sizeof line, "      Contains %d frames / %d bytes (%f%% full)\n", static_cast<int>(fifo.frames),
                  static_cast<int>(fifo.held), full);
    os << line;
    std::snprintf(line, sizeof line, "      Frame total: Contained %ld / Dropped %ld frames (%f%% lost)\n",
                  static_cast<long>(fifo.accepted), static_cast<long>(fifo.dropped), lost);
    os << line;
    os << "      Overflow is " << (*fifo.overflow ? "true" : "false") << '\n';
    return os;
}

cVFrameFIFO_ptmsg::cVFrameFIFO_ptmsg(cRegisteredDevice* device_, bool& overflow_)
    : cVFrameFIFO(device_, kCapacity, overflow_)
{
}

void cVFrameFIFO_ptmsg::data_accept(const PASSTHRU_MSG* msg)
{
    held_lock<BufferLock> guard(*this);
    // A DataSize beyond the message's data would read past it; such a message is lost, not stored.
    if (msg->DataSize > PASSTHRU_MSG_DATA_SIZE) {
        if (running) {
            *overflow = true;
            ++dropped;
        }
        return;
    }
    if (store(msg, kMsgHead + msg->DataSize))
        wake_if_due();
}

size_t cVFrameFIFO_ptmsg::take_messages(PASSTHRU_MSG* out, size_t max)
{
    size_t taken = 0;
    while (held != 0 && taken < max) {
        const uint32_t n = front_length();
        if (n < kMsgHead || n > sizeof(PASSTHRU_MSG)) {
            log_line("Receive buffer record of %d bytes is no message", static_cast<int>(n));
            discard_front();
            continue;
        }
        take_front(&out[taken], n);
        ++taken;
    }
    return taken;
}

size_t cVFrameFIFO_ptmsg::data_obtain(PASSTHRU_MSG* out, size_t max, unsigned long timeout_ms)
{
    if (max == 0)
        return 0;
    held_lock<BufferLock> guard(*this);
    if (!running)
        return 0;
    // J2534 timeouts are 32-bit; a wider value must not overflow the deadline.
    const auto wait = std::chrono::milliseconds(std::min<unsigned long>(timeout_ms, UINT32_MAX));
    const fifo_clock::time_point deadline = fifo_clock::now() + wait;
    size_t taken = take_messages(out, max);
    if (timeout_ms == 0) {
        if (taken == 0)
            shrink_if_idle();
        return taken;
    }
    while (taken < max) {
        const bool woken = wait_for_frames(max - taken, deadline);
        if (!running) {
            // What was already taken out of the ring is the caller's.
            if (taken != 0)
                return taken;
            throw quarnErrorDisconnect(device);
        }
        taken += take_messages(out + taken, max - taken);
        if (!woken)
            break;
    }
    return taken;
}

cVFrameFIFO_lbdata::cVFrameFIFO_lbdata(cRegisteredDevice* device_, size_t capacity_, bool& overflow_)
    : cVFrameFIFO(device_, capacity_, overflow_)
{
}

bool cVFrameFIFO_lbdata::data_accept(const lbdata_t& record)
{
    held_lock<BufferLock> guard(*this);
    if (record.msg.DataSize > PASSTHRU_MSG_DATA_SIZE) {
        if (running) {
            *overflow = true;
            ++dropped;
        }
        return false;
    }
    return store(&record, kRecordHead + record.msg.DataSize);
}

size_t cVFrameFIFO_lbdata::data_obtain(lbdata_t& out)
{
    held_lock<BufferLock> guard(*this);
    if (!running)
        return 0;
    if (held == 0) {
        log_line("Loopback buffer is hosed. Tried to read and it had 0 bytes for us.");
        shrink_if_idle();
        return 0;
    }
    return take_front(&out, sizeof out);
}

bool cVFrameFIFO_lbdata::data_holds(uint16_t major, uint16_t minor) const
{
    held_lock<const BufferLock> guard(*this);
    size_t at = head;
    for (size_t left = held; left >= kRecordOverhead + sizeof major + sizeof minor;) {
        const uint32_t n = length_at(at);
        if (left < n + kRecordOverhead)
            return false;
        uint16_t ids[2];
        copy_out((at + kLengthSize) % ring.size(), ids, sizeof ids);
        if (ids[0] == major && ids[1] == minor)
            return true;
        at = (at + n + kRecordOverhead) % ring.size();
        left -= n + kRecordOverhead;
    }
    return false;
}

cVFrameFIFO_wireframe::cVFrameFIFO_wireframe(cRegisteredDevice* device_, size_t capacity_, bool& overflow_)
    : cVFrameFIFO(device_, capacity_, overflow_)
{
}

namespace {

// Shorter than a header: nothing to compare, and the buffer past it is not the frame's.
bool answers(const wireframe_header_t& request, const uint8_t* frame, size_t length)
{
    const std::optional<wireframe_header_t> header = decode_header(frame, length);
    return header && response_matches(request, *header);
}

} // namespace

bool cVFrameFIFO_wireframe::is_response(const uint8_t* request, const uint8_t* frame, size_t length)
{
    const std::optional<wireframe_header_t> sent = decode_header(request, kWireHeaderSize);
    return sent && answers(*sent, frame, length);
}

size_t cVFrameFIFO_wireframe::data_block_for_response(const void* request, void* response, size_t max)
{
    const fifo_clock::time_point deadline = fifo_clock::now() + pt_platform::response_wait();
    // A whole header's length always decodes.
    const wireframe_header_t sent = *decode_header(static_cast<const uint8_t*>(request), kWireHeaderSize);
    for (;;) {
        const long length = data_obtain(response, max, deadline);
        if (length <= 0)
            throw quarnErrorDisconnect(device);
        if (answers(sent, static_cast<const uint8_t*>(response), static_cast<size_t>(length)))
            return static_cast<size_t>(length);
    }
}

bool cVFrameFIFO_wireframe::data_empty() const
{
    held_lock<const BufferLock> guard(*this);
    return held == 0;
}
