// The library's locks: the rules that every lock of the library follows, the annotations through
// which Clang's -Wthread-safety checks them, and the lock classes outside the frame queues (a plain
// mutex, an ordered map that carries one, and the lock of a device's connection state).
//
// Locking rules
// =============
//
// Threads: callers' threads (any number, any exported function at any time) and, per device, the
// three reader threads upstream_main, upstream_analog and upstream_usb. Nothing else runs.
//
// The locks, outermost first. A thread that holds a lock takes only locks further down this list,
// never one above it, and never a second lock of the same level (two devices, two channels, two
// queues) except where its entry says so. None is recursive.
//
//  1. cFIFO linkLock (per device)            callers only
//     Starts and stops of the device's links. Held while a reader thread is joined, so the thread
//     that takes it holds nothing a reader could wait for (a reader takes levels 4 to 11, 13, 14
//     and 16 only).
//  2. cPassThruDevice requestLock (per device) callers only
//     One firmware exchange at a time: a request and the wait for its response, or the write
//     engine's sends and collection. Blocks while held: the response wait (the platform's response
//     wait, 10 s) and the write's own timeout. A removal does not take it before it has woken the
//     exchange it removes (see Lifetime).
//  3. cPassThruDevice allocationLock (per device) callers only
//     The device's resources: the allocation checks of a Connect, a J1962_PINS setting or a
//     programming-voltage switch and the claim they grant in one step, and the commit that makes
//     the claimed resource the channel's (its address, pins, registration and address-map
//     entries). Takes only levels 5, 15 and 16 under it. Never held across a firmware request.
//  4. cPassThruState, the DeviceStateLock (per device)   callers and readers
//     Marking the connection broken: stops the links without joining (cFIFO::stop), shuts the
//     response queue, then, under level 5, every channel's receive queue. Never waits for a thread.
//  5. channelsByAddress' Lock (per device)   callers and readers
//     The address map. A reader holds it while it hands a frame to the channel found there, so a
//     channel taken out of the map is never reached again once the erase returned. Taken by a
//     caller only to change or walk the map; nothing that blocks runs under it. A channel enters
//     itself only while its `removing` is clear, tested under this lock.
//  6. cPassThruDevice pendingLock (per device) callers and readers
//     The pending start or clear slot. Held only to copy the slot in or out.
//  7. cPassThruChannel slotLock (per channel) callers and readers
//     The places promised to periodic starts and to pass, block and flow-control filters still
//     waiting for the firmware. Taken before the lists' locks to test a limit and take a place in one step, and
//     by a reader to enter a periodic start's reply and give its place back. Never held across a
//     firmware request.
//  8. cPassThruChannelNormal listsLock (per channel) callers and readers
//     The pass and block filters: callers change them, a device dump on any thread reads them.
//     Held only to look, enter or erase, never across a firmware request. A mixed channel never
//     holds it together with its isoLock.
//  9. cPassThruChannelISO isoLock (per channel) callers and readers
//     The flow-control filters and the message each is reassembling; the main reader holds it
//     through one frame's reassembly, which fills the receive queue (level 14). Never held across
//     a firmware request: the reader needs it for the frames it delivers ahead of the reply.
// 10. cMessageList lock (per periodic or repeat list of a channel part) callers and readers
//     A list's maps by MsgID and by firmware handle. A reader enters a start's reply under it
//     (inside level 7 for a periodic start) and copies a message out for a periodic
//     confirmation. Held for one operation of the list alone, never two lists' at once; takes
//     only the registry's lock, for a new MsgID.
// 11. cOutboundShared lock (per channel)    callers and readers
//     The transmit confirmations of the channel's write in progress: the reader files each one,
//     the write reads them and names the one it awaits. Held only to copy a few numbers; takes
//     nothing (the reader queues the awaited confirmation after it let go).
// 12. cFIFO sendLock (per device)            callers only
//     The single outbound record and the SLP transmit buffer of frame_send.
// 13. cHardwareStream fileLock (per link)    callers and readers
//     A link's descriptor for writes and the close. A write may wait for the driver's room up to
//     the stream's write deadline while it is held.
// 14. BufferLock (per frame queue)           callers and readers
//     A frame queue's ring and counters. Held for each queue operation alone, never two queues'
//     at once; waits release it while blocked. A thread that finds it taken spins a bounded while
//     before it sleeps (the holder only copies a few frames).
// 15. cDLL registryLock (once)               callers only
//     The registry's maps, the handle counter and the last-error text. Nothing is taken under it
//     and nothing blocks under it; allocate_handle takes it inside the caller's lock of the map
//     the handle goes into (levels 8 to 10 for the channels' lists).
// 16. cLogFile's lock (once)                 everybody
//     The debug log. Taken under any of the above; takes nothing.
//
// Lifetime
// ========
// The registry holds devices and channels by shared ownership; every exported call that found one
// holds it until it returns, and a channel holds its device. Removal (PassThruDisconnect,
// PassThruDetachAndSleep, PassThruClose) first takes the object out of the registry's reach or
// marks it going, then wakes every call blocked on it at once: the receive queues are shut, and
// a wait for the firmware is abandoned by the call that removes what it waits for. Such a call
// returns what it had already taken and the status of the same call after the removal. The
// object is destroyed by the last holder to leave, always on a caller's thread; reader threads
// never hold an object: they reach channels only under level 5 and are joined before their
// device is destroyed.
#pragma once

