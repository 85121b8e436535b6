// Polls a condition that another thread makes true, for up to two seconds.
#pragma once

#include <chrono>
#include <thread>

template <typename Condition>
bool eventually(Condition&& condition)
{
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}
