/* What the example applications share: each call printed with its status and the library's
 * last-error text, the count of calls that did not end as expected, and the CAN identifier in
 * Data[0..3], most significant byte first. An example may set DEMO_CALL_WIDTH, the width of the
 * call's column, before it includes this. */
#ifndef DEMO_CALLS_H
#define DEMO_CALLS_H

#include <stdint.h>
#include <stdio.h>

#include "j2534.h"

#ifndef DEMO_CALL_WIDTH
#define DEMO_CALL_WIDTH 46
#endif

static int failures;

/* Prints the call with its status and the last-error text; counts it when it is not `expected`. */
static int32_t show(const char *call, int32_t status, int32_t expected)
{
    char text[80];
    PassThruGetLastError(text);
    printf("%-*s -> %2ld  '%s'\n", DEMO_CALL_WIDTH, call, (long)status, text);
    if (status != expected)
        ++failures;
    return status;
}

static inline void set_can_id(PASSTHRU_MSG *msg, uint32_t id)
{
    msg->Data[0] = (uint8_t)(id >> 24);
    msg->Data[1] = (uint8_t)(id >> 16);
    msg->Data[2] = (uint8_t)(id >> 8);
    msg->Data[3] = (uint8_t)id;
}

#endif
