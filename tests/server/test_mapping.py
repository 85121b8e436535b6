"""Each method's PassThru call against the recording stand-in library: which pointers the server
passes, the values and records it builds, and what it copies back, row by row."""
import shutil
import tempfile
import unittest

import j2534_pb2 as pb
from rpc_client import request
from server_harness import FAKE_LIB, FakeLibrary, Server


def msg(protocol=5, rx=0, tx=0, stamp=0, size=None, extra=0, data=b''):
    return pb.PASSTHRU_MSG(ProtocolID=protocol, RxStatus=rx, TxFlags=tx, Timestamp=stamp,
                           DataSize=len(data) if size is None else size, ExtraDataIndex=extra, Data=data)


def recorded(m):
    """A record as the stand-in library writes it: Data up to its last nonzero byte."""
    return {'ProtocolID': m.ProtocolID, 'RxStatus': m.RxStatus, 'TxFlags': m.TxFlags, 'Timestamp': m.Timestamp,
            'DataSize': m.DataSize, 'ExtraDataIndex': m.ExtraDataIndex, 'Data': m.Data[:4128].rstrip(b'\0').hex()}


ZERO = recorded(msg(protocol=0, size=0))
EIGHTY = 'V' * 80
BIG = bytes(range(256)) * 20  # 5120 bytes, more than a record holds

R = pb  # responses read as pb.<Method>Response(...)

