"""A client of j2534_server, written from its wire format: a request frame is three 32-bit
little-endian words (method index, body length, tag) and the encoded request; a response frame is
four (0, method index, body length, tag) and the encoded response. Messages come from j2534.proto."""
import socket
import struct

import j2534_pb2 as pb

# The method index is the position in the service (J2534Service of j2534.proto).
METHODS = [
    'PassThruOpen', 'PassThruClose', 'PassThruConnect', 'PassThruDisconnect', 'PassThruReadMsgs',
    'PassThruWriteMsgs', 'PassThruStartPeriodicMsg', 'PassThruStopPeriodicMsg', 'PassThruStartMsgFilter',
    'PassThruStopMsgFilter', 'PassThruSetProgrammingVoltage', 'PassThruReadVersion', 'PassThruGetLastError',
    'PassThruIoctl',
]


class ConnectionEnded(Exception):
    pass


class FrameError(AssertionError):
    pass


def request_header(index, length, tag):
    return struct.pack('<III', index, length, tag)


def request(name, **fields):
    return getattr(pb, name + 'Request')(**fields)


class RpcClient:
    def __init__(self, sock):
        self.sock = sock
        self.next_tag = 0x1000

    def send_raw(self, data):
        self.sock.sendall(data)

    def frame(self, name, message, tag):
        body = message.SerializePartialToString()
        return request_header(METHODS.index(name), len(body), tag) + body

    def send(self, name, message, tag=None):
        if tag is None:
            tag = self.next_tag
            self.next_tag += 1
        self.send_raw(self.frame(name, message, tag))
        return tag

    def recv_exact(self, n):
        data = b''
        while len(data) < n:
            chunk = self.sock.recv(min(n - len(data), 1 << 20))
            if not chunk:
                raise ConnectionEnded('%d of %d bytes' % (len(data), n))
            data += chunk
        return data

    def read_frame(self):
        """(zero, method index, body length, tag), body."""
        words = struct.unpack('<IIII', self.recv_exact(16))
        return words, self.recv_exact(words[2])

    def receive(self, name, tag):
        words, body = self.read_frame()
        if words != (0, METHODS.index(name), len(body), tag):
            raise FrameError('response header %r for %s tag %#x' % (words, name, tag))
        response = getattr(pb, name + 'Response')()
        response.ParseFromString(body)
        return response

    def call(self, name, message=None, **fields):
        if message is None:
            message = request(name, **fields)
        return self.receive(name, self.send(name, message))

    def rest(self, timeout=30):
        """Everything the server sends until it closes the connection."""
        self.sock.settimeout(timeout)
        data = b''
        while True:
            chunk = self.sock.recv(65536)
            if not chunk:
                return data
            data += chunk
