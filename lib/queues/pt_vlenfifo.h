// Bounded, thread-safe queues of variable-length frames between the reader threads and the callers'
// threads: frames are copied into one byte ring, which grows as far as the queue's capacity when a
// burst needs it and goes back to its first size when a read or clear finds it empty a while after
// the last burst that needed it; a frame that does not fit is dropped and raises the owner's
// overflow flag, readers wait up to absolute deadlines, and a shutdown wakes every waiter.
#pragma once

#include "j2534.h"
#include "pt_ring_pages.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <pthread.h>

#include "pt_threadsafety.h"

class cRegisteredDevice;

// Waits run on the monotonic clock: the interface's wall clock is set at the first time sync.
using fifo_clock = std::chrono::steady_clock;

// The reader thread and the caller taking from a queue meet on its lock for every batch; the lock
// spins a bounded while before it sleeps, since the holder copies out a few frames and lets go,
// and a sleep and wake-up would cost more than the whole copy.
class TS_CAPABILITY("mutex") BufferLock {
public:
    BufferLock();
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    virtual ~BufferLock();

    void lock() const TS_ACQUIRE();
    void unlock() const TS_RELEASE();
    void signal_condition();
    // Wakes every waiter from outside the lock, so that one whose call is being removed stops:
    // a waiter checks before each wait, under the lock.
    void interrupt_waits() TS_EXCLUDES(this);

protected:
    // Called with the lock held; releases it while blocked. False when the deadline passed.
    bool wait_until(fifo_clock::time_point deadline) TS_REQUIRES(this);

private:
    mutable pthread_mutex_t mutex;
    pthread_cond_t condition;
};

class cVFrameFIFO : public BufferLock {
public:
    // Result of data_obtain when the deadline passed with the queue empty.
    static constexpr long kTimedOut = -110;

    cVFrameFIFO(cRegisteredDevice* device, size_t capacity, bool& overflow);
    ~cVFrameFIFO() override;

    void data_accept(const void* frame, size_t len);
    // The frame's length, cut to max when longer; 0 when not running on entry; kTimedOut.
    long data_obtain(void* buffer, size_t max, fifo_clock::time_point deadline);
    void data_clear();
    void data_purge_back(size_t n);
    void shutdown();
    // The owner's overflow flag under the queue's lock, so that a drop is never lost between the
    // owner's test and its clearing.
    void raise_overflow();
    bool take_overflow();

protected:
    static constexpr size_t kLengthSize = sizeof(uint32_t);
    static constexpr size_t kRecordOverhead = 2 * kLengthSize;

    // These run with the lock held.
    bool store(const void* frame, size_t len) TS_REQUIRES(this);
    uint32_t front_length() const TS_REQUIRES(this);
    size_t take_front(void* buffer, size_t max) TS_REQUIRES(this);
    void discard_front() TS_REQUIRES(this);
    // Bytes at a ring offset, wrapping around its end.
    void copy_out(size_t at, void* to, size_t n) const TS_REQUIRES(this);
    uint32_t length_at(size_t at) const TS_REQUIRES(this);
    // Waits for a frame; false on time-out, or when the call waiting is being removed; throws
    // when the queue stops meanwhile.
    bool wait_for_frame(fifo_clock::time_point deadline) TS_REQUIRES(this);
    // Waits until `count` frames are held, the deadline passes (false) or a shutdown; a stored
    // frame wakes the waiters only when it completes the smallest count one of them waits for, or
    // when the ring is half full, so that a waiter for many frames never lets it overflow. A
    // time-out that leaves the ring empty lets a grown ring go (shrink_if_idle).
    bool wait_for_frames(size_t count, fifo_clock::time_point deadline) TS_REQUIRES(this);
    // After a frame was stored.
    void wake_if_due() TS_REQUIRES(this);
    // Called whenever the ring empties (a take, a clear, a purge), whenever a wait times out on an
    // empty ring and whenever a read that does not wait finds it empty. A grown ring is given back
    // at the first such call kKeepGrown or more after the last burst that held more than a quarter
    // of it (and more than the first ring): bursts that follow each other keep their pages and skip
    // the doubling copies. Nothing else gives it back: a ring that emptied sooner keeps its size
    // until a later read or clear finds it empty.
    void shrink_if_idle() TS_REQUIRES(this);

