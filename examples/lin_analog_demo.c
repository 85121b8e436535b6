/* A J2534 application on the LIN and analog inputs of the interface: it reads the battery
 * voltage, asks a LIN slave for its frame by sending the frame's header and reads the slave's
 * answer, then samples two analog inputs for one second. Each call is printed with its status and
 * the library's last-error text. The exit status is 0 when the slave answered with the expected
 * bytes and about a second's worth of samples came, else 1. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "j2534.h"

/* Set before the include, because the header otherwise settles on its own 46. The width only pads,
   so a longer label pushes its status to the right and is not cut. */
#define DEMO_CALL_WIDTH 50
#include "demo_calls.h"

#define LIN_RATE 19200
#define LIN_PINS 0x0100 /* pin 1 */
#define SLAVE_ID 0x21   /* the slave answers this header with 11 22 33 */
#define SAMPLE_RATE_HZ 1000
#define READINGS 50
#define INPUTS 2

/* Everything but the protocol, size and bytes stays zero, flags included. The size is not checked
   against Data, so callers must pass one that fits. */
static PASSTHRU_MSG lin_message(const uint8_t *bytes, uint32_t size)
{
    PASSTHRU_MSG msg;
    memset(&msg, 0, sizeof msg);
    msg.ProtocolID = ZR_LIN_PS;
    msg.DataSize = size;
    memcpy(msg.Data, bytes, size);
    return msg;
}

/* The list lives on this stack frame and only points at the caller's array, so both need to last
   just for the call. */
static int32_t set_configs(uint32_t channel, SCONFIG *configs, uint32_t count)
{
    SCONFIG_LIST list;
    list.NumOfParams = count;
    list.ConfigPtr = configs;
    return PassThruIoctl(channel, SET_CONFIG, &list, NULL);
}

/* The monotonic clock keeps the measured second unaffected by changes to the system time. The
   nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s gives 1000 - 800 =
   200 ms. */
static long elapsed_ms(const struct timespec *since)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since->tv_sec) * 1000L + (now.tv_nsec - since->tv_nsec) / 1000000L;
}

static void lin_part(uint32_t device)
{
    static const uint8_t header[] = {SLAVE_ID};
    static const uint8_t answer[] = {SLAVE_ID, 0x11, 0x22, 0x33};
    /* Serves as both mask and pattern: a first byte ANDed with 0 equals 0, so every frame matches. */
    static const uint8_t any[] = {0x00};
    uint32_t channel = 0, filter = 0, n, i;
    SCONFIG pins = {J1962_PINS, LIN_PINS};
    PASSTHRU_MSG mask = lin_message(any, 1), pattern = lin_message(any, 1), msg = lin_message(header, 1), in;

    show("PassThruConnect(ZR_LIN_PS, 19200)", PassThruConnect(device, ZR_LIN_PS, 0, LIN_RATE, &channel),
         STATUS_NOERROR);
    /* A pin-selectable channel is not on the bus until its pins are set, so this comes before the
       header is sent. */
    show("PassThruIoctl(SET_CONFIG, J1962_PINS 1)", set_configs(channel, &pins, 1), STATUS_NOERROR);
    show("PassThruStartMsgFilter(PASS, any frame)",
         PassThruStartMsgFilter(channel, PASS_FILTER, &mask, &pattern, NULL, &filter), STATUS_NOERROR);
    n = 1;
    show("PassThruWriteMsgs(header 21, 500 ms)", PassThruWriteMsgs(channel, &msg, &n, 500), STATUS_NOERROR);
    /* The count is both input and output, so it is set again before each call. */
    n = 1;
    if (show("PassThruReadMsgs(1, 1000 ms)", PassThruReadMsgs(channel, &in, &n, 1000), STATUS_NOERROR) ==
        STATUS_NOERROR) {
        printf("    slave answered:");
        for (i = 0; i < in.DataSize; ++i)
            printf(" %02x", in.Data[i]);
        printf("  RxStatus %08lx%s\n", (unsigned long)in.RxStatus,
               (in.RxStatus & 0x10000) != 0 ? " (enhanced checksum)" : "");
        /* The slave's answer comes back behind the identifier, four bytes in all. The size is
           compared first, so memcmp never looks at bytes that were not received. */
        if (in.DataSize != sizeof answer || memcmp(in.Data, answer, sizeof answer) != 0)
            ++failures;
    }
    show("PassThruDisconnect(LIN)", PassThruDisconnect(channel), STATUS_NOERROR);
}

