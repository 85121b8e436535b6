// The debug log stream. It lives in a directory every user can write, possibly written by root,
// so it is only ever created fresh: a planted link or file is passed over for the next free name,
// and when none can be created the stream stays failed and drops all output.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>

#include "pt_visibility.h"

class cLogFile : public std::ostream {
public:
    cLogFile();
    ~cLogFile() override;
    cLogFile(const cLogFile&) = delete;
    cLogFile& operator=(const cLogFile&) = delete;

    // Creates the file exclusively with mode 0600, never through a link. When the name is taken
    // (another process started in the same second), the first free one of name_1.ext, name_2.ext
    // and so on. False (stream failed) when that is refused.
    bool open(const char* path);
    bool is_open() const;

private:
    static constexpr unsigned kNameTries = 1000;

    // Serialises the bytes of writers on several threads; no put area, so every write reaches it.
    class cFdBuf : public std::streambuf {
    public:
        ~cFdBuf() override;
        bool open(const char* path);
        bool is_open() const { return fd >= 0; }

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

    private:
        void drain();

        std::mutex mutex;
        int fd = -1;
        size_t used = 0;
        char pending[4096];
    };

    cFdBuf buf;
};

extern TROVEX_EXPORT cLogFile LogFile;
