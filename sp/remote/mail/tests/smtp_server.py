#!/usr/bin/python3
"""Loopback SMTP server for the mail transport tests (aiosmtpd).

Listens on a free port of the given loopback address, prints "PORT <n>" when
ready and stores every accepted message as <outdir>/msg-<n>.eml with a JSON
side file (sender, recipients, authenticated user, TLS). Modes: plain
(STARTTLS offered when a certificate is given) and tls (implicit TLS).
AUTH offers PLAIN, LOGIN and CRAM-MD5 for one user.
"""
import argparse
import asyncio
import hashlib
import hmac
import json
import logging
import os
import signal
import socket
import ssl
import sys
import warnings

# aiosmtpd warns about its own older interfaces on every session, through
# the warnings module and through its "mail.log" logger (login_data).
warnings.filterwarnings("ignore")
logging.getLogger("mail.log").setLevel(logging.ERROR)

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING


class Handler:
    def __init__(self, outdir, user, password):
        self.outdir = outdir
        self.user = user.encode()
        self.password = password.encode()
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, "msg-%d" % self.count)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        meta = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "auth": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword)
            else (session.auth_data.decode() if isinstance(session.auth_data, bytes) else None),
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
        }
        with open(base + ".json", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK stored"

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<%d.test@loopback>" % os.getpid()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=False)
        try:
            user, digest = answer.split(b" ", 1)
        except ValueError:
            return AuthResult(success=False, handled=False)
        expected = hmac.new(self.password, challenge, hashlib.md5).hexdigest().encode()
        ok = user == self.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--mode", choices=["plain", "tls"], default="plain")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--outdir", required=True)
    ap.add_argument("--user", default="mailer")
    ap.add_argument("--password", default="s3cret-Pass")
    ap.add_argument("--auth-require-tls", type=int, default=1)
    args = ap.parse_args()

    handler = Handler(args.outdir, args.user, args.password)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == handler.user
              and auth_data.password == handler.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    ctx = None
    if args.cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((args.host, 0))
    sock.listen(16)
    port = sock.getsockname()[1]

    def factory():
        return SMTP(handler,
                    hostname="loopback.test",
                    tls_context=ctx if args.mode == "plain" else None,
                    authenticator=authenticator,
                    # Implicit TLS: the connection is already encrypted.
                    auth_require_tls=bool(args.auth_require_tls) and args.mode == "plain",
                    data_size_limit=64 * 1024 * 1024)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(factory, sock=sock, ssl=ctx if args.mode == "tls" else None))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print("PORT %d" % port, flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
