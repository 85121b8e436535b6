// Bounded string helpers exported with C linkage for J2534 callers.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "pt_visibility.h"

extern "C" {
// vsnprintf into buffer; count does not limit the output.
TROVEX_EXPORT int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args);
// Copies at most size - 1 characters and always terminates (nothing when size is 0); count is ignored.
TROVEX_EXPORT int strncpy_s(char* dest, size_t size, const char* src, size_t count);
}
