// The firmware's timer: runs tasks at their due time on a thread of its own, in due order. A task
// that belongs to something gone checks that itself when it runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class cFwClock {
public:
    using clock_type = std::chrono::steady_clock;
    using task_t = std::function<void()>;

    cFwClock();
    // Joins the thread; the tasks still due are dropped.
    ~cFwClock();
    cFwClock(const cFwClock&) = delete;
    cFwClock& operator=(const cFwClock&) = delete;

    void at(clock_type::time_point due, task_t task);
    // After it returns no task runs any more. Not to be called from a task.
    void stop();

private:
    void run();

    std::mutex lock;
    std::condition_variable changed;
    std::multimap<clock_type::time_point, task_t> tasks;
    bool stopping = false;
    std::thread thread;
};
