"""Interrupts and keys without a screen, end to end.

Without a terminal: SIGINT, SIGTERM and SIGHUP sent to a running import of
a large export end it with exit code 128 + the signal's number and say on
standard error that the run was interrupted and its files are incomplete.

On a pseudo-terminal without TERM (the screen cannot start): a single key,
no Enter, ends "Any key >"; a key typed ahead of the retry prompt does not
answer it; Ctrl-C ends the run with code 130 and the message; and after
every run the terminal is back in line mode with echo.
Args: vantorel binary, source dir, shared data dir (unused).
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overlay_e2e import check, finish  # noqa: E402


def message(name):
    return ("vantorel: interrupted (%s); the files of this run are incomplete.\n" % name).encode()


def default_signals():
    # A test runner started in the background hands its children SIGINT
    # ignored, and the program rightly keeps an ignored signal ignored.
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


def big_export(binary, root):
    """A synthetic export whose import runs for a few seconds."""
    generator = os.path.join(os.path.dirname(binary), "bench", "make_export")
    path = os.path.join(root, "big.txt")
    subprocess.run([generator, "10000", path], check=True)
    return path


def signals_without_terminal(binary, root):
    export = big_export(binary, root)
    for sig, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP")):
        work = tempfile.mkdtemp(dir=root)
        os.link(export, os.path.join(work, "data.txt"))
        with open(os.path.join(work, "err.txt"), "wb") as err, open(os.path.join(work, "out.txt"), "wb") as out:
            p = subprocess.Popen([binary], cwd=work, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                 preexec_fn=default_signals)
            p.stdin.write(b"x")
            p.stdin.close()
            # The pre-pass writes data2.txt first: the import is under way.
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(work, "data2.txt")) and p.poll() is None \
                    and time.monotonic() < deadline:
                time.sleep(0.005)
            p.send_signal(sig)
            code = p.wait(timeout=60)
        with open(os.path.join(work, "err.txt"), "rb") as f:
            stderr = f.read()
        check(code == 128 + sig, f"{name}: exit code {128 + sig} (got {code})")
        check(stderr.endswith(b"\n" + message(name)), f"{name}: the message ends standard error: {stderr[-200:]!r}")
        check(not os.path.exists(os.path.join(work, "Rao.txt")), f"{name}: the run stopped inside the import")
        shutil.rmtree(work)


class Pty:
    """The program on a pseudo-terminal of its own, TERM unset."""

    def __init__(self, binary, work):
        env = {k: v for k, v in os.environ.items() if k != "TERM"}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            default_signals()
            os.execve(binary, [binary], env)
        self.seen = b""
        self.status = None

    def read_until(self, text, seconds=30):
        """True once `text` has appeared in what the program wrote."""
        deadline = time.monotonic() + seconds
        while text not in self.seen and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                self.seen += chunk
        return text in self.seen

    def quiet_for(self, seconds):
        """True when the program writes nothing for that long."""
        before = len(self.seen)
        self.read_until(b"\0never\0", seconds)
        return len(self.seen) == before

    def type(self, keys):
        os.write(self.fd, keys)

    def line_mode(self):
        """Canonical mode and echo, as the terminal is set now."""
        lflag = termios.tcgetattr(self.fd)[3]
        return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO)

    def wait(self, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read_until(b"\0never\0", 0.1)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        return None

    def close(self):
        os.close(self.fd)


def keys_without_screen(binary, root):
    # Each key alone, no Enter: "x" ends the start screen; the "n" typed with
    # it is dropped at the retry prompt, which waits for its own "n"; the
    # overlay's alert (no cr.dbf) then takes "A".
    t = Pty(binary, tempfile.mkdtemp(dir=root))
    check(t.read_until(b"Any key >"), "no screen: the start text and its prompt")
    check(not t.line_mode(), "no screen: the wait reads keys, not lines")
    t.type(b"xn")
    check(t.read_until(b"Retry? (Y/N)"), "no screen: one key without Enter ends 'Any key >'")
    check(t.quiet_for(1.0), "no screen: the 'n' typed ahead did not answer the retry prompt")
    t.type(b"n")
    check(t.read_until(b"Abort, Ignore, Callstack, Debug, Print? "), "no screen: 'n' gives up, the alert follows")
    t.type(b"A")
    check(t.wait() == 2, f"no screen: Abort ends with code 2 (got {t.status})")
    check(t.line_mode(), "no screen: the terminal is back in line mode with echo")
    t.close()

    # Ctrl-C while a key is awaited in the terminal's key mode.
    t = Pty(binary, tempfile.mkdtemp(dir=root))
    check(t.read_until(b"Any key >"), "Ctrl-C: the program waits")
    t.type(b"\x03")
    check(t.wait() == 128 + signal.SIGINT, f"Ctrl-C: exit code 130 (got {t.status})")
    check(message("SIGINT") in t.seen.replace(b"\r\n", b"\n"), "Ctrl-C: the interruption is said")
    check(t.line_mode(), "Ctrl-C: the terminal is back in line mode with echo")
    t.close()


def main(argv):
    binary = os.path.abspath(argv[1])
    root = tempfile.mkdtemp(prefix="vantorel-interrupts-")
    try:
        signals_without_terminal(binary, root)
        keys_without_screen(binary, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
