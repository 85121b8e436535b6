"""The frames of j2534_server's connection: assembly from pieces, order, header words, the ways the
connection ends (each with its one syslog line at LOG_ERR and exit status 0), and never a byte on
descriptor 2, which is the client's socket too."""
import re
import shutil
import tempfile
import time
import unittest

import j2534_pb2 as pb
from rpc_client import METHODS, request, request_header
from server_harness import FAKE_LIB, FakeLibrary, Server

LOG_ERR = 3

# A request of every method with one field: an empty body has length 0, which ends the connection.
SMALLEST = {
    'PassThruOpen': dict(DeviceID=False), 'PassThruClose': dict(DeviceID=1), 'PassThruConnect': dict(DeviceID=1),
    'PassThruDisconnect': dict(ChannelID=2), 'PassThruReadMsgs': dict(NumMsgs=1),
    'PassThruWriteMsgs': dict(NumMsgs=1), 'PassThruStartPeriodicMsg': dict(MsgID=True),
    'PassThruStopPeriodicMsg': dict(MsgID=3), 'PassThruStartMsgFilter': dict(FilterType=1),
    'PassThruStopMsgFilter': dict(FilterID=4), 'PassThruSetProgrammingVoltage': dict(PinNumber=12),
    'PassThruReadVersion': dict(pApiVersion=''), 'PassThruGetLastError': dict(pErrorDescription=''),
    'PassThruIoctl': dict(IoctlID=3),
}


class FramingTest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix='trovex-framing-')
        self.fake = FakeLibrary(self.workdir)
        self.fake.answer('PassThruGetLastError ret=0 text=' + b'No error'.hex(),
                         'PassThruClose ret=26')
        self.server = Server(FAKE_LIB, self.fake.env(), self.workdir)
        self.client = self.server.client

    def tearDown(self):
        self.server.kill()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def ended_with(self, pattern):
        """The server ends by itself, with exit status 0, one LOG_ERR line, nothing more sent."""
        self.assertEqual(self.client.rest(), b'')
        self.assertEqual(self.server.finish(), 0)
        lines = self.server.syslog()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], '^%d %s$' % (LOG_ERR, pattern))

    def test_header_and_body_in_pieces_are_assembled(self):
        frame = self.client.frame('PassThruGetLastError', request('PassThruGetLastError', pErrorDescription=''),
                                  0xCAFE)
        for piece in (frame[:5], frame[5:12], frame[12:13], frame[13:]):
            self.client.send_raw(piece)
            time.sleep(0.05)
        response = self.client.receive('PassThruGetLastError', 0xCAFE)
        self.assertEqual(response, pb.PassThruGetLastErrorResponse(retval=0, pErrorDescription='No error'))

    def test_pipelined_requests_are_answered_in_order_with_their_tags(self):
        tags = [0, 0xFFFFFFFF, 7]
        frames = [self.client.frame('PassThruClose', request('PassThruClose', DeviceID=9), tags[0]),
                  self.client.frame('PassThruGetLastError', request('PassThruGetLastError', pErrorDescription=''),
                                    tags[1]),
                  self.client.frame('PassThruClose', request('PassThruClose', DeviceID=9), tags[2])]
        self.client.send_raw(b''.join(frames))
        # A failed call echoes its tag like a successful one; word 0 is 0, word 1 the index.
        self.assertEqual(self.client.receive('PassThruClose', tags[0]).retval, 26)
        self.assertEqual(self.client.receive('PassThruGetLastError', tags[1]).retval, 0)
        self.assertEqual(self.client.receive('PassThruClose', tags[2]).retval, 26)
        self.assertEqual([c['fn'] for c in self.fake.calls()], ['PassThruClose', 'PassThruGetLastError',
                                                                 'PassThruClose'])

    def test_every_method_index_answers_under_its_own_index(self):
        for index, name in enumerate(METHODS):
            self.assertEqual(pb.DESCRIPTOR.services_by_name['J2534Service'].methods[index].name, name)
            tag = 0x100 + index
            self.client.send(name, request(name, **SMALLEST[name]), tag)
            words, _ = self.client.read_frame()
            self.assertEqual(words[0], 0)
            self.assertEqual(words[1], index)
            self.assertEqual(words[3], tag)

    def test_a_body_without_its_required_fields_is_served_with_them_as_0(self):
        partial = request('PassThruConnect', DeviceID=3, ProtocolID=5)
        self.assertFalse(partial.IsInitialized())
        response = self.client.call('PassThruConnect', partial)
        self.assertEqual(response.retval, 0)
        self.assertFalse(response.HasField('ChannelID'))
        call, = self.fake.calls()
        self.assertEqual((call['DeviceID'], call['ProtocolID'], call['Flags'], call['Baudrate'], call['pChannelID']),
                         (3, 5, 0, 0, False))

    def test_a_body_that_does_not_parse_is_served_with_what_was_read(self):
        body = request('PassThruClose', DeviceID=4).SerializeToString() + b'\xff\xff\xff'
        self.client.send_raw(request_header(1, len(body), 5) + body)
        self.assertEqual(self.client.receive('PassThruClose', 5).retval, 26)
        self.assertEqual(self.fake.calls()[0]['DeviceID'], 4)

    def test_what_the_protobuf_library_says_goes_to_syslog_not_to_the_connection(self):
        # A text field that is no UTF-8: a debug build of the protocol-buffer library complains.
        body = bytes([0x0A, 2, 0xFF, 0xFE, 0x10, 1])
        self.client.send_raw(request_header(0, len(body), 6) + body)
        self.assertEqual(self.client.receive('PassThruOpen', 6).retval, 0)
        self.assertEqual(self.fake.calls()[0]['name'], 'fffe')
        self.server.sock.shutdown(1)
        self.assertEqual(self.client.rest(), b'')
        self.assertEqual(self.server.finish(), 0)
        self.assertRegex(self.server.syslog()[-1], r'^3 exiting read \d+\. wanted 12 retval 0$')

    def test_a_body_of_the_full_buffer_is_served(self):
        message = request('PassThruWriteMsgs', ChannelID=1, Timeout=0)
        entry = message.pMsg.add(ProtocolID=5, RxStatus=0, TxFlags=0, Timestamp=0, DataSize=4, ExtraDataIndex=0,
                                  Data=b'')
        entry.Data = b'\x01' * (131072 - len(message.SerializeToString()) - 4)
        while len(message.SerializeToString()) < 131072:
            entry.Data += b'\x01'
        body = message.SerializeToString()
        self.assertEqual(len(body), 131072)
        self.client.send_raw(request_header(5, len(body), 77) + body)
        self.assertEqual(self.client.receive('PassThruWriteMsgs', 77).retval, 0)

    def test_the_connection_closed_between_requests(self):
        self.assertEqual(self.client.call('PassThruClose', DeviceID=1).retval, 26)
        self.server.sock.shutdown(1)
        self.ended_with(r'exiting read \d+\. wanted 12 retval 0')


