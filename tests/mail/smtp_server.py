#!/usr/bin/python3
"""An SMTP server for the mailer's tests, on aiosmtpd (Debian python3-aiosmtpd).

    smtp_server.py EVENTS-FILE [--tls starttls|implicit] [--cert PEM --key PEM]
                   [--client-ca PEM] [--auth MECH,...] [--user U --password P]
                   [--reject ADDRESS,...] [--silent] [--drip SECONDS]

Listens on a free port of 127.0.0.1 and prints that port on the first line of
standard output. Every EHLO, MAIL, RCPT and DATA is appended to EVENTS-FILE as
one JSON object per line, with whether the connection was encrypted, who
logged in and which client certificate was shown. --auth offers exactly the
given mechanisms (LOGIN, PLAIN, CRAM-MD5, CRAM-SHA1); a wrong login is
answered with 535. --reject answers RCPT of those addresses with 550.
--silent accepts connections and never says a word; --drip answers with a
greeting that never ends, one byte every SECONDS. Runs until killed.
"""

import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

MECHANISMS = ["LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1"]


class Handler:
    def __init__(self, args):
        self.args = args
        self.reject = set(filter(None, args.reject.split(",")))

    def record(self, server, session, event, **fields):
        ssl_object = server.transport.get_extra_info("ssl_object")
        client_cn = None
        if ssl_object is not None and ssl_object.getpeercert():
            for rdn in ssl_object.getpeercert().get("subject", ()):
                for key, value in rdn:
                    if key == "commonName":
                        client_cn = value
        fields.update(event=event, tls=ssl_object is not None, login=session.auth_data and
                      session.auth_data.login.decode("utf-8"), client=client_cn)
        with open(self.args.events, "a", encoding="utf-8") as out:
            out.write(json.dumps(fields) + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.record(server, session, "ehlo", name=hostname)
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        envelope.mail_from = address
        self.record(server, session, "mail", address=address)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        self.record(server, session, "rcpt", address=address)
        if address in self.reject:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.record(server, session, "data", to=envelope.rcpt_tos,
                    content=envelope.original_content.decode("utf-8"))
        return "250 Message accepted"

    async def cram(self, server, digest):
        challenge = "<%s.%d@keldra.test>" % (os.urandom(6).hex(), os.getpid())
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=False)
        user, _, given = answer.decode("utf-8").rpartition(" ")
        expected = hmac.new(self.args.password.encode("utf-8"), challenge.encode(), digest).hexdigest()
        ok = user == self.args.user and hmac.compare_digest(given, expected)
        return AuthResult(success=ok, handled=False,
                          auth_data=LoginPassword(user.encode("utf-8"), b"") if ok else None)

    async def auth_CRAM__MD5(self, server, args):
        return await self.cram(server, hashlib.md5)

    async def auth_CRAM__SHA1(self, server, args):
        return await self.cram(server, hashlib.sha1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("events")
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--client-ca")
    parser.add_argument("--auth", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--reject", default="")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--drip", type=float)
    args = parser.parse_args()
    # The tests break TLS handshakes on purpose; aiosmtpd's tracebacks of them
    # and its own deprecation notes would only clutter the test output.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")

    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        if args.client_ca:
            context.load_verify_locations(args.client_ca)
            context.verify_mode = ssl.CERT_OPTIONAL

    def authenticator(server, session, envelope, mechanism, data):
        ok = (data.login.decode("utf-8") == args.user and
              hmac.compare_digest(data.password, args.password.encode("utf-8")))
        return AuthResult(success=ok, handled=False, auth_data=data if ok else None)

    offered = set(filter(None, args.auth.split(",")))
    handler = Handler(args)

    class Drip(asyncio.Protocol):
        def connection_made(self, transport):
            self.task = asyncio.get_running_loop().create_task(self.drip(transport))

        def connection_lost(self, exc):
            self.task.cancel()

        async def drip(self, transport):
            while True:
                for byte in b"220-mail.keldra.test is slow today\r\n":
                    transport.write(bytes([byte]))
                    await asyncio.sleep(args.drip)

    def factory():
        if args.silent:
            return asyncio.Protocol()
        if args.drip is not None:
            return Drip()
        return SMTP(handler, hostname="mail.keldra.test",
                    tls_context=context if args.tls == "starttls" else None,
                    authenticator=authenticator,
                    # Implicit TLS and the plain tests log in without STARTTLS.
                    auth_require_tls=args.tls == "starttls",
                    auth_exclude_mechanism=[m for m in MECHANISMS if m not in offered])

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            factory, "127.0.0.1", 0, ssl=context if args.tls == "implicit" else None)
        print(server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
