// The number of descriptors the process holds, to show that nothing was left open.
#pragma once

#include <cstddef>
#include <dirent.h>

inline size_t open_fd_count()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return 0;
    size_t count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count - 1; // the directory's own descriptor
}
