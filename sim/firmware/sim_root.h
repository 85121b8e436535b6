// The directory tree that stands in for the interface's file system: the device files' directory
// and the system files the library reads.
#pragma once

#include <string>

#include "pt_paths.h"

struct sSystemFile {
    const char* path;
    const char* value; // as on an interface with a cable, vehicle voltage and a running CAN channel
};

constexpr sSystemFile kSystemFiles[] = {
    {kTimestampFile, "1000000\n"},
    {kStatisticsFile, "CanChannelStatus0 = 0x00000002\n"},
    {kBatteryFile, "12600\n"},
    {kCableIdFile, "3\n"},
};

// Creates the directory and its parents; throws std::system_error on failure.
void make_directories(const std::string& path);
// Writes a file at root + path in one step (a reader never sees half a value), creating its
// directories.
void write_root_file(const std::string& root, const std::string& path, const std::string& value);