CASES = [
    # label, method, request fields, script line, the call recorded (None: no call), response
    ('open asks for the DeviceID by presence, even false', 'PassThruOpen', dict(pName='dev', DeviceID=False),
     'ret=0 id=7', {'pName': True, 'name': b'dev'.hex(), 'pDeviceID': True},
     R.PassThruOpenResponse(retval=0, DeviceID=7)),
    ('open without fields passes nulls', 'PassThruOpen', dict(pName=''), 'ret=4',
     {'pName': True, 'name': '', 'pDeviceID': False}, R.PassThruOpenResponse(retval=4)),
    ('open copies the DeviceID back whatever retval says', 'PassThruOpen', dict(DeviceID=True), 'ret=8 id=3',
     {'pName': False, 'pDeviceID': True}, R.PassThruOpenResponse(retval=8, DeviceID=3)),
    ('close', 'PassThruClose', dict(DeviceID=5), 'ret=26', {'DeviceID': 5}, R.PassThruCloseResponse(retval=26)),
    ('connect', 'PassThruConnect', dict(DeviceID=1, ProtocolID=5, Flags=0x800, Baudrate=500000, ChannelID=True),
     'ret=0 id=2', {'DeviceID': 1, 'ProtocolID': 5, 'Flags': 0x800, 'Baudrate': 500000, 'pChannelID': True},
     R.PassThruConnectResponse(retval=0, ChannelID=2)),
    ('connect without ChannelID', 'PassThruConnect', dict(DeviceID=1, ProtocolID=5, Flags=0, Baudrate=1),
     'ret=4', {'pChannelID': False}, R.PassThruConnectResponse(retval=4)),
    ('disconnect', 'PassThruDisconnect', dict(ChannelID=9), 'ret=2', {'ChannelID': 9},
     R.PassThruDisconnectResponse(retval=2)),
    ('read: one entry per message read', 'PassThruReadMsgs', dict(ChannelID=2, pMsg=True, NumMsgs=3, Timeout=50),
     'ret=0 count=2 msg=5:1:0:100:4:0:01020304 msg=6:0:0:200:2:0:0a0b',
     {'ChannelID': 2, 'pMsg': True, 'pNumMsgs': True, 'NumMsgs': 3, 'Timeout': 50},
     R.PassThruReadMsgsResponse(retval=0, NumMsgs=2, pMsg=[msg(5, 1, 0, 100, 4, 0, b'\1\2\3\4'),
                                                         msg(6, 0, 0, 200, 2, 0, b'\x0a\x0b')])),
    ('read: NumMsgs without pMsg passes a null array', 'PassThruReadMsgs', dict(ChannelID=2, NumMsgs=3, Timeout=0),
     'ret=4', {'pMsg': False, 'pNumMsgs': True, 'NumMsgs': 3}, R.PassThruReadMsgsResponse(retval=4, NumMsgs=0)),
    ('read: pMsg without NumMsgs passes two nulls', 'PassThruReadMsgs', dict(ChannelID=2, pMsg=True, Timeout=0),
     'ret=4', {'pMsg': False, 'pNumMsgs': False}, R.PassThruReadMsgsResponse(retval=4)),
    ('read: DataSize above 4128 comes back with 4128 bytes', 'PassThruReadMsgs',
     dict(ChannelID=2, pMsg=True, NumMsgs=1, Timeout=0), 'ret=0 count=1 msg=5:0:0:0:5000:0:' + BIG.hex(), {},
     R.PassThruReadMsgsResponse(retval=0, NumMsgs=1, pMsg=[msg(5, 0, 0, 0, 5000, 0, BIG[:4128])])),
    ('read: a count beyond the array copies back only the array', 'PassThruReadMsgs',
     dict(ChannelID=2, pMsg=True, NumMsgs=2, Timeout=0), 'ret=0 count=50 msg=5:0:0:0:1:0:01 msg=5:0:0:0:1:0:02',
     {'NumMsgs': 2}, R.PassThruReadMsgsResponse(retval=0, NumMsgs=50, pMsg=[msg(data=b'\1'), msg(data=b'\2')])),
    ('read: a count above 10000 reaches the library, which refuses it', 'PassThruReadMsgs',
     dict(ChannelID=2, pMsg=True, NumMsgs=0xFFFFFFFF, Timeout=0), 'ret=7',
     {'pMsg': True, 'NumMsgs': 0xFFFFFFFF}, R.PassThruReadMsgsResponse(retval=7, NumMsgs=0)),
    ('write: the records as sent', 'PassThruWriteMsgs',
     dict(ChannelID=2, pMsg=[msg(data=b'\1\2'), msg(6, 0, 0x40, 0, 3, 1, b'\7\0\7')], NumMsgs=2, Timeout=100),
     'ret=0 count=2', {'ChannelID': 2, 'pMsg': True, 'NumMsgs': 2, 'Timeout': 100,
                       'msgs': [recorded(msg(data=b'\1\2')), recorded(msg(6, 0, 0x40, 0, 3, 1, b'\7\0\7'))]},
     R.PassThruWriteMsgsResponse(retval=0, NumMsgs=2)),
    ('write: Data cut at 4128, DataSize as sent, a short Data tail zero', 'PassThruWriteMsgs',
     dict(ChannelID=2, pMsg=[msg(size=6, data=BIG), msg(size=4128, data=b'\x55')], NumMsgs=2, Timeout=0), 'ret=0',
     {'msgs': [recorded(msg(size=6, data=BIG[:4128])), recorded(msg(size=4128, data=b'\x55'))]},
     R.PassThruWriteMsgsResponse(retval=0, NumMsgs=0)),
    ('write: NumMsgs beyond the entries fills zeroed records', 'PassThruWriteMsgs',
     dict(ChannelID=2, pMsg=[msg(data=b'\1')], NumMsgs=3, Timeout=0), 'ret=21 count=1',
     {'NumMsgs': 3, 'msgs': [recorded(msg(data=b'\1')), ZERO, ZERO]}, R.PassThruWriteMsgsResponse(retval=21, NumMsgs=1)),
    ('write: NumMsgs without entries passes a null array', 'PassThruWriteMsgs',
     dict(ChannelID=2, NumMsgs=1, Timeout=0), 'ret=4', {'pMsg': False, 'pNumMsgs': True},
     R.PassThruWriteMsgsResponse(retval=4, NumMsgs=0)),
    ('write: entries without NumMsgs pass two nulls', 'PassThruWriteMsgs',
     dict(ChannelID=2, pMsg=[msg()], Timeout=0), 'ret=4', {'pMsg': False, 'pNumMsgs': False},
     R.PassThruWriteMsgsResponse(retval=4)),
    ('write: a count above 10000 reaches the library, which refuses it', 'PassThruWriteMsgs',
     dict(ChannelID=2, pMsg=[msg()], NumMsgs=10001, Timeout=0), 'ret=7',
     {'pMsg': True, 'NumMsgs': 10001, 'msgs': []}, R.PassThruWriteMsgsResponse(retval=7, NumMsgs=0)),
    ('start periodic', 'PassThruStartPeriodicMsg',
     dict(ChannelID=2, pMsg=msg(data=b'\0\0\1\0\x11'), MsgID=True, TimeInterval=100), 'ret=0 id=4',
     {'pMsg': True, 'pMsgID': True, 'TimeInterval': 100, 'msg': recorded(msg(data=b'\0\0\1\0\x11'))},
     R.PassThruStartPeriodicMsgResponse(retval=0, MsgID=4)),
    ('start periodic without fields', 'PassThruStartPeriodicMsg', dict(ChannelID=2, TimeInterval=5), 'ret=4',
     {'pMsg': False, 'pMsgID': False}, R.PassThruStartPeriodicMsgResponse(retval=4)),
    ('stop periodic', 'PassThruStopPeriodicMsg', dict(ChannelID=2, MsgID=4), 'ret=13', {'ChannelID': 2, 'MsgID': 4},
     R.PassThruStopPeriodicMsgResponse(retval=13)),
    ('start filter with mask and pattern', 'PassThruStartMsgFilter',
     dict(ChannelID=2, FilterType=1, pMaskMsg=msg(data=b'\xff'), pPatternMsg=msg(data=b'\x11'), FilterID=True),
     'ret=0 id=5', {'FilterType': 1, 'pMaskMsg': True, 'pPatternMsg': True, 'pFlowControlMsg': False,
                    'pFilterID': True, 'mask': recorded(msg(data=b'\xff')), 'pattern': recorded(msg(data=b'\x11'))},
     R.PassThruStartMsgFilterResponse(retval=0, FilterID=5)),
    ('start filter with a flow-control message only', 'PassThruStartMsgFilter',
     dict(ChannelID=2, FilterType=3, pFlowControlMsg=msg(data=b'\1')), 'ret=4',
     {'pMaskMsg': False, 'pPatternMsg': False, 'pFlowControlMsg': True, 'pFilterID': False},
     R.PassThruStartMsgFilterResponse(retval=4)),
    ('stop filter', 'PassThruStopMsgFilter', dict(ChannelID=2, FilterID=5), 'ret=22',
     {'ChannelID': 2, 'FilterID': 5}, R.PassThruStopMsgFilterResponse(retval=22)),
    ('programming voltage', 'PassThruSetProgrammingVoltage', dict(DeviceID=1, PinNumber=12, Voltage=0xFFFFFFFE),
     'ret=19', {'DeviceID': 1, 'PinNumber': 12, 'Voltage': 0xFFFFFFFE},
     R.PassThruSetProgrammingVoltageResponse(retval=19)),
    ('read version: three buffers, a text of 80 without a zero', 'PassThruReadVersion',
     dict(DeviceID=1, pFirmwareVersion='', pDllVersion='x', pApiVersion=''),
     'ret=0 fw=' + b'FW:1.2.3.4'.hex() + ' dll=' + (EIGHTY + 'tail').encode().hex() + ' api=' + b'04.04'.hex(),
     {'pFirmwareVersion': True, 'pDllVersion': True, 'pApiVersion': True},
     R.PassThruReadVersionResponse(retval=0, pFirmwareVersion='FW:1.2.3.4', pDllVersion=EIGHTY,
                                   pApiVersion='04.04')),
    ('read version: an unwritten buffer comes back empty', 'PassThruReadVersion', dict(DeviceID=1, pApiVersion=''),
     'ret=4', {'pFirmwareVersion': False, 'pDllVersion': False, 'pApiVersion': True},
     R.PassThruReadVersionResponse(retval=4, pApiVersion='')),
    ('last error, cut at 80', 'PassThruGetLastError', dict(pErrorDescription='ignored'),
     'ret=0 text=' + (EIGHTY + 'more').encode().hex(), {'pErrorDescription': True},
     R.PassThruGetLastErrorResponse(retval=0, pErrorDescription=EIGHTY)),
]


