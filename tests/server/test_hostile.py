"""A hostile client of j2534_server on the real library and the simulated interface, bounded in
count and time: random and truncated frames, huge counts and lengths, early closes, and 200
connections in a row through the super-server. Every server ends by itself with status 0 and its
one LOG_ERR exit line, stays below 64 MB, and the next client is served."""
import random
import shutil
import struct
import tempfile
import unittest

import j2534_pb2 as pb
from rpc_client import METHODS, request, request_header
from server_harness import SIM_LIB, Server, Vfsim, sanitized_or_emulated
from test_end_to_end import SuperServer

MEMORY_LIMIT_KB = 64 * 1024
CONNECTIONS = 60
ERR_INVALID_DEVICE_ID, ERR_FAILED, ERR_MSG_PROTOCOL_ID = 0x1A, 7, 0x15


def random_frames(rng):
    """A connection's worth of bytes: frames with random bodies, some cut short, some huge."""
    data = b''
    for _ in range(rng.randint(1, 6)):
        kind = rng.random()
        index = rng.randrange(len(METHODS))
        if kind < 0.5:
            body = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 300)))
            data += request_header(index, len(body), rng.getrandbits(32)) + body
        elif kind < 0.65:
            big = rng.choice([0xFFFFFFFF, 10000, 10001, 1 << 31])
            message = rng.choice([
                request('PassThruReadMsgs', ChannelID=rng.randint(0, 3), pMsg=True, NumMsgs=big, Timeout=0),
                request('PassThruWriteMsgs', ChannelID=rng.randint(0, 3), NumMsgs=big, Timeout=0,
                        pMsg=[pb.PASSTHRU_MSG(ProtocolID=5, RxStatus=0, TxFlags=0, Timestamp=0, DataSize=big,
                                              ExtraDataIndex=0, Data=b'\x01' * 5000)]),
                request('PassThruIoctl', DeviceOrChannelID=1, IoctlID=rng.choice([1, 2, 4, 0xC, 0x800C]),
                        pInput_sbytearray=b'\x00' * 20000, pOutput_sbytearray=b'\x00' * 20000,
                        pInput_sconfiglist=[pb.SCONFIG(Parameter=1, Value=big)] * 3000,
                        pOutput_sparamlist=[pb.SPARAM(Parameter=2, Value=big)] * 3000),
            ])
            body = message.SerializePartialToString()
            data += request_header(METHODS.index(type(message).__name__[:-len('Request')]), len(body), 1) + body
        elif kind < 0.8:
            data += request_header(index, rng.choice([131073, 0xFFFFFFFF, 1 << 20]), 2)
            break
        elif kind < 0.9:
            data += request_header(rng.choice([14, 15, 0xFFFFFFFF]), 4, 3)
            break
        else:
            body = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 50)))
            cut = request_header(index, len(body) + rng.randint(1, 100), 4) + body
            data += cut[:rng.randint(1, len(cut))]
            break
    return data


class HostileTest(unittest.TestCase):
    def setUp(self):
        self.sim = Vfsim()
        self.workdir = tempfile.mkdtemp(prefix='trovex-hostile-')
        self.check_memory = not sanitized_or_emulated()

    def tearDown(self):
        self.sim.stop()
        shutil.rmtree(self.sim.root, ignore_errors=True)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def server(self):
        return Server(SIM_LIB, self.sim.env(), self.workdir)

    def ended_well(self, server):
        self.assertEqual(server.finish(), 0)
        lines = server.syslog()
        self.assertTrue(lines and lines[-1].startswith('3 exiting '), lines)
        if self.check_memory:
            self.assertLess(server.maxrss_kb, MEMORY_LIMIT_KB)

    def served(self):
        server = self.server()
        try:
            answer = server.client.call('PassThruReadVersion', DeviceID=77, pApiVersion='')
            self.assertEqual(answer.retval, ERR_INVALID_DEVICE_ID)
            server.sock.shutdown(1)
            self.ended_well(server)
        finally:
            server.kill()

    def test_random_and_truncated_frames_and_early_closes(self):
        rng = random.Random(2534)
        for n in range(CONNECTIONS):
            with self.subTest(connection=n):
                server = self.server()
                try:
                    try:
                        server.client.send_raw(random_frames(rng))
                        if rng.random() < 0.3:
                            server.sock.close()  # gone before any answer
                        else:
                            server.sock.shutdown(1)
                            server.client.rest()
                    except OSError:
                        pass  # the server may end first and reset the connection
                    self.ended_well(server)
                finally:
                    server.kill()
        self.served()

    def test_huge_counts_on_an_open_channel(self):
        server = self.server()
        try:
            c = server.client
            device = c.call('PassThruOpen', DeviceID=True).DeviceID
            channel = c.call('PassThruConnect', DeviceID=device, ProtocolID=5, Flags=0, Baudrate=500000,
                             ChannelID=True).ChannelID
            empty = c.call('PassThruReadMsgs', ChannelID=channel, pMsg=True, NumMsgs=10000, Timeout=0)
            self.assertEqual((empty.retval, empty.NumMsgs, len(empty.pMsg)), (0x10, 0, 0))
            for name in ('PassThruReadMsgs', 'PassThruWriteMsgs'):
                fields = dict(ChannelID=channel, NumMsgs=0xFFFFFFFF, Timeout=0)
                fields.update(pMsg=True if name == 'PassThruReadMsgs' else [
                    pb.PASSTHRU_MSG(ProtocolID=5, RxStatus=0, TxFlags=0, Timestamp=0, DataSize=4,
                                    ExtraDataIndex=0, Data=b'\0\0\1\0')])
                refused = c.call(name, **fields)
                self.assertEqual((refused.retval, refused.NumMsgs), (ERR_FAILED, 0))
                text = c.call('PassThruGetLastError', pErrorDescription='').pErrorDescription
                self.assertTrue(text.startswith('Value NumMsgs (4294967295) is unresonable'), text)
            # Fewer entries than NumMsgs: the first is sent, the zeroed rest refused.
            short = c.call('PassThruWriteMsgs', ChannelID=channel, NumMsgs=10000, Timeout=1000, pMsg=[
                pb.PASSTHRU_MSG(ProtocolID=5, RxStatus=0, TxFlags=0, Timestamp=0, DataSize=5, ExtraDataIndex=0,
                                Data=b'\0\0\1\0\x42')])
            self.assertNotEqual(short.retval, 0)
            self.assertEqual(short.NumMsgs, 1)
            # The most records a request can make the server fill: 10000 empty entries.
            empty_entries = request('PassThruWriteMsgs', ChannelID=channel, NumMsgs=10000, Timeout=0)
            for _ in range(10000):
                empty_entries.pMsg.add()
            self.assertEqual(c.call('PassThruWriteMsgs', empty_entries).retval, ERR_MSG_PROTOCOL_ID)
            server.sock.shutdown(1)
            self.ended_well(server)
        finally:
            server.kill()
        self.served()

    def test_200_connections_in_a_row_through_the_super_server(self):
        superserver = SuperServer(self.sim.env())
        try:
            for _ in range(200):
                superserver.connect().sock.close()
            c = superserver.connect()
            self.assertEqual(c.call('PassThruReadVersion', DeviceID=77, pApiVersion='').retval, ERR_INVALID_DEVICE_ID)
            c.sock.close()
            superserver.wait_idle()
            lines = superserver.syslog()
            self.assertEqual(len(lines), 201)
            self.assertTrue(all(line.startswith('3 exiting read ') for line in lines))
        finally:
            superserver.stop()


if __name__ == '__main__':
    unittest.main()