#include <map>
#include <mutex>

// Clang's thread-safety attributes; g++ has none of them.
#if defined(__clang__)
#define TS_ATTRIBUTE(x) __attribute__((x))
#else
#define TS_ATTRIBUTE(x)
#endif
#define TS_CAPABILITY(name) TS_ATTRIBUTE(capability(name))
#define TS_SCOPED_CAPABILITY TS_ATTRIBUTE(scoped_lockable)
#define TS_GUARDED_BY(lock) TS_ATTRIBUTE(guarded_by(lock))
#define TS_PT_GUARDED_BY(lock) TS_ATTRIBUTE(pt_guarded_by(lock))
#define TS_REQUIRES(...) TS_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define TS_ACQUIRE(...) TS_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TS_RELEASE(...) TS_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TS_EXCLUDES(...) TS_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define TS_RETURN_CAPABILITY(lock) TS_ATTRIBUTE(lock_returned(lock))
#define TS_ASSERT_CAPABILITY(lock) TS_ATTRIBUTE(assert_capability(lock))
#define TS_NO_THREAD_SAFETY_ANALYSIS TS_ATTRIBUTE(no_thread_safety_analysis)

class TS_CAPABILITY("mutex") Lock {
public:
    Lock() = default;
    virtual ~Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Not recursive: a thread must not lock a Lock it holds.
    void lock() const TS_ACQUIRE() { mutex.lock(); }
    void unlock() const TS_RELEASE() { mutex.unlock(); }
    // Tells the analysis that the caller holds it, where a caller's caller took it (the body of a
    // reservation's commit); checks nothing at run time.
    void assert_held() const TS_ASSERT_CAPABILITY(this) {}

private:
    mutable std::mutex mutex;
};

// Holds a lock for its scope; the form of std::lock_guard that the analysis understands.
template <typename Mutex>
class TS_SCOPED_CAPABILITY held_lock {
public:
    explicit held_lock(Mutex& mutex_) TS_ACQUIRE(mutex_) : mutex(mutex_) { mutex.lock(); }
    ~held_lock() TS_RELEASE() { mutex.unlock(); }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

private:
    Mutex& mutex;
};

// Insertion, erasure and iteration take the Lock explicitly around the map operation.
template <typename Key, typename Mapped>
class map_threadsafe : public std::map<Key, Mapped>, public Lock {
public:
    ~map_threadsafe() override = default;

    // The mapped value, or a value-initialised one (null) when the key is absent.
    Mapped find_threadsafe(const Key& key) const
    {
        held_lock<const Lock> guard(*this);
        auto it = this->find(key);
        return it == this->end() ? Mapped{} : it->second;
    }
};

class TS_CAPABILITY("mutex") DeviceStateLock {
public:
    DeviceStateLock() = default;
    virtual ~DeviceStateLock() = default;
    DeviceStateLock(const DeviceStateLock&) = delete;
    DeviceStateLock& operator=(const DeviceStateLock&) = delete;

    void lock() TS_ACQUIRE() { mutex.lock(); }
    void unlock() TS_RELEASE() { mutex.unlock(); }

private:
    std::mutex mutex;
};
