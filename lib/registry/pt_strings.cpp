#include "pt_strings.h"

#include <cstdio>
#include <cstring>

int _vsnprintf_s(char* buffer, size_t size, size_t /*count*/, const char* format, va_list args)
{
    return vsnprintf(buffer, size, format, args);
}

int strncpy_s(char* dest, size_t size, const char* src, size_t /*count*/)
{
    if (size == 0)
        return 0;
    size_t n = src ? strnlen(src, size - 1) : 0;
    memcpy(dest, src ? src : "", n);
    dest[n] = '\0';
    return 0;
}
