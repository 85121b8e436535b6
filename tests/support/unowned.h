// A test's own device or channel, registered without the registry owning it.
#pragma once

#include <memory>

template <typename T>
std::shared_ptr<T> unowned(T& object)
{
    return std::shared_ptr<T>(&object, [](T*) {});
}
