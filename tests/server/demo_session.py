"""A short remote session with j2534_server at HOST:PORT, each call printed with its status: the
part of scripts/demo that runs through the super-server. Exit status 0 when every call gave the
status it should."""
import socket
import struct
import sys

import j2534_pb2 as pb
from rpc_client import RpcClient

CAN, CAN_PS, PASS_FILTER = 5, 0x8004, 1
GET_CONFIG, SET_CONFIG, READ_VBATT = 1, 2, 3
DATA_RATE, J1962_PINS = 1, 0x8001
failures = 0


def can(protocol, can_id, payload):
    data = struct.pack('>I', can_id) + payload
    return pb.PASSTHRU_MSG(ProtocolID=protocol, RxStatus=0, TxFlags=0, Timestamp=0, DataSize=len(data),
                           ExtraDataIndex=0, Data=data)


def show(client, text, method, expected=0, **fields):
    global failures
    response = client.call(method, **fields)
    outputs = ', '.join('%s %s' % (f.name, v) for f, v in response.ListFields()
                        if f.name != 'retval' and f.type != f.TYPE_MESSAGE)
    print('%-50s -> %2d  %s' % (text, response.retval, outputs))
    if response.retval != expected:
        failures += 1
    return response


def main():
    host, port = sys.argv[1].rsplit(':', 1)
    c = RpcClient(socket.create_connection((host, int(port))))
    device = show(c, 'PassThruOpen', 'PassThruOpen', pName='demo', DeviceID=True).DeviceID
    show(c, 'PassThruReadVersion', 'PassThruReadVersion', DeviceID=device, pFirmwareVersion='', pDllVersion='',
         pApiVersion='')
    show(c, 'PassThruIoctl(READ_VBATT)', 'PassThruIoctl', DeviceOrChannelID=device, IoctlID=READ_VBATT,
         pOutput_uint32=0)
    sender = show(c, 'PassThruConnect(CAN, 500000)', 'PassThruConnect', DeviceID=device, ProtocolID=CAN, Flags=0,
                  Baudrate=500000, ChannelID=True).ChannelID
    receiver = show(c, 'PassThruConnect(CAN_PS, 500000)', 'PassThruConnect', DeviceID=device, ProtocolID=CAN_PS,
                    Flags=0, Baudrate=500000, ChannelID=True).ChannelID
    show(c, 'PassThruIoctl(SET_CONFIG, J1962_PINS 3/11)', 'PassThruIoctl', DeviceOrChannelID=receiver,
         IoctlID=SET_CONFIG, pInput_sconfiglist=[pb.SCONFIG(Parameter=J1962_PINS, Value=0x030B)])
    rate = show(c, 'PassThruIoctl(GET_CONFIG, DATA_RATE)', 'PassThruIoctl', DeviceOrChannelID=sender,
                IoctlID=GET_CONFIG, pInput_sconfiglist=[pb.SCONFIG(Parameter=DATA_RATE, Value=0)])
    print('    DATA_RATE %d' % rate.pInput_sconfiglist[0].Value)
    show(c, 'PassThruStartMsgFilter(PASS, id 123)', 'PassThruStartMsgFilter', ChannelID=receiver,
         FilterType=PASS_FILTER, pMaskMsg=can(CAN_PS, 0x7FF, b''), pPatternMsg=can(CAN_PS, 0x123, b''),
         FilterID=True)
    sent = [can(CAN, 0x123, bytes([0x10 * i + j for j in range(8)])) for i in range(3)]
    show(c, 'PassThruWriteMsgs(3 x id 123, 100 ms)', 'PassThruWriteMsgs', ChannelID=sender, pMsg=sent, NumMsgs=3,
         Timeout=100)
    read = show(c, 'PassThruReadMsgs(3, 500 ms)', 'PassThruReadMsgs', ChannelID=receiver, pMsg=True, NumMsgs=3,
                Timeout=500)
    for m in read.pMsg:
        print('    id %03x  t=%10u us  data %s' % (struct.unpack('>I', m.Data[:4])[0], m.Timestamp, m.Data[4:].hex(' ')))
    if [m.Data for m in read.pMsg] != [m.Data for m in sent]:
        global failures
        failures += 1
    show(c, 'PassThruConnect(0x8011)', 'PassThruConnect', expected=3, DeviceID=device, ProtocolID=0x8011, Flags=0,
         Baudrate=500000, ChannelID=True)
    show(c, 'PassThruGetLastError', 'PassThruGetLastError', pErrorDescription='')
    show(c, 'PassThruClose', 'PassThruClose', DeviceID=device)
    c.sock.close()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
