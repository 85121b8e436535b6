// The library's one exception family. Each error carries the J2534 status code that the exported
// function returns and the text that becomes the last error; what() is fixed for all of them.
#pragma once

#include <boost/interprocess/streams/bufferstream.hpp>
#include <cstddef>
#include <exception>

class cRegisteredDevice;
struct resp_general_t;

class quarnErrorBase : public std::exception {
public:
    static constexpr size_t kTextSize = 128;

    quarnErrorBase(cRegisteredDevice* device, bool broken, long code);
    // Copies everything but the stream: text streamed into a copy is discarded.
    quarnErrorBase(const quarnErrorBase& other);
    quarnErrorBase& operator=(const quarnErrorBase&) = delete;
    ~quarnErrorBase() override;
    const char* what() const noexcept override;

    cRegisteredDevice* device;
    bool broken;
    // Writes into text; output beyond 127 characters is dropped.
    boost::interprocess::obufferstream stream;
    long code;
    char text[kTextSize];
};

class j2534Error : public quarnErrorBase {
public:
    j2534Error(cRegisteredDevice* device, long code);
};

class quarnError : public quarnErrorBase {
public:
    explicit quarnError(cRegisteredDevice* device);
    // A firmware refusal; only the `length` bytes of the response that were received are read.
    quarnError(cRegisteredDevice* device, const resp_general_t* response, size_t length);
};

class quarnErrorDisconnect : public quarnErrorBase {
public:
    explicit quarnErrorDisconnect(cRegisteredDevice* device);
};

// A failed wait. Part of the family callers catch; the frame queues' standard condition variables
// report no failure of their own, so nothing in the library throws it today.
class quarnErrorThread : public quarnErrorBase {
public:
    quarnErrorThread(cRegisteredDevice* device, const char* file, int line, const char* function, int error);

    const char* file;
    int line;
    const char* function;
    int error;
};

// A broken J2534 rule: code and text, thrown as a quarnErrorBase copy so that no catcher relies on
// the subclass. Never marks a connection broken.
template <typename Text>
[[noreturn]] void j2534_fail(long code, const Text& text, cRegisteredDevice* device = nullptr)
{
    j2534Error error(device, code);
    error.stream << text;
    throw quarnErrorBase(error);
}
