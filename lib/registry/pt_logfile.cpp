#include "pt_logfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

cLogFile::cLogFile() : std::ostream(nullptr) {}

cLogFile::~cLogFile() { flush(); }

bool cLogFile::open(const char* path)
{
    if (buf.is_open())
        return false;
    // The suffix goes before the extension of the file name, not of a directory.
    const std::string name(path);
    const size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = name.size();
    for (unsigned n = 0; n < kNameTries; ++n) {
        const std::string candidate = n == 0 ? name : name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
        if (buf.open(candidate.c_str())) {
            rdbuf(&buf);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool cLogFile::is_open() const { return buf.is_open(); }

cLogFile::cFdBuf::~cFdBuf()
{
    if (fd >= 0) {
        drain();
        ::close(fd);
    }
}

bool cLogFile::cFdBuf::open(const char* path)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (fd >= 0)
        return false;
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd >= 0;
}

cLogFile::cFdBuf::int_type cLogFile::cFdBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize cLogFile::cFdBuf::xsputn(const char* s, std::streamsize n)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (fd < 0)
        return 0;
    for (std::streamsize left = n; left > 0;) {
        if (used == sizeof pending)
            drain();
        const size_t chunk = std::min(static_cast<size_t>(left), sizeof pending - used);
        memcpy(pending + used, s, chunk);
        used += chunk;
        s += chunk;
        left -= static_cast<std::streamsize>(chunk);
    }
    return n;
}

int cLogFile::cFdBuf::sync()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (fd >= 0)
        drain();
    return 0;
}

// Called with the mutex held. A failing write drops the bytes: the log must never stop the library.
void cLogFile::cFdBuf::drain()
{
    const char* p = pending;
    size_t left = used;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    used = 0;
}
