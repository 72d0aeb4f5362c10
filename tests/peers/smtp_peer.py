#!/usr/bin/python3
"""A small SMTP server on loopback for the mail tests and the benchmark.

Started by a test, it binds port 0, prints "READY <port>" and serves until killed.
Every received message is written as <out>/NNNN.json, parsed with Python's email
package; connections and AUTH attempts go to <out>/events.jsonl.

  --parse FILE   parse one message file and print its JSON (no server).
"""
import argparse
import base64
import json
import os
import sys


def decode_header_value(value):
    # RFC 2047 decoding of the unfolded value; whitespace between encoded-words is dropped.
    from email.header import decode_header, make_header
    return str(make_header(decode_header(value.replace("\r\n", "").replace("\n", ""))))


def parse_message(data):
    import email
    import email.policy
    msg = email.message_from_bytes(data, policy=email.policy.default)
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "cte": part.get("Content-Transfer-Encoding", ""),
            "disposition": part.get_content_disposition(),
            "filename": part.get_filename(),
            "payload_b64": base64.b64encode(payload).decode("ascii"),
        }
        if part.get_content_maintype() == "text":
            entry["text"] = payload.decode(part.get_content_charset() or "ascii", "replace")
        parts.append(entry)
    return {
        "headers": [[k, decode_header_value(v)] for k, v in raw.items()],
        "content_type": msg.get_content_type(),
        "defects": [type(d).__name__ for d in msg.defects]
        + [type(d).__name__ for p in msg.walk() for d in p.defects]
        + [type(d).__name__ for _, v in msg.items() for d in getattr(v, "defects", ())],
        "parts": parts,
        "max_line": max((len(line) for line in data.split(b"\r\n")), default=0),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--parse")
    ap.add_argument("--out")
    ap.add_argument("--tls", choices=["none", "starttls", "implicit"], default="starttls")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--refuse", default="", help="mechanisms refused whatever the credentials")
    ap.add_argument("--exclude", default="", help="mechanisms not offered")
    ap.add_argument("--auth-in-clear", action="store_true", help="offer AUTH before TLS")
    ap.add_argument("--reject-rcpt", default="", help="refuse these recipients (comma-separated)")
    ap.add_argument("--reject-reply", default="550 5.1.1 <%s>: Recipient address rejected",
                    help="the reply to a refused recipient (%%s: the address)")
    ap.add_argument("--drop-after-message", action="store_true")
    ap.add_argument("--drop-on-mail", action="store_true")
    ap.add_argument("--drop-after-body", action="store_true",
                    help="close the connection once the body is in, before the final reply")
    ap.add_argument("--refuse-starttls", action="store_true", help="list STARTTLS, then answer it with 454")
    ap.add_argument("--discard", action="store_true", help="keep nothing (benchmark)")
    ap.add_argument("--refuse-message", default="", help="refuse these messages (1-based DATA count, comma-separated)")
    ap.add_argument("--defer-rcpt", default="",
                    help="ADDRESS:N — answer RCPT for ADDRESS (* any) with 451 the first N times")
    ap.add_argument("--drop-before-end", default="",
                    help="ADDRESS:N — close the connection at DATA for ADDRESS, before the final '.', the first N times")
    ap.add_argument("--drop-after-end", default="",
                    help="ADDRESS:N — keep the message for ADDRESS, then close without a reply, the first N times")
    ap.add_argument("--delay", type=float, default=0.0, help="seconds to wait before answering each DATA")
    args = ap.parse_args()

    if args.parse:
        with open(args.parse, "rb") as f:
            print(json.dumps(parse_message(f.read()), ensure_ascii=False))
        return

    import asyncio
    import logging
    import signal
    import ssl
    import warnings
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    # Refused handshakes and aiosmtpd's own deprecation notes are expected here, not news.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    refused = {m for m in args.refuse.split(",") if m}
    refused_messages = {int(n) for n in args.refuse_message.split(",") if n}
    excluded = [m for m in args.exclude.split(",") if m]
    rejected = {m for m in args.reject_rcpt.split(",") if m}

    def address_times(value):
        # "ADDRESS:N" (N omitted: always)
        if not value:
            return None, 0
        address, _, times = value.rpartition(":")
        if not address or not times.isdigit():
            return value, 10 ** 9
        return address, int(times)

    deferred = dict(zip(("address", "left"), address_times(args.defer_rcpt)))
    drop_before = dict(zip(("address", "left"), address_times(args.drop_before_end)))
    drop_after = dict(zip(("address", "left"), address_times(args.drop_after_end)))

    def take(mode, rcpt_tos):
        # True (and one fewer left) when mode applies to this envelope now; "*" is any address.
        if mode["address"] and (mode["address"] == "*" or mode["address"] in rcpt_tos) and mode["left"] > 0:
            mode["left"] -= 1
            return True
        return False

    counter = {"connection": 0, "message": 0}
    events = None if args.discard else open(os.path.join(args.out, "events.jsonl"), "a", buffering=1)

    def event(**kw):
        if events:
            events.write(json.dumps(kw) + "\n")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (mechanism not in refused and isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
        event(event="auth", connection=server.connection_id, mechanism=mechanism, success=ok)
        if ok:
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address in rejected:
                event(event="rcpt-refused", connection=server.connection_id, rcpt=address)
                return args.reject_reply.replace("%s", address)
            if take(deferred, [address]):
                event(event="deferred", connection=server.connection_id, rcpt=address)
                return "451 4.3.0 <%s>: Temporary lookup failure, try again later" % address
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            event(event="data", connection=server.connection_id)
            if args.drop_after_body:
                server.transport.close()
                return "250 OK"
            counter["message"] += 1
            if take(drop_after, envelope.rcpt_tos):
                # Stored, and then the reply is lost: the case that must never be sent twice unasked.
                keep(server, session, envelope)
                event(event="dropped-after-end", connection=server.connection_id, rcpt_tos=envelope.rcpt_tos)
                server.transport.close()
                return "250 OK"
            if counter["message"] in refused_messages:
                event(event="refused", connection=server.connection_id, rcpt_tos=envelope.rcpt_tos)
                return "554 5.7.1 Message refused by policy"
            if args.delay:
                await asyncio.sleep(args.delay)
            if args.discard:
                return "250 OK"
            keep(server, session, envelope)
            return "250 OK"

    def keep(server, session, envelope):
        record = parse_message(envelope.original_content)
        record.update({
            "connection": server.connection_id,
            "ehlo": session.host_name,
            "tls": session.ssl is not None or args.tls == "implicit",
            "login": session.auth_data.login.decode() if session.authenticated else None,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "raw_b64": base64.b64encode(envelope.original_content).decode("ascii"),
        })
        path = os.path.join(args.out, "%04d.json" % counter["message"])
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(path + ".tmp", path)

    class Server(SMTP):
        def __init__(self, *a, **kw):
            super().__init__(*a, **kw)
            counter["connection"] += 1
            self.connection_id = counter["connection"]
            event(event="connect", connection=self.connection_id)

        async def smtp_MAIL(self, arg):
            if args.drop_on_mail:
                self.transport.close()
                return
            await super().smtp_MAIL(arg)

        async def smtp_RCPT(self, arg):
            # The argument as the client wrote it (a quoted local part stays quoted).
            event(event="rcpt", connection=self.connection_id, arg=arg)
            await super().smtp_RCPT(arg)

        async def smtp_DATA(self, arg):
            if take(drop_before, self.envelope.rcpt_tos):
                # Before the 354: nothing of the message can have reached the server.
                event(event="dropped-before-end", connection=self.connection_id, rcpt_tos=self.envelope.rcpt_tos)
                self.transport.close()
                return
            await super().smtp_DATA(arg)
            if args.drop_after_message and self.transport is not None:
                self.transport.close()

        async def smtp_STARTTLS(self, arg):
            if args.refuse_starttls:
                await self.push("454 4.7.0 TLS not available due to temporary reason")
                return
            await super().smtp_STARTTLS(arg)

    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def factory():
        return Server(Handler(), hostname="peer.test",
                      tls_context=context if args.tls == "starttls" else None,
                      authenticator=authenticator,
                      auth_require_tls=args.tls == "starttls" and not args.auth_in_clear,
                      auth_exclude_mechanism=excluded)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.tls == "implicit" else None))
    port = server.sockets[0].getsockname()[1]
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print("READY %d" % port, flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
