// The locks outside the frame queues: a plain mutex, an ordered map that carries one, and the
// connection state of a device. Lock order: the state lock, then a map's Lock, then a queue's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>

class cPassThruDevice;

class Lock {
public:
    Lock() = default;
    virtual ~Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Not recursive: a thread must not lock a Lock it holds.
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::mutex mutex;
};

// Insertion, erasure and iteration take the Lock explicitly around the map operation.
template <typename Key, typename Mapped>
class map_threadsafe : public std::map<Key, Mapped>, public Lock {
public:
    ~map_threadsafe() override = default;

    // The mapped value, or a value-initialised one (null) when the key is absent.
    Mapped find_threadsafe(const Key& key)
    {
        std::lock_guard<Lock> guard(*this);
        auto it = this->find(key);
        return it == this->end() ? Mapped{} : it->second;
    }
};

class DeviceStateLock {
public:
    DeviceStateLock() = default;
    virtual ~DeviceStateLock() = default;
    DeviceStateLock(const DeviceStateLock&) = delete;
    DeviceStateLock& operator=(const DeviceStateLock&) = delete;

    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::mutex mutex;
};

enum : uint32_t {
    DEVICE_NOT_CONNECTED = 0,
    DEVICE_CONNECTED = 1,
    DEVICE_CONNECTION_BROKEN = 2,
};

class cPassThruState : public DeviceStateLock {
public:
    explicit cPassThruState(cPassThruDevice* owner_) : owner(owner_), deviceState(DEVICE_NOT_CONNECTED) {}
    ~cPassThruState() override = default;

    void setDeviceStateConnected();
    // Stops the device's links and shuts its response queue and every channel's receive queue, so
    // that all waiters wake and fail. Defined with the device's links and queues.
    void setDeviceStateConnectionBroken();

    cPassThruDevice* owner;
    // Written under the state lock, read by the exported functions without it.
    std::atomic<uint32_t> deviceState;
};

std::ostream& operator<<(std::ostream& os, const cPassThruState& state);
