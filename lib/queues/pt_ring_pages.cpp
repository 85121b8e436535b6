#include "pt_ring_pages.h"

#include <sys/mman.h>
#include <utility>

cRingPages::cRingPages(size_t size)
{
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    bytes = static_cast<uint8_t*>(mapped);
    length = size;
}

cRingPages::~cRingPages() { release(); }

cRingPages::cRingPages(cRingPages&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), length(std::exchange(other.length, 0))
{
}

cRingPages& cRingPages::operator=(cRingPages&& other) noexcept
{
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

void cRingPages::release()
{
    if (bytes != nullptr)
        ::munmap(bytes, length);
    bytes = nullptr;
    length = 0;
}
