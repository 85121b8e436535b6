// Where a link manager hands what its reader threads read: the device's inbound dispatch, and the
// mark of a connection lost on a link. Declared here so that the links know no device class;
// cPassThruDevice implements it.
#pragma once

class cFrameSink {
public:
    virtual ~cFrameSink() = default;

    virtual void process_frame(const void* frame, unsigned length) = 0;
    virtual void process_frame_usb(const void* frame, unsigned length) = 0;
    virtual void process_frame_analog(const void* record, unsigned length) = 0;
    virtual void unhandled_frame(const char* why, const void* frame, unsigned length) const = 0;
    // A read on a running link failed: the connection is broken. Waits for no thread.
    virtual void link_failed() = 0;
};