def ioctl(label, ioctl_id, fields, script, call, response):
    return (label, 'PassThruIoctl', dict(DeviceOrChannelID=2, IoctlID=ioctl_id, **fields), script,
            None if call is None else dict(ChannelID=2, IoctlID=ioctl_id, **call), response)


CONFIGS = [pb.SCONFIG(Parameter=1, Value=0), pb.SCONFIG(Parameter=3, Value=1), pb.SCONFIG(Parameter=0x8001, Value=0)]
PARAMS = [pb.SPARAM(Parameter=6, Value=0, Supported=9), pb.SPARAM(Parameter=260, Value=0)]

for ioctl_id in (1, 2, 0x8007, 0x8008):
    CASES.append(ioctl('config list %#x, values as the call left them' % ioctl_id, ioctl_id,
                       dict(pInput_sconfiglist=CONFIGS, pOutput_uint32=1), 'ret=0 cfg=500000,0,0x60e',
                       {'pInput': True, 'pOutput': False, 'configs': [[1, 0], [3, 1], [0x8001, 0]]},
                       R.PassThruIoctlResponse(retval=0, pInput_sconfiglist=[
                           pb.SCONFIG(Parameter=1, Value=500000), pb.SCONFIG(Parameter=3, Value=0),
                           pb.SCONFIG(Parameter=0x8001, Value=0x60e)])))