static void analog_part(uint32_t device)
{
    /* Static, as sixteen messages with data buffers of over 4000 bytes each would weigh on the
       stack. */
    static PASSTHRU_MSG in[16];
    uint32_t channel = 0, messages = 0, n, i;
    unsigned long samples = 0;
    struct timespec start;
    /* One bit per input: (1 << 2) - 1 = 3 selects inputs 0 and 1. */
    SCONFIG configs[] = {{ACTIVE_CHANNELS, (1u << INPUTS) - 1}, {READINGS_PER_MSG, READINGS},
                         {SAMPLE_RATE, SAMPLE_RATE_HZ}};

    show("PassThruConnect(ANALOG_IN_1)", PassThruConnect(device, ANALOG_IN_1, 0, 0, &channel), STATUS_NOERROR);
    show("PassThruIoctl(SET_CONFIG, 2 inputs, 50 per msg, 1000/s)", set_configs(channel, configs, 3),
         STATUS_NOERROR);
    /* Drops samples queued before the clock starts, which would otherwise inflate the count. */
    show("PassThruIoctl(CLEAR_RX_BUFFER)", PassThruIoctl(channel, CLEAR_RX_BUFFER, NULL, NULL), STATUS_NOERROR);
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (elapsed_ms(&start) < 1000) {
        n = 16;
        /* A read that times out may still have delivered fewer than 16 messages, so only an empty
           one is skipped. */
        if (PassThruReadMsgs(channel, in, &n, 100) != STATUS_NOERROR && n == 0)
            continue;
        for (i = 0; i < n; ++i) {
            /* Samples are signed 32-bit values, low byte first: 18 fc ff ff is -1000 mV. The top
               byte is widened to unsigned before its shift, which could overflow an int. */
            if (messages == 0 && in[i].DataSize >= 16)
                printf("    first message t=%lu us: input 0 = %ld mV, input 1 = %ld mV\n",
                       (unsigned long)in[i].Timestamp, (long)(int32_t)(in[i].Data[0] | in[i].Data[1] << 8 |
                                                                      in[i].Data[2] << 16 |
                                                                      (uint32_t)in[i].Data[3] << 24),
                       (long)(int32_t)(in[i].Data[4] | in[i].Data[5] << 8 | in[i].Data[6] << 16 |
                                       (uint32_t)in[i].Data[7] << 24));
            /* Four bytes per sample over both inputs: 400 bytes add 100 samples, 50 per input. */
            samples += in[i].DataSize / 4;
            ++messages;
        }
    }
    printf("    one second: %lu messages, %lu samples (%lu per input)\n", (unsigned long)messages, samples,
           samples / INPUTS);
    /* A second at 1000 readings per second, give or take a loaded machine. */
    if (samples / INPUTS < SAMPLE_RATE_HZ / 2)
        ++failures;
    show("PassThruDisconnect(analog)", PassThruDisconnect(channel), STATUS_NOERROR);
}

int main(void)
{
    uint32_t device = 0, millivolts = 0;

    /* Only a failed open ends the run early; later failures are counted and decide the exit
       status. */
    if (show("PassThruOpen", PassThruOpen(NULL, &device), STATUS_NOERROR) != STATUS_NOERROR)
        return 1;
    /* The remainder is padded to three digits, so 12050 mV prints as 12.050 V. */
    if (show("PassThruIoctl(READ_VBATT)", PassThruIoctl(device, READ_VBATT, NULL, &millivolts), STATUS_NOERROR) ==
        STATUS_NOERROR)
        printf("    battery %lu.%03lu V\n", (unsigned long)(millivolts / 1000), (unsigned long)(millivolts % 1000));
    lin_part(device);
    analog_part(device);
    show("PassThruClose", PassThruClose(device), STATUS_NOERROR);
    printf("%s\n", failures == 0 ? "demo passed" : "demo FAILED");
    return failures == 0 ? 0 : 1;
}
