/* A J2534 application in brief: two CAN channels of one interface on one bus. One channel sends
 * messages and a periodic message and, with loopback on, gets its own messages back as echoes; the
 * other, a pin-selectable channel given its connector pins, receives what its pass filter lets
 * through. The battery voltage is read first. Each call is printed with its status and the
 * library's last-error text. The exit status is 0 when the second channel received what the first
 * sent and the first saw its echoes, else 1. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "j2534.h"
#include "demo_calls.h"

#define RATE 500000
#define MESSAGES 3
#define PERIODIC_MS 20
/* The receiver chooses its pins: 3 and 11, on the bus of the sender's 6 and 14. */
#define RECEIVER CAN_PS
#define RECEIVER_PINS 0x030B

static PASSTHRU_MSG can_message(uint32_t protocol, uint32_t id, uint8_t first, uint32_t payload)
{
    PASSTHRU_MSG msg;
    uint32_t i;
    memset(&msg, 0, sizeof msg);
    msg.ProtocolID = protocol;
    msg.DataSize = 4 + payload;
    set_can_id(&msg, id);
    for (i = 0; i < payload; ++i)
        msg.Data[4 + i] = (uint8_t)(first + i);
    return msg;
}

static uint32_t id_of(const PASSTHRU_MSG *msg)
{
    return (uint32_t)msg->Data[0] << 24 | (uint32_t)msg->Data[1] << 16 | (uint32_t)msg->Data[2] << 8 | msg->Data[3];
}

static void print_messages(const PASSTHRU_MSG *msgs, uint32_t count)
{
    uint32_t i, j;
    for (i = 0; i < count; ++i) {
        printf("    id %03lx  t=%10lu us  data", (unsigned long)id_of(&msgs[i]), (unsigned long)msgs[i].Timestamp);
        for (j = 4; j < msgs[i].DataSize; ++j)
            printf(" %02x", msgs[i].Data[j]);
        printf("\n");
    }
}

/* One configuration parameter of a channel. */
static int32_t set_config(uint32_t channel, uint32_t parameter, uint32_t value)
{
    SCONFIG config;
    SCONFIG_LIST list;
    config.Parameter = parameter;
    config.Value = value;
    list.NumOfParams = 1;
    list.ConfigPtr = &config;
    return PassThruIoctl(channel, SET_CONFIG, &list, NULL);
}

/* A pass filter of the receiver for one 11-bit identifier. */
static void pass(uint32_t channel, uint32_t id)
{
    PASSTHRU_MSG mask = can_message(RECEIVER, 0x7FF, 0, 0);
    PASSTHRU_MSG pattern = can_message(RECEIVER, id, 0, 0);
    uint32_t filter = 0;
    char call[64];
    snprintf(call, sizeof call, "PassThruStartMsgFilter(PASS, id %03lx)", (unsigned long)id);
    show(call, PassThruStartMsgFilter(channel, PASS_FILTER, &mask, &pattern, NULL, &filter), STATUS_NOERROR);
}

static void pause_ms(long ms)
{
    struct timespec wait;
    wait.tv_sec = ms / 1000;
    wait.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&wait, NULL);
}