CASES.append(ioctl('an empty config list passes null', 1, dict(pInput_uint32=3), 'ret=4',
                   {'pInput': False, 'pOutput': False}, R.PassThruIoctlResponse(retval=4)))
for ioctl_id in (3, 0xE, 0x10100, 0x10102, 0x10103, 0x10104, 0x10105):
    CASES.append(ioctl('reading %#x' % ioctl_id, ioctl_id, dict(pOutput_uint32=99, pInput_uint32=1),
                       'ret=0 u32=12500', {'pInput': False, 'pOutput': True, 'outValue': 99},
                       R.PassThruIoctlResponse(retval=0, pOutput_uint32=12500)))
    CASES.append(ioctl('reading %#x without pOutput_uint32' % ioctl_id, ioctl_id, dict(pInput_uint32=1), 'ret=4',
                       {'pInput': False, 'pOutput': False}, R.PassThruIoctlResponse(retval=4)))
CASES += [
    ioctl('five-baud init: both arrays, each as long as the call left it', 4,
          dict(pInput_sbytearray=b'\x33\x44', pOutput_sbytearray=b'\0\0\0'), 'ret=0 outbytes=556677 outnbytes=2 innbytes=1',
          {'pInput': True, 'pOutput': True, 'inBytes': '3344', 'outNumOfBytes': 3},
          R.PassThruIoctlResponse(retval=0, pInput_sbytearray=b'\x33', pOutput_sbytearray=b'\x55\x66')),
    ioctl('five-baud init: counts beyond the arrays echo only the arrays', 4,
          dict(pInput_sbytearray=b'\x33', pOutput_sbytearray=b'\0\0'), 'ret=0 outbytes=5566 outnbytes=100000 innbytes=9',
          {}, R.PassThruIoctlResponse(retval=0, pInput_sbytearray=b'\x33', pOutput_sbytearray=b'\x55\x66')),
    ioctl('five-baud init without arrays', 4, dict(pInput_uint32=1), 'ret=4', {'pInput': False, 'pOutput': False},
          R.PassThruIoctlResponse(retval=4)),
    ioctl('fast init: a zeroed output record when asked for', 5,
          dict(pInput_pmsg=msg(3, data=b'\xc1\x33'), pOutput_pmsg_wanted=False), 'ret=0 outmsg=3:0:0:9:2:0:c1ef',
          {'pInput': True, 'pOutput': True, 'inMsg': recorded(msg(3, data=b'\xc1\x33')),
           'outMsg': recorded(msg(0, size=0))},
          R.PassThruIoctlResponse(retval=0, pInput_pmsg=msg(3, data=b'\xc1\x33'),
                                  pOutput_pmsg=msg(3, 0, 0, 9, 2, 0, b'\xc1\xef'))),
    ioctl('fast init without records', 5, dict(pOutput_uint32=1), 'ret=4', {'pInput': False, 'pOutput': False},
          R.PassThruIoctlResponse(retval=4)),
]
for ioctl_id in (7, 8, 9, 0xA, 0xB, 0x8000, 0x8001, 0x10000003):
    CASES.append(ioctl('no arguments for %#x' % ioctl_id, ioctl_id,
                       dict(pInput_uint32=1, pOutput_uint32=2, pInput_sbytearray=b'\1', pOutput_pmsg_wanted=True),
                       'ret=0', {'pInput': False, 'pOutput': False}, R.PassThruIoctlResponse(retval=0)))
