#!/usr/bin/python3
"""The same run as smtp_bench by Python's smtplib on one connection, for comparison."""
import argparse
import os
import smtplib
import ssl
import time
from email.message import EmailMessage
from email.headerregistry import Address

ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--ca", required=True)
ap.add_argument("--count", type=int, default=1000)
ap.add_argument("--user", default="bench")
args = ap.parse_args()

paragraph = "いつも大変お世話になっております。このたび弊社では新製品の発表会を開催する運びとなりました。"
body = ""
while len(body.encode()) < 2048:
    body += paragraph
lines = [body[i:i + 38] for i in range(0, len(body), 38)]

start = time.perf_counter()
with smtplib.SMTP("localhost", args.port) as client:
    client.starttls(context=ssl.create_default_context(cafile=args.ca))
    client.login(args.user, os.environ["SMTP_BENCH_PASSWORD"])
    for _ in range(args.count):
        msg = EmailMessage()
        msg["From"] = Address("山田 太郎", addr_spec="taro@example.jp")
        msg["To"] = Address("佐藤 花子", addr_spec="hanako@example.com")
        msg["Subject"] = "【ご案内】新製品発表会のお知らせ〜ご来場お待ちしております"
        msg.set_content("\r\n".join(lines), charset="utf-8", cte="base64")
        client.send_message(msg)
seconds = time.perf_counter() - start
print("%-28s %5d messages in %6.2f s = %7.1f messages/s" % ("Python smtplib, one session", args.count, seconds,
                                                             args.count / seconds))
