// A fresh directory under /tmp for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

class cTempRoot {
public:
    cTempRoot()
    {
        char pattern[] = "/tmp/trovex-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~cTempRoot()
    {
        ::nftw(path.c_str(), [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); },
               16, FTW_DEPTH | FTW_PHYS);
    }
    cTempRoot(const cTempRoot&) = delete;
    cTempRoot& operator=(const cTempRoot&) = delete;

    std::string path;
};
