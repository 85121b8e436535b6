// The text a value printer writes, for comparing against the expected texts.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

template <typename T>
std::string print_text(const T& value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

template <typename E>
std::string print_as(uint32_t value)
{
    return print_text(E(value));
}