int main(void)
{
    uint32_t device = 0, sender = 0, receiver = 0, periodicId = 0, millivolts = 0, n, i;
    char firmware[80], dll[80], api[80];
    PASSTHRU_MSG out[MESSAGES], in[64], periodic, other;

    if (show("PassThruOpen", PassThruOpen(NULL, &device), STATUS_NOERROR) != STATUS_NOERROR)
        return 1;
    if (show("PassThruReadVersion", PassThruReadVersion(device, firmware, dll, api), STATUS_NOERROR) ==
        STATUS_NOERROR)
        printf("    firmware %s, library %s, API %s\n", firmware, dll, api);
    if (show("PassThruIoctl(READ_VBATT)", PassThruIoctl(device, READ_VBATT, NULL, &millivolts), STATUS_NOERROR) ==
        STATUS_NOERROR)
        printf("    battery %lu.%03lu V\n", (unsigned long)(millivolts / 1000), (unsigned long)(millivolts % 1000));
    show("PassThruConnect(CAN, 500000)", PassThruConnect(device, CAN, 0, RATE, &sender), STATUS_NOERROR);
    show("PassThruIoctl(SET_CONFIG, LOOPBACK 1)", set_config(sender, LOOPBACK, 1), STATUS_NOERROR);
    show("PassThruConnect(CAN_PS, 500000)", PassThruConnect(device, RECEIVER, 0, RATE, &receiver), STATUS_NOERROR);
    show("PassThruIoctl(SET_CONFIG, J1962_PINS 3/11)", set_config(receiver, J1962_PINS, RECEIVER_PINS),
         STATUS_NOERROR);
    pass(receiver, 0x123);
    pass(receiver, 0x321);

    for (i = 0; i < MESSAGES; ++i)
        out[i] = can_message(CAN, 0x123, (uint8_t)(0x10 * i), 8);
    n = MESSAGES;
    show("PassThruWriteMsgs(3 x id 123, 100 ms)", PassThruWriteMsgs(sender, out, &n, 100), STATUS_NOERROR);
    printf("    %lu sent\n", (unsigned long)n);
    /* The filter keeps this one from the receiver. */
    other = can_message(CAN, 0x456, 0xEE, 2);
    n = 1;
    show("PassThruWriteMsgs(id 456, 100 ms)", PassThruWriteMsgs(sender, &other, &n, 100), STATUS_NOERROR);

    n = MESSAGES + 1;
    show("PassThruReadMsgs(4, 500 ms)", PassThruReadMsgs(receiver, in, &n, 500), ERR_TIMEOUT);
    print_messages(in, n);
    if (n != MESSAGES)
        ++failures;
    for (i = 0; i < n && i < MESSAGES; ++i)
        if (in[i].ProtocolID != RECEIVER || in[i].DataSize != out[i].DataSize ||
            memcmp(in[i].Data, out[i].Data, out[i].DataSize) != 0)
            ++failures;

    /* The sender's echoes: every message it wrote, once the firmware has sent it. */
    n = MESSAGES + 2;
    show("PassThruReadMsgs(sender, 5, 500 ms)", PassThruReadMsgs(sender, in, &n, 500), ERR_TIMEOUT);
    printf("    %lu echoes\n", (unsigned long)n);
    print_messages(in, n);
    if (n != MESSAGES + 1)
        ++failures;
    for (i = 0; i < n; ++i)
        if ((in[i].RxStatus & TX_MSG_TYPE) == 0)
            ++failures;
    show("PassThruIoctl(SET_CONFIG, LOOPBACK 0)", set_config(sender, LOOPBACK, 0), STATUS_NOERROR);

    periodic = can_message(CAN, 0x321, 0xA0, 2);
    show("PassThruStartPeriodicMsg(id 321, 20 ms)",
         PassThruStartPeriodicMsg(sender, &periodic, &periodicId, PERIODIC_MS), STATUS_NOERROR);
    pause_ms(10 * PERIODIC_MS);
    show("PassThruStopPeriodicMsg", PassThruStopPeriodicMsg(sender, periodicId), STATUS_NOERROR);
    n = 64;
    show("PassThruReadMsgs(64, 0 ms)", PassThruReadMsgs(receiver, in, &n, 0), STATUS_NOERROR);
    printf("    %lu periodic messages arrived\n", (unsigned long)n);
    print_messages(in, n < 3 ? n : 3);
    if (n < 2 || id_of(&in[0]) != 0x321)
        ++failures;

    show("PassThruDisconnect(receiver)", PassThruDisconnect(receiver), STATUS_NOERROR);
    show("PassThruDisconnect(sender)", PassThruDisconnect(sender), STATUS_NOERROR);
    show("PassThruClose", PassThruClose(device), STATUS_NOERROR);
    printf("%s\n", failures == 0 ? "demo passed" : "demo FAILED");
    return failures == 0 ? 0 : 1;
}
