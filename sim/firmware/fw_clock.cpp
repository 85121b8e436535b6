/*
 * Keeps tasks in a multimap sorted by due time, which one worker thread drains. Callers change the
 * map under the lock and notify, and the worker then picks the earliest task afresh.
 */
#include "fw_clock.h"

// The thread is the last member declared, so everything run uses already exists.
cFwClock::cFwClock() : thread([this] { run(); }) {}

cFwClock::~cFwClock()
{
    stop();
}

void cFwClock::at(clock_type::time_point due, task_t task)
{
    std::lock_guard<std::mutex> guard(lock);
    if (stopping)
        return;
    tasks.emplace(due, std::move(task));
    changed.notify_all();
}

void cFwClock::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        tasks.clear();
        changed.notify_all();
    }
    if (thread.joinable())
        thread.join();
}

void cFwClock::run()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        if (tasks.empty()) {
            changed.wait(guard);
            continue;
        }
        const auto first = tasks.begin();
        // A copy: the task may be gone while the wait has the lock released.
        const clock_type::time_point due = first->first;
        if (due > clock_type::now()) {
            changed.wait_until(guard, due);
            continue;
        }
        task_t task = std::move(first->second);
        tasks.erase(first);
        // Released so that a task can itself call at without deadlock.
        guard.unlock();
        task();
        guard.lock();
    }
}
