// Name tables of the value printers. Every entry is built from the constant itself, so a name and
// its value cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

struct sValueName {
    uint32_t value;
    const char* name;
};

#define PT_NAMED(constant) sValueName{static_cast<uint32_t>(constant), #constant}

template <size_t N>
const char* name_of(const sValueName (&table)[N], uint32_t value)
{
    for (const sValueName& entry : table)
        if (entry.value == value)
            return entry.name;
    return nullptr;
}

// "number:text", the number in decimal whatever the stream's format flags say.
inline std::ostream& print_named(std::ostream& os, uint32_t value, const char* text)
{
    return os << std::to_string(value) << ':' << text;
}
