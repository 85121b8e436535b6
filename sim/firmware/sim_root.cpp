/*
 * Creates directories and replaces files under a root, reporting failures as exceptions built from
 * errno; write_root_file has make_directories prepare the parent first.
 */
#include "sim_root.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

void make_directories(const std::string& path)
{
    // Each pass creates one longer prefix: "/tmp/x" gives "/tmp", then find returns npos, substr
    // takes the whole path and the loop ends.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            fail("mkdir " + prefix);
    }
}

void write_root_file(const std::string& root, const std::string& path, const std::string& value)
{
    const std::string full = root + path;
    make_directories(full.substr(0, full.rfind('/')));
    // It lies beside the target, so the rename stays within one directory and replaces an existing
    // file atomically.
    const std::string temporary = full + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create " + temporary);
    const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), full.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fail("write " + full);
    }
}
