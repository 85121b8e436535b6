"""j2534_server on the real library and the simulated interface, started per connection by the
super-server (systemd-socket-activate, through server/superserver) on 127.0.0.1: a session as a
remote host runs it, and a ReadMsgs answer longer than the 131056 bytes behind a header."""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

import j2534_pb2 as pb
from rpc_client import RpcClient, request
from server_harness import SERVER, SHIM, SIM_LIB, Vfsim, emulator, lines_of, sanitizer_env

SUPERSERVER = os.path.join(os.path.dirname(__file__), '..', '..', 'server', 'superserver')
CAN, CAN_PS = 5, 0x8004
PASS_FILTER, GET_CONFIG, SET_CONFIG, READ_VBATT = 1, 1, 2, 3
DATA_RATE, LOOPBACK, J1962_PINS = 1, 3, 0x8001
ERR_TIMEOUT, ERR_BUFFER_EMPTY = 9, 0x10


def can(protocol, can_id, payload):
    data = struct.pack('>I', can_id) + payload
    return pb.PASSTHRU_MSG(ProtocolID=protocol, RxStatus=0, TxFlags=0, Timestamp=0, DataSize=len(data),
                           ExtraDataIndex=0, Data=data)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


class SuperServer:
    def __init__(self, env):
        self.workdir = tempfile.mkdtemp(prefix='trovex-superserver-')
        self.syslog_path = os.path.join(self.workdir, 'syslog.txt')
        self.log_path = os.path.join(self.workdir, 'superserver.log')
        self.port = free_port()
        full_env = dict(os.environ, LD_LIBRARY_PATH=SIM_LIB, LD_PRELOAD=SHIM, TROVEX_SYSLOG_FILE=self.syslog_path,
                        **sanitizer_env(), **env)
        self.log = open(self.log_path, 'w')
        self.proc = subprocess.Popen([SUPERSERVER, '127.0.0.1:%d' % self.port] + emulator() + [SERVER],
                                     env=full_env, stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while 'Listening on' not in self.log_text():
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError('super-server did not start: ' + self.log_text())
            time.sleep(0.05)

    def log_text(self):
        with open(self.log_path) as f:
            return f.read()

    def connect(self):
        sock = socket.create_connection(('127.0.0.1', self.port))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return RpcClient(sock)

    def wait_idle(self, timeout=60):
        """Waits until no server of the super-server runs any more."""
        deadline = time.monotonic() + timeout
        while children(self.proc.pid):
            if time.monotonic() > deadline:
                raise AssertionError('a server still runs: %r' % children(self.proc.pid))
            time.sleep(0.02)

    def syslog(self):
        return lines_of(self.syslog_path)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.log.close()
        shutil.rmtree(self.workdir, ignore_errors=True)


class EndToEndTest(unittest.TestCase):
    def setUp(self):
        self.sim = Vfsim()
        self.sim.control('fw wire 6/14 e2e')
        self.sim.control('fw wire 3/11 e2e')
        self.superserver = SuperServer(self.sim.env())

    def tearDown(self):
        self.superserver.stop()
        self.sim.stop()
        shutil.rmtree(self.sim.root, ignore_errors=True)

    def open_bus(self, c):
        """A device, a CAN sender on 6/14 and a CAN_PS receiver on 3/11 that passes everything."""
        opened = c.call('PassThruOpen', pName='remote', DeviceID=True)
        self.assertEqual((opened.retval, opened.DeviceID), (0, 1))
        device = opened.DeviceID
        sender = c.call('PassThruConnect', DeviceID=device, ProtocolID=CAN, Flags=0, Baudrate=500000, ChannelID=True)
        self.assertEqual(sender.retval, 0)
        receiver = c.call('PassThruConnect', DeviceID=device, ProtocolID=CAN_PS, Flags=0, Baudrate=500000,
                          ChannelID=True)
        self.assertEqual(receiver.retval, 0)
        pins = c.call('PassThruIoctl', DeviceOrChannelID=receiver.ChannelID, IoctlID=SET_CONFIG,
                      pInput_sconfiglist=[pb.SCONFIG(Parameter=J1962_PINS, Value=0x030B)])
        self.assertEqual(pins.retval, 0)
        every = can(CAN_PS, 0, b'')
        started = c.call('PassThruStartMsgFilter', ChannelID=receiver.ChannelID, FilterType=PASS_FILTER,
                         pMaskMsg=every, pPatternMsg=every, FilterID=True)
        self.assertEqual(started.retval, 0)
        self.assertTrue(started.HasField('FilterID'))
        return device, sender.ChannelID, receiver.ChannelID

    def read_all(self, c, channel, count, chunk):
        got = []
        deadline = time.monotonic() + 60
        while len(got) < count and time.monotonic() < deadline:
            read = c.call('PassThruReadMsgs', ChannelID=channel, pMsg=True, NumMsgs=min(chunk, count - len(got)),
                          Timeout=500)
            self.assertIn(read.retval, (0, ERR_TIMEOUT, ERR_BUFFER_EMPTY))
            self.assertEqual(read.NumMsgs, len(read.pMsg))
            got += read.pMsg
        return got

    def test_a_session(self):
        c = self.superserver.connect()
        device, sender, receiver = self.open_bus(c)

        version = c.call('PassThruReadVersion', DeviceID=device, pFirmwareVersion='', pDllVersion='', pApiVersion='')
        self.assertEqual(version.retval, 0)
        self.assertRegex(version.pFirmwareVersion, r'^FW:\d+\.\d+\.\d+\.\d+$')
        self.assertEqual(version.pDllVersion, 'svn-head Built 16.08.24 13:44:37')
        self.assertEqual(version.pApiVersion, '04.04')

        sent = [can(CAN, 0x100 + i % 0x80, bytes([i, i ^ 0xFF, 1, 2])) for i in range(100)]
        written = c.call('PassThruWriteMsgs', ChannelID=sender, pMsg=sent, NumMsgs=100, Timeout=5000)
        self.assertEqual((written.retval, written.NumMsgs), (0, 100))
        got = self.read_all(c, receiver, 100, 40)
        self.assertEqual([m.Data for m in got], [m.Data for m in sent])
        self.assertTrue(all(m.ProtocolID == CAN_PS and m.DataSize == 8 for m in got))

        periodic = c.call('PassThruStartPeriodicMsg', ChannelID=sender, pMsg=can(CAN, 0x7DF, b'\x02\x01\x00'),
                          MsgID=True, TimeInterval=20)
        self.assertEqual(periodic.retval, 0)
        ticks = self.read_all(c, receiver, 3, 3)
        self.assertEqual([m.Data for m in ticks], [b'\x00\x00\x07\xdf\x02\x01\x00'] * 3)
        self.assertEqual(c.call('PassThruStopPeriodicMsg', ChannelID=sender, MsgID=periodic.MsgID).retval, 0)

        config = c.call('PassThruIoctl', DeviceOrChannelID=sender, IoctlID=GET_CONFIG,
                        pInput_sconfiglist=[pb.SCONFIG(Parameter=DATA_RATE, Value=0),
                                            pb.SCONFIG(Parameter=LOOPBACK, Value=7)])
        self.assertEqual(config.retval, 0)
        self.assertEqual([(e.Parameter, e.Value) for e in config.pInput_sconfiglist],
                         [(DATA_RATE, 500000), (LOOPBACK, 0)])
        vbatt = c.call('PassThruIoctl', DeviceOrChannelID=device, IoctlID=READ_VBATT, pOutput_uint32=0)
        self.assertEqual((vbatt.retval, vbatt.pOutput_uint32), (0, 12600))

        refused = c.call('PassThruConnect', DeviceID=device, ProtocolID=0x8011, Flags=0, Baudrate=500000,
                         ChannelID=True)
        self.assertEqual(refused.retval, 3)
        error = c.call('PassThruGetLastError', pErrorDescription='')
        self.assertEqual(error.retval, 0)
        self.assertIn('is an invalid ProtocolID', error.pErrorDescription)

        self.assertEqual(c.call('PassThruClose', DeviceID=device).retval, 0)
        c.sock.close()
        self.superserver.wait_idle()
        self.assertEqual(len(self.superserver.syslog()), 1)
        self.assertRegex(self.superserver.syslog()[0], r'^3 exiting read \d+\. wanted 12 retval 0$')

    def test_a_read_answer_longer_than_the_response_buffer_arrives_whole(self):
        c = self.superserver.connect()
        device, sender, receiver = self.open_bus(c)
        count = 5000
        for start in range(0, count, 2500):
            batch = [can(CAN, 0x200 + (i & 0xFF), struct.pack('>I', i) + b'\xAA\xBB\xCC\xDD')
                     for i in range(start, start + 2500)]
            written = c.call('PassThruWriteMsgs', ChannelID=sender, pMsg=batch, NumMsgs=len(batch), Timeout=20000)
            self.assertEqual((written.retval, written.NumMsgs), (0, len(batch)))
        # One read takes them all, waiting for the last to come: its answer is one frame.
        tag = c.send('PassThruReadMsgs', request('PassThruReadMsgs', ChannelID=receiver, pMsg=True, NumMsgs=count,
                                                 Timeout=5000))
        words, body = c.read_frame()
        self.assertEqual(words[3], tag)
        self.assertGreater(words[2], 131056)
        response = pb.PassThruReadMsgsResponse.FromString(body)
        self.assertEqual((response.retval, response.NumMsgs), (0, count))
        self.assertEqual([struct.unpack('>I', m.Data[4:8])[0] for m in response.pMsg], list(range(count)))
        self.assertEqual(c.call('PassThruClose', DeviceID=device).retval, 0)
        c.sock.close()
        self.superserver.wait_idle()


if __name__ == '__main__':
    unittest.main()