for ioctl_id in (0xC, 0xD):
    CASES.append(ioctl('lookup table %#x: the input array echoed, bounded' % ioctl_id, ioctl_id,
                       dict(pInput_sbytearray=b'\x6a\x6b', pOutput_sbytearray=b'\1'), 'ret=0 innbytes=4000',
                       {'pInput': True, 'pOutput': False, 'inBytes': '6a6b'},
                       R.PassThruIoctlResponse(retval=0, pInput_sbytearray=b'\x6a\x6b')))
CASES += [
    ioctl('device info: Supported not passed in, copied back', 0x800C, dict(pOutput_sparamlist=PARAMS),
          'ret=0 sparam=1:1,0:0', {'pInput': False, 'pOutput': True, 'params': [[6, 0, 0], [260, 0, 0]]},
          R.PassThruIoctlResponse(retval=0, pOutput_sparamlist=[pb.SPARAM(Parameter=6, Value=1, Supported=1),
                                                                pb.SPARAM(Parameter=260, Value=0, Supported=0)])),
    ioctl('device info with an empty list passes null', 0x800C, dict(pInput_uint32=5), 'ret=4',
          {'pInput': False, 'pOutput': False}, R.PassThruIoctlResponse(retval=4)),
    ioctl('protocol info: the ProtocolID in, the list out', 0x800D,
          dict(pInput_uint32=5, pOutput_sparamlist=PARAMS[:1]), 'ret=0 sparam=8:1',
          {'pInput': True, 'pOutput': True, 'inValue': 5, 'params': [[6, 0, 0]]},
          R.PassThruIoctlResponse(retval=0, pOutput_sparamlist=[pb.SPARAM(Parameter=6, Value=8, Supported=1)])),
    ioctl('protocol info without fields', 0x800D, dict(pOutput_uint32=5), 'ret=4',
          {'pInput': False, 'pOutput': False}, R.PassThruIoctlResponse(retval=4)),
]
for ioctl_id in (0, 6, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8009, 0x800A, 0x800B, 0x10000, 0x10101,
                 0x20000000, 0xFFFFFFFF):
    CASES.append(ioctl('IoctlID %#x without a row: 15, no call' % ioctl_id, ioctl_id,
                       dict(pInput_uint32=1, pOutput_uint32=2), 'ret=0', None, R.PassThruIoctlResponse(retval=15)))


class MappingTest(unittest.TestCase):
    def test_cases(self):
        workdir = tempfile.mkdtemp(prefix='trovex-mapping-')
        fake = FakeLibrary(workdir)
        server = Server(FAKE_LIB, fake.env(), workdir)
        try:
            for label, method, fields, script, call, response in CASES:
                with self.subTest(label):
                    fake.answer(method + ' ' + script)
                    fake.clear()
                    self.assertEqual(server.client.call(method, request(method, **fields)), response)
                    calls = fake.calls()
                    if call is None:
                        self.assertEqual(calls, [])
                        continue
                    self.assertEqual(len(calls), 1)
                    self.assertEqual(calls[0]['fn'], method)
                    for key, value in call.items():
                        self.assertEqual(calls[0].get(key), value, key)
            server.sock.shutdown(1)
            self.assertEqual(server.client.rest(), b'')
            self.assertEqual(server.finish(), 0)
        finally:
            server.kill()
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    unittest.main()
