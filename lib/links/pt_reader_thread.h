// A reader thread of the link manager, with a stack sized for what a reader does (one received
// message or LIN buffer at a time, the dispatch and the log) rather than the system's 8 MiB.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

class cReaderThread {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Instrumented frames are several times larger.
    static constexpr size_t kStackSize = 4u << 20;
#else
    static constexpr size_t kStackSize = 256u << 10;
#endif

    cReaderThread() = default;
    // Joins a thread still running, unless it is this one.
    ~cReaderThread();
    cReaderThread(const cReaderThread&) = delete;
    cReaderThread& operator=(const cReaderThread&) = delete;

    // Throws std::system_error when the thread cannot be started.
    void start(std::function<void()> body);
    // Started and not yet joined.
    bool joinable() const { return started; }
    bool is_current() const;
    void join();

private:
    pthread_t handle{};
    bool started = false;
};
