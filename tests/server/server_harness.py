"""Runs j2534_server as a super-server would: per connection accepted on 127.0.0.1, one process
with the connection on descriptors 0, 1 and 2. Its syslog goes to a file through the preloaded
shim; its exit status and peak memory come from wait4. Also runs vfsim for the real library."""
import os
import re
import socket
import subprocess
import tempfile
import time

from rpc_client import RpcClient

BUILD = os.environ.get('TROVEX_BUILD_DIR', os.path.join(os.path.dirname(__file__), '../../build/host'))
SERVER = os.path.join(BUILD, 'server', 'j2534_server')
SHIM = os.path.join(BUILD, 'tests', 'server', 'syslog_shim.so')
FAKE_LIB = os.path.join(BUILD, 'tests', 'server', 'fake')
SIM_LIB = os.path.join(BUILD, 'sim')
VFSIM = os.path.join(BUILD, 'sim', 'vfsim')
LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lsan_suppressions.txt')


def sanitizer_env():
    """What a sanitized server needs besides its environment: the preloaded shim is no error, and
    devices a client left open are no leak."""
    return {
        'ASAN_OPTIONS': 'verify_asan_link_order=0:' + os.environ.get('ASAN_OPTIONS', ''),
        'LSAN_OPTIONS': 'suppressions=%s:%s' % (LSAN_SUPPRESSIONS, os.environ.get('LSAN_OPTIONS', '')),
    }


def emulator():
    """The command prefix a cross-build runs its programs with; empty for a native build."""
    try:
        with open(os.path.join(BUILD, 'sim', 'vfsim.emulator')) as f:
            return [line for line in f.read().splitlines() if line]
    except FileNotFoundError:
        return []


def sanitized_or_emulated():
    """Memory figures of a sanitizer's or an emulator's process are not the server's own."""
    cache = os.path.join(BUILD, 'CMakeCache.txt')
    with open(cache) as f:
        sanitize = re.search(r'^TROVEX_SANITIZE:STRING=(\S+)', f.read(), re.M)
    return bool(sanitize) or bool(emulator())


def lines_of(path):
    """The lines of a file that may not exist yet."""
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


class Server:
    def __init__(self, libdir, env=None, workdir=None):
        self.workdir = workdir or tempfile.mkdtemp(prefix='trovex-server-')
        self.syslog_path = os.path.join(self.workdir, 'syslog-%d.txt' % time.monotonic_ns())
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        self.sock = socket.create_connection(listener.getsockname())
        conn, _ = listener.accept()
        listener.close()
        full_env = dict(os.environ)
        full_env.update(env or {})
        full_env.update({
            'LD_LIBRARY_PATH': libdir,
            'LD_PRELOAD': SHIM,
            'TROVEX_SYSLOG_FILE': self.syslog_path,
        })
        full_env.update(sanitizer_env())
        self.proc = subprocess.Popen(emulator() + [SERVER], stdin=conn, stdout=conn, stderr=conn,
                                     env=full_env, close_fds=True)
        conn.close()
        self.client = RpcClient(self.sock)
        self.status = None
        self.maxrss_kb = None

    def finish(self, timeout=60):
        """Waits for the server to end; its exit status (negative: the signal) and peak memory."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                self.maxrss_kb = usage.ru_maxrss
                self.proc.returncode = self.status
                break
            if time.monotonic() > deadline:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError('server still running after %s s' % timeout)
            time.sleep(0.01)
        self.sock.close()
        return self.status

    def syslog(self):
        return lines_of(self.syslog_path)

    def kill(self):
        if self.status is None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.sock.close()


class FakeLibrary:
    """The recording stand-in library: a script of answers, a record of calls."""

    def __init__(self, workdir):
        self.script = os.path.join(workdir, 'script.txt')
        self.record = os.path.join(workdir, 'record.jsonl')
        open(self.script, 'w').close()

    def env(self):
        return {'FAKE_J2534_SCRIPT': self.script, 'FAKE_J2534_RECORD': self.record}

    def answer(self, *lines):
        with open(self.script, 'w') as f:
            f.write(''.join(line + '\n' for line in lines))

    def calls(self):
        import json
        try:
            with open(self.record) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def clear(self):
        if os.path.exists(self.record):
            os.unlink(self.record)


class Vfsim:
    """The firmware simulator on its own root, with its control socket."""

    def __init__(self, *options):
        self.root = tempfile.mkdtemp(prefix='trovex-vfsim-')
        self.proc = subprocess.Popen(emulator() + [VFSIM, '--root', self.root] + list(options),
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line.startswith('vfsim ready'):
            self.stop()
            raise RuntimeError('vfsim did not start: %r' % line)

    def control(self, command):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(os.path.join(self.root, 'vfsim.sock'))
            s.sendall(command.encode() + b'\n')
            reply = b''
            while not reply.endswith(b'\n'):
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        reply = reply.decode().strip()
        if not reply.startswith('ok'):
            raise RuntimeError('vfsim %s: %s' % (command, reply))
        return reply

    def env(self):
        return {'TROVEX_SIM_ROOT': self.root}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
