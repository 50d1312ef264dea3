#!/usr/bin/python3
"""An SMTP server on one loopback port for the report mailer's tests.

Prints "READY {port}" once it listens. For every connection it writes session-{n}.json to
--out: the commands the client sent (verbs only), whether TLS was up, who logged in and, for
each message, the envelope and the message as Python's email package parses it (headers in
order, the text body, the attachment's name and bytes in base64). Ends on SIGTERM, or after
--lifetime seconds (two minutes unless given).
"""
import argparse
import asyncio
import base64
import email
import email.policy
import itertools
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

SESSIONS = itertools.count(1)


def parse_message(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    parts = list(message.iter_parts()) if message.is_multipart() else []
    out = {
        "headers": [[k, str(v)] for k, v in message.items()],
        "content_type": message.get_content_type(),
        "parts": [],
    }
    for part in parts:
        out["parts"].append({
            "headers": [[k, str(v)] for k, v in part.items()],
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "filename": part.get_filename(),
            "payload_b64": base64.b64encode(part.get_payload(decode=True)).decode(),
        })
    return out


class Recorder:
    def __init__(self, out_dir, offer_auth, drop_at_data_end=False):
        self.out_dir = out_dir
        self.offer_auth = offer_auth
        self.drop_at_data_end = drop_at_data_end

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.offer_auth:
            return responses
        return [r for r in responses if not r.startswith("250-AUTH")]

    async def handle_DATA(self, server, session, envelope):
        if self.drop_at_data_end:
            # The message read to its end, then the connection dropped without the answer
            # that would accept it: the mail is lost in the middle of its delivery.
            server.transport.close()
            return "421 never sent"
        server.record["messages"].append({
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "message": parse_message(envelope.original_content or envelope.content),
        })
        return "250 Message accepted"


class RecordingSMTP(SMTP):
    def __init__(self, handler, out_dir, **kwargs):
        super().__init__(handler, **kwargs)
        self.out_dir = out_dir
        self.record = {"verbs": [], "tls_at_mail": None, "login": None, "messages": []}

    def connection_lost(self, exc):
        session = self.session
        if session is not None and session.authenticated and isinstance(
                session.auth_data, LoginPassword):
            self.record["login"] = session.auth_data.login.decode()
        path = os.path.join(self.out_dir, "session-%d.json" % next(SESSIONS))
        with open(path + ".tmp", "w") as f:
            json.dump(self.record, f)
        os.rename(path + ".tmp", path)
        super().connection_lost(exc)

    async def smtp_EHLO(self, arg):
        self.record["verbs"].append("EHLO")
        await super().smtp_EHLO(arg)

    async def smtp_STARTTLS(self, arg):
        self.record["verbs"].append("STARTTLS")
        await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        self.record["verbs"].append("AUTH")
        await super().smtp_AUTH(arg)

    async def smtp_MAIL(self, arg):
        self.record["verbs"].append("MAIL")
        self.record["tls_at_mail"] = (self.session.ssl is not None or
                                      self.transport.get_extra_info("sslcontext") is not None)
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        self.record["verbs"].append("RCPT")
        await super().smtp_RCPT(arg)

    async def smtp_DATA(self, arg):
        self.record["verbs"].append("DATA")
        await super().smtp_DATA(arg)

    async def smtp_QUIT(self, arg):
        self.record["verbs"].append("QUIT")
        await super().smtp_QUIT(arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", choices=["plain", "starttls", "implicit"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--login", help="USER:PASSWORD accepted by AUTH")
    parser.add_argument("--auth-on-plain", action="store_true",
                        help="offer AUTH before TLS too")
    parser.add_argument("--out", required=True)
    parser.add_argument("--lifetime", type=int, default=120)
    parser.add_argument("--drop-at-data-end", action="store_true",
                        help="drop the connection once the message is read, without answering")
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not args.login or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user, password = args.login.split(":", 1)
        ok = auth_data.login.decode() == user and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    loop = asyncio.new_event_loop()
    # Without a login to take, the server offers no AUTH at all.
    recorder = Recorder(args.out, bool(args.login), args.drop_at_data_end)

    def factory():
        return RecordingSMTP(
            recorder, args.out, hostname="mail.test",
            tls_context=context if args.mode == "starttls" else None,
            authenticator=authenticator if args.login else None,
            auth_require_tls=not args.auth_on_plain, timeout=30, loop=loop)

    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", args.port, ssl=context if args.mode == "implicit" else None))
    port = server.sockets[0].getsockname()[1]
    loop.call_later(args.lifetime, loop.stop)
    print("READY %d" % port, flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
