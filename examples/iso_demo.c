/* A diagnostic request and its answer over ISO 15765: one channel, one flow-control filter for
 * the ECU that answers on 7E8 to requests on 7E0, a ReadDataByIdentifier request of two bytes and
 * its segmented 62-byte answer, reassembled by the library. Each call is printed with its status
 * and the library's last-error text. The exit status is 0 when the answer came, else 1. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "j2534.h"
#include "demo_calls.h"

#define RATE 500000
#define TESTER 0x7E0
#define ECU 0x7E8

static PASSTHRU_MSG iso_message(uint32_t id, uint32_t TxFlags, const uint8_t *payload, uint32_t size)
{
    PASSTHRU_MSG msg;
    memset(&msg, 0, sizeof msg);
    msg.ProtocolID = ISO15765;
    msg.TxFlags = TxFlags;
    msg.DataSize = 4 + size;
    set_can_id(&msg, id);
    if (size != 0)
        memcpy(msg.Data + 4, payload, size);
    return msg;
}

int main(void)
{
    uint32_t device = 0, channel = 0, filter = 0, n, i, tries;
    const uint8_t request[] = {0x22, 0xF1, 0x90};
    PASSTHRU_MSG mask = iso_message(0xFFFFFFFF, 0, NULL, 0);
    PASSTHRU_MSG pattern = iso_message(ECU, 0, NULL, 0);
    PASSTHRU_MSG flow = iso_message(TESTER, ISO15765_FRAME_PAD, NULL, 0);
    PASSTHRU_MSG msg = iso_message(TESTER, ISO15765_FRAME_PAD, request, sizeof request);
    PASSTHRU_MSG answer;
    int answered = 0;

    if (show("PassThruOpen", PassThruOpen(NULL, &device), STATUS_NOERROR) != STATUS_NOERROR)
        return 1;
    show("PassThruConnect(ISO15765)", PassThruConnect(device, ISO15765, 0, RATE, &channel), STATUS_NOERROR);
    show("PassThruStartMsgFilter(FLOW_CONTROL_FILTER)",
         PassThruStartMsgFilter(channel, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &filter), STATUS_NOERROR);
    n = 1;
    show("PassThruWriteMsgs(22 F1 90)", PassThruWriteMsgs(channel, &msg, &n, 1000), STATUS_NOERROR);
    /* The queue holds the request's confirmation, the answer's START_OF_MESSAGE notice, then the answer. */
    for (tries = 0; tries < 10 && !answered; ++tries) {
        n = 1;
        if (PassThruReadMsgs(channel, &answer, &n, 1000) != STATUS_NOERROR || n != 1)
            continue;
        if ((answer.RxStatus & (TX_MSG_TYPE | START_OF_MESSAGE)) != 0)
            continue;
        answered = answer.DataSize > 4 && answer.Data[4] == 0x62;
    }
    show("PassThruReadMsgs(answer)", answered ? STATUS_NOERROR : ERR_TIMEOUT, STATUS_NOERROR);
    if (answered) {
        printf("    answer of %lu bytes:", (unsigned long)(answer.DataSize - 4));
        for (i = 4; i < answer.DataSize; ++i)
            printf(" %02x", answer.Data[i]);
        printf("\n");
    }
    show("PassThruDisconnect", PassThruDisconnect(channel), STATUS_NOERROR);
    show("PassThruClose", PassThruClose(device), STATUS_NOERROR);
    return failures == 0 && answered ? 0 : 1;
}
