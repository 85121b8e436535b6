// The J2534 records built from requests and copied back into responses. Every record starts
// zeroed, so nothing the request leaves out reaches the library, the bus or the client as
// whatever the memory held.
#pragma once

#include "j2534.h"
#include "j2534.pb.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

// The most messages one PassThruReadMsgs or PassThruWriteMsgs takes. The library refuses a larger
// count before it touches the array, so such a call gets an empty one (a remote count never
// decides an allocation beyond this).
constexpr uint32_t kLibraryMaxMsgs = 10000;

inline size_t library_fillable(uint32_t numMsgs)
{
    return numMsgs <= kLibraryMaxMsgs ? numMsgs : 0;
}

// The J2534 text buffers of PassThruReadVersion and PassThruGetLastError.
constexpr size_t kTextBufferSize = 80;

// A zeroed array of records, never a null pointer (an empty array still has an address).
// calloc leaves the pages of a large array untouched until they are written.
template <typename T>
class cRecordArray {
public:
    explicit cRecordArray(size_t n) : records(static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)))), count(n)
    {
        if (!records)
            throw std::bad_alloc();
    }
    ~cRecordArray() { std::free(records); }
    cRecordArray(const cRecordArray&) = delete;
    cRecordArray& operator=(const cRecordArray&) = delete;

    T* data() { return records; }
    size_t size() const { return count; }
    T& operator[](size_t i) { return records[i]; }

private:
    T* records;
    size_t count;
};

// DataSize as sent; the first min(length of Data, 4128) bytes.
void to_record(const j2534::PASSTHRU_MSG& from, ::PASSTHRU_MSG& to);
// The numbers as they stand; Data is the first min(DataSize, 4128) bytes.
void from_record(const ::PASSTHRU_MSG& from, j2534::PASSTHRU_MSG* to);
// Up to the first zero byte, never more than the buffer.
std::string text_of(const char* buffer, size_t size = kTextBufferSize);
