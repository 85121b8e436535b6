// The number of descriptors and threads the process holds, to show that nothing was left open.
#pragma once

#include <cstddef>
#include <dirent.h>

// The entries of a directory under /proc/self.
inline size_t proc_self_entries(const char* path)
{
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return 0;
    size_t count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count;
}

inline size_t open_fd_count()
{
    const size_t count = proc_self_entries("/proc/self/fd");
    return count == 0 ? 0 : count - 1; // the directory's own descriptor
}

inline size_t thread_count() { return proc_self_entries("/proc/self/task"); }
