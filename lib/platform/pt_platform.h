// The one seam between the library and the kernel's device files. The target links the plain
// system calls on the fixed paths; the simulated build links a stand-in that serves the same paths
// from a firmware simulator. Every call keeps errno as the system call left it.
//
//   pt_platform.cpp                      the calls common to both, on native paths
//   pt_platform_linux.cpp                the target: plain system calls   (libtrovex in lib/)
//   sim/platform/pt_platform_sim.cpp     the simulated device files      (libtrovex in sim/)
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>

#include "pt_wire.h"

namespace pt_platform {

// How long the firmware may take to answer a request.
constexpr std::chrono::milliseconds kResponseWait{10000};

// Opens a device file read-write, exclusive, non-blocking and without becoming the controlling
// terminal: a descriptor, or -1.
int open_device(const std::string& path);
void close_device(int fd);

// Counts and results are numbers of records, as the drivers count them; -1 on failure.
int read_records(int fd, CAN_INBOUND_MSG* records, unsigned count);
int read_records(int fd, ADC_INDATA_STRUCT* records, unsigned count);
int write_records(int fd, const CAN_OUTBOUND_MSG* records, unsigned count);

// Bytes on the LIN serial tty.
ssize_t read_bytes(int fd, void* buffer, size_t size);
ssize_t write_bytes(int fd, const void* data, size_t length);

bool path_exists(const std::string& path);

// Reads at most size - 1 bytes of a system file and NUL-terminates them; false when the file
// cannot be opened or read (the buffer then holds an empty text).
bool read_system_file(const std::string& path, char* buffer, size_t size);

// The response wait in force: kResponseWait on the target.
std::chrono::milliseconds response_wait();

// The name under which a fixed path is reached on this platform.
std::string native_path(const std::string& path);

} // namespace pt_platform