    // It and its bytes are guarded like the counters below.
    cRingPages ring TS_GUARDED_BY(this);
    bool* overflow TS_PT_GUARDED_BY(this);
    cRegisteredDevice* device;
    unsigned dropped TS_GUARDED_BY(this);
    unsigned frames TS_GUARDED_BY(this);
    unsigned accepted TS_GUARDED_BY(this);
    bool running TS_GUARDED_BY(this);

    size_t capacity; // the most the ring may grow to
    size_t head TS_GUARDED_BY(this); // offset of the oldest byte
    size_t held TS_GUARDED_BY(this); // bytes in the ring
    size_t wanted TS_GUARDED_BY(this) = SIZE_MAX; // the smallest frame count a waiter waits for; SIZE_MAX when none
    size_t peak TS_GUARDED_BY(this) = 0; // the most bytes held since a grown ring last emptied
    fifo_clock::time_point neededAt TS_GUARDED_BY(this); // when a burst last needed the grown ring

private:
    // What a ring holds when it is empty; a queue never grows beyond what a burst needed.
    static constexpr size_t kInitialRing = 0x10000;
    // How long a grown ring outlives the last burst that needed it.
    static constexpr fifo_clock::duration kKeepGrown = std::chrono::seconds(1);

    void copy_in(size_t at, const void* from, size_t n) TS_REQUIRES(this);
    void corrupt(uint32_t length) const TS_REQUIRES(this);
    // A ring of at least `needed` bytes for the frames held; false when the system has no room.
    bool grow(size_t needed) TS_REQUIRES(this);

    friend std::ostream& operator<<(std::ostream& os, const cVFrameFIFO& fifo);
};

std::ostream& operator<<(std::ostream& os, const cVFrameFIFO& fifo);

class cVFrameFIFO_ptmsg : public cVFrameFIFO {
public:
    static constexpr size_t kCapacity = 0x1000000;
    static constexpr size_t kMsgHead = offsetof(PASSTHRU_MSG, Data);

    cVFrameFIFO_ptmsg(cRegisteredDevice* device, bool& overflow);
    void data_accept(const PASSTHRU_MSG* msg);
    // Messages taken, 0 to max, into consecutive elements of out; waits up to timeout_ms for max.
    size_t data_obtain(PASSTHRU_MSG* out, size_t max, unsigned long timeout_ms);

private:
    size_t take_messages(PASSTHRU_MSG* out, size_t max) TS_REQUIRES(this);
};

struct lbdata_t {
    uint16_t major_transaction_id;
    uint16_t minor_transaction_id;
    PASSTHRU_MSG msg;
};
static_assert(sizeof(lbdata_t) == 4156, "loopback record layout");

class cVFrameFIFO_lbdata : public cVFrameFIFO {
public:
    static constexpr size_t kCapacity = 0x80000;
    static constexpr size_t kRecordHead = offsetof(lbdata_t, msg) + offsetof(PASSTHRU_MSG, Data);

    cVFrameFIFO_lbdata(cRegisteredDevice* device, size_t capacity, bool& overflow);

    // False when the record was not kept (no room, or stopped).
    bool data_accept(const lbdata_t& record);
    // The record's length, 0 when none; never waits.
    size_t data_obtain(lbdata_t& out);
    // True when a record carries these transaction numbers; nothing is taken.
    bool data_holds(uint16_t major, uint16_t minor) const;
};

class cVFrameFIFO_wireframe : public cVFrameFIFO {
public:
    static constexpr size_t kCapacity = 0x80000;

    cVFrameFIFO_wireframe(cRegisteredDevice* device, size_t capacity, bool& overflow);

    // Waits up to the platform's response wait for the frame that answers request, dropping every other frame;
    // returns its length (cut to max). Throws quarnErrorDisconnect when none comes.
    size_t data_block_for_response(const void* request, void* response, size_t max);
    bool data_empty() const;

    // The response rule: same transaction identifier, and from the resource the request went to.
    static bool is_response(const uint8_t* request, const uint8_t* frame, size_t length);
};
