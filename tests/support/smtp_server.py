"""Loopback SMTP server for the e-mail tests: STARTTLS with a certificate made at start,
AUTH LOGIN/PLAIN, and every message and login attempt written to a record file as JSON
lines. Prints "READY <port>" once it listens; stops on SIGTERM.

Run it with Debian's /usr/bin/python3 (python3-aiosmtpd)."""

import argparse
import asyncio
import base64
import json
import logging
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0: a free port")
    p.add_argument("--record", required=True, help="file that receives one JSON line per event")
    p.add_argument("--user", default="alerta@example.com")
    p.add_argument("--password", default="secreto")
    p.add_argument("--no-starttls", action="store_true", help="offer no STARTTLS; AUTH allowed in clear")
    p.add_argument("--refuse-starttls", action="store_true", help="offer STARTTLS, answer it with 454")
    p.add_argument("--max-tls", choices=["1.0", "1.1"], help="negotiate no later TLS than this")
    p.add_argument("--odd-quit", action="store_true", help="answer QUIT with 554 instead of 221")
    p.add_argument("--refuse-greeting", action="store_true", help="greet with 554 and refuse all else")
    p.add_argument("--refuse-ehlo", action="store_true", help="answer EHLO with 502; HELO still works")
    p.add_argument("--refuse-rcpt", default="", help="answer RCPT TO for this address with 550")
    p.add_argument("--reply-delay", type=float, default=0.0, help="seconds before every reply (its first line), the greeting too")
    p.add_argument("--silent-end-of-data", action="store_true",
                   help="take the message's data but never answer its end; record what comes after")
    p.add_argument("--refuse-end-of-data", default="",
                   help="answer the end of the message's data with this reply (code and text)")
    p.add_argument("--drop-after-data", choices=["close", "reset"],
                   help="take the message's data, then end the connection without a reply: "
                        "close (FIN) or reset (RST)")
    p.add_argument("--greeting-line-gap", type=float, default=0.0,
                   help="greet with \"220-\" continuation lines this many seconds apart, never the last line")
    p.add_argument("--silent-quit", action="store_true",
                   help="take the message with \"250 queued\", then never answer QUIT (nor close)")
    p.add_argument("--long-greeting", type=int, default=0,
                   help="greet with one \"220 \" line of this many bytes, CR LF not counted")
    p.add_argument("--long-mail-reply", type=int, default=0,
                   help="answer MAIL FROM with one \"250 \" line of this many bytes, CR LF not counted")
    return p.parse_args()


class Recorder:
    def __init__(self, path):
        self.path = path

    def write(self, **event):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(event) + "\n")
            f.flush()
            os.fsync(f.fileno())


