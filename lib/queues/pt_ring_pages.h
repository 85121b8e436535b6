// The bytes of a frame queue's ring, taken from the system in whole pages and given back whole, so
// that a ring grown for a burst costs nothing once it has been shrunk again.
#pragma once

#include <cstddef>
#include <cstdint>

class cRingPages {
public:
    cRingPages() = default;
    // Empty (false) when the system has no pages left.
    explicit cRingPages(size_t size);
    ~cRingPages();
    cRingPages(cRingPages&& other) noexcept;
    cRingPages& operator=(cRingPages&& other) noexcept;
    cRingPages(const cRingPages&) = delete;
    cRingPages& operator=(const cRingPages&) = delete;

    explicit operator bool() const { return bytes != nullptr; }
    uint8_t& operator[](size_t at) { return bytes[at]; }
    const uint8_t& operator[](size_t at) const { return bytes[at]; }
    size_t size() const { return length; }

private:
    void release();

    uint8_t* bytes = nullptr;
    size_t length = 0;
};