class EndingTest(unittest.TestCase):
    """Each of these ends the connection without a response."""

    CASES = [
        ('body length 0', request_header(1, 0, 1), r'exiting read \d+\. wanted 0 retval 0'),
        ('header cut short', request_header(1, 2, 1)[:5], r'exiting read \d+\. wanted 12 retval 0'),
        ('body cut short', request_header(1, 40, 1) + b'\x08', r'exiting read \d+\. wanted 40 retval 0'),
        # What follows a refused header stays unread; a server that leaves unread bytes behind
        # resets the connection, so these send none.
        ('body over the buffer', request_header(12, 131073, 1),
         r'exiting length 131073\. limit 131072'),
        ('body length 2^32-1', request_header(0, 0xFFFFFFFF, 1), r'exiting length 4294967295\. limit 131072'),
        ('method index 14', request_header(14, 2, 1), r'exiting method 14\. methods 14'),
        ('method index 2^32-1', request_header(0xFFFFFFFF, 2, 1),
         r'exiting method 4294967295\. methods 14'),
    ]

    def test_endings(self):
        for name, data, line in self.CASES:
            with self.subTest(name):
                workdir = tempfile.mkdtemp(prefix='trovex-ending-')
                fake = FakeLibrary(workdir)
                server = Server(FAKE_LIB, fake.env(), workdir)
                try:
                    server.client.send_raw(data)
                    server.sock.shutdown(1)
                    self.assertEqual(server.client.rest(), b'')
                    self.assertEqual(server.finish(), 0)
                    lines = server.syslog()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertRegex(lines[0], '^%d %s$' % (LOG_ERR, line))
                    self.assertEqual(fake.calls(), [])
                finally:
                    server.kill()
                    shutil.rmtree(workdir, ignore_errors=True)

    def test_a_client_gone_before_its_answer_ends_the_write_not_the_process(self):
        # The first answer goes out to a socket the client has closed; the peer's reset makes the
        # second write fail (with SIGPIPE, were it not ignored).
        workdir = tempfile.mkdtemp(prefix='trovex-ending-')
        fake = FakeLibrary(workdir)
        fake.answer('PassThruClose ret=0 sleep_ms=300')
        server = Server(FAKE_LIB, fake.env(), workdir)
        try:
            close = server.client.frame('PassThruClose', request('PassThruClose', DeviceID=1), 1)
            server.client.send_raw(close * 3)
            server.sock.close()
            self.assertEqual(server.finish(), 0)
            lines = server.syslog()
            self.assertEqual(len(lines), 1, lines)
            self.assertRegex(lines[0], r'^%d exiting write (32|104)$' % LOG_ERR)
        finally:
            server.kill()
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    unittest.main()