def long_line(start, size):
    """A reply line of size bytes (its CR LF not counted): start, then text to fill it."""
    return start + "".join("%09d " % n for n in range(size // 10 + 1))[:size - len(start)]


def tls_version(transport):
    obj = transport.get_extra_info("ssl_object") if transport is not None else None
    return obj.version() if obj is not None else ""


class RecordingSMTP(SMTP):
    def __init__(self, handler, args, recorder, **kw):
        super().__init__(handler, **kw)
        self.args = args
        self.recorder = recorder
        self.recorder.write(event="connection")  # one server protocol per connection
        self.silent = False  # the end of data went unanswered
        self.in_reply = False  # a reply's continuation lines have begun
        self.greeted = False

    async def push(self, status):
        # The delay comes before a reply's first line; the lines of one reply follow at once.
        if self.args.reply_delay > 0 and not self.in_reply:
            await asyncio.sleep(self.args.reply_delay)
        self.in_reply = status[3:4] == "-"
        if not self.greeted:
            self.greeted = True
            if self.args.long_greeting > 0:
                status = long_line("220 ", self.args.long_greeting)
        return await super().push(status)

    async def smtp_MAIL(self, arg):
        if self.args.long_mail_reply > 0:
            await self.push(long_line("250 ", self.args.long_mail_reply))
            return
        return await super().smtp_MAIL(arg)

    async def smtp_QUIT(self, arg):
        if self.args.silent_quit:
            # As a link that drops right after the message: the QUIT goes unanswered and
            # the connection stays until the client ends it.
            self.recorder.write(event="quit")
            return
        return await super().smtp_QUIT(arg)

    def data_received(self, data):
        # After STARTTLS this is the decrypted stream.
        if self.silent:
            self.recorder.write(event="after-silence", data=data.decode("latin-1"))
        super().data_received(data)

    def connection_lost(self, exc):
        self.recorder.write(event="closed")
        super().connection_lost(exc)

    async def smtp_AUTH(self, arg):
        self.recorder.write(event="auth", tls=self._tls_protocol is not None,
                            mechanism=(arg or "").split(" ")[0])
        return await super().smtp_AUTH(arg)

    async def smtp_EHLO(self, hostname):
        if self.args.refuse_ehlo:
            await self.push("502 5.5.2 EHLO not implemented")
            return
        return await super().smtp_EHLO(hostname)

    async def smtp_STARTTLS(self, arg):
        self.recorder.write(event="starttls")
        if self.args.refuse_starttls:
            await self.push("454 4.7.0 TLS not available due to temporary reason")
            return
        return await super().smtp_STARTTLS(arg)


class RefusingGreeting(asyncio.Protocol):
    """A server that is not taking mail: a 554 greeting, then 503 to everything but QUIT."""

    def __init__(self, recorder):
        self.recorder = recorder
        self.transport = None

    def connection_made(self, transport):
        self.recorder.write(event="connection")
        self.transport = transport
        transport.write(b"554 5.3.2 Service not available\r\n")

    def data_received(self, data):
        if data.upper().startswith(b"QUIT"):
            self.recorder.write(event="quit")
            self.transport.write(b"221 Bye\r\n")
            self.transport.close()
        else:
            self.transport.write(b"503 5.5.1 Bad sequence of commands\r\n")


class EndlessGreeting(asyncio.Protocol):
    """A server whose greeting never ends: a "220-" continuation line every gap seconds."""

    def __init__(self, recorder, gap):
        self.recorder = recorder
        self.gap = gap
        self.task = None

    def connection_made(self, transport):
        self.recorder.write(event="connection")
        self.task = asyncio.get_event_loop().create_task(self.greet(transport))

    async def greet(self, transport):
        n = 0
        while not transport.is_closing():
            n += 1
            transport.write(b"220-atalaya-test greeting line %d\r\n" % n)
            self.recorder.write(event="greeting-line")
            await asyncio.sleep(self.gap)

    def connection_lost(self, exc):
        self.recorder.write(event="closed")
        if self.task is not None:
            self.task.cancel()


class Handler:
    def __init__(self, args, recorder):
        self.args = args
        self.recorder = recorder

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.refuse_rcpt and address == self.args.refuse_rcpt:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.silent_end_of_data:
            self.recorder.write(event="silent")
            server.silent = True
            await asyncio.sleep(3600)
        if self.args.drop_after_data:
            self.recorder.write(event="dropped")
            if self.args.drop_after_data == "reset":
                # No lingering: the close sends RST instead of FIN.
                server.transport.get_extra_info("socket").setsockopt(
                    socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            server.transport.abort()
            await asyncio.sleep(3600)
        if self.args.refuse_end_of_data:
            self.recorder.write(event="refused-data")
            return self.args.refuse_end_of_data
        self.recorder.write(event="message", mail_from=envelope.mail_from,
                            rcpt_tos=list(envelope.rcpt_tos),
                            content=base64.b64encode(envelope.original_content).decode("ascii"),
                            tls_version=tls_version(server.transport))
        return "250 queued" if self.args.silent_quit else "250 2.0.0 Message accepted"

    async def handle_QUIT(self, server, session, envelope):
        self.recorder.write(event="quit")
        return "554 5.0.0 Odd goodbye" if self.args.odd_quit else "221 Bye"


def make_tls_context(args, workdir):
    cert = os.path.join(workdir, "cert.pem")
    key = os.path.join(workdir, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=atalaya-test", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    if args.max_tls:
        ctx.set_ciphers("ALL:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
        ctx.maximum_version = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1}[args.max_tls]
    return ctx


def main():
    args = parse_args()
    # Failed handshakes and deprecations are what some tests ask for: keep them quiet.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    recorder = Recorder(args.record)
    workdir = tempfile.mkdtemp(prefix="atalaya-smtp-")
    try:
        tls = None if args.no_starttls else make_tls_context(args, workdir)

        def authenticate(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword)
                  and auth_data.login.decode() == args.user
                  and auth_data.password.decode() == args.password)
            recorder.write(event="login", ok=ok)
            # A refusal that is not "handled" lets the server answer 535 itself.
            return AuthResult(success=ok, handled=False)

        handler = Handler(args, recorder)
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((args.host, args.port))
        sock.listen(16)

        loop = asyncio.new_event_loop()
        asyncio.set_event_loop(loop)
        if args.refuse_greeting:
            factory = lambda: RefusingGreeting(recorder)
        elif args.greeting_line_gap > 0:
            factory = lambda: EndlessGreeting(recorder, args.greeting_line_gap)
        else:
            factory = lambda: RecordingSMTP(
                handler, args, recorder, hostname="atalaya-test", tls_context=tls,
                require_starttls=tls is not None, authenticator=authenticate,
                auth_required=True, auth_require_tls=tls is not None, loop=loop)
        server = loop.run_until_complete(loop.create_server(factory, sock=sock))
        loop.add_signal_handler(signal.SIGTERM, loop.stop)
        loop.add_signal_handler(signal.SIGINT, loop.stop)
        print("READY %d" % sock.getsockname()[1], flush=True)
        loop.run_forever()
        server.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
