#!/usr/bin/python3
"""Writes a fixed mixed corpus (about 55 MB) for the LZH benchmark into the folder given."""
import gzip
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(20240601)

kanji = "日本語東京大阪名古屋株式会社営業部担当者様御中電話番号住所請求書見積納品発注確認連絡件名本文送信受信"
kana = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
english = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
           "they you were her all she there would their we him been has when who will more no if out so said what "
           "up its about into than them can only other new some could time these two may then do first any my now "
           "such like our over man me even most made after also did many before must through back years where much "
           "invoice order delivery customer account payment schedule meeting report office tokyo osaka").split()
jwords = [rng.choice(kanji) + rng.choice(kanji) for _ in range(300)] + \
         ["".join(rng.choice(kana) for _ in range(rng.randint(1, 4))) for _ in range(300)]


def text_file(path, size, japanese):
    parts = []
    total = 0
    while total < size:
        if japanese:
            sentence = "".join(rng.choice(jwords) for _ in range(rng.randint(5, 20))) + "。"
            if rng.random() < 0.2:
                sentence += "\r\n"
            data = sentence.encode("utf-8")
        else:
            words = [rng.choice(english) for _ in range(rng.randint(5, 18))]
            sentence = " ".join(words).capitalize() + ". "
            if rng.random() < 0.15:
                sentence += "\n\n"
            data = sentence.encode("ascii")
        parts.append(data)
        total += len(data)
    with open(path, "wb") as f:
        f.write(b"".join(parts)[:size])


def vocabulary_file(path, size, vocabulary):
    # Few distinct words in random order: matches are short, frequent and spread over the whole window.
    words = []
    total = 0
    while total < size:
        word = rng.choice(vocabulary)
        separator = "\n" if rng.random() < 0.08 else " "
        words.append(word + separator)
        total += len(word) + 1
    with open(path, "wb") as f:
        f.write("".join(words).encode("utf-8")[:size])


def csv_file(path, rows):
    lines = ["code,company,reading,person,zip,address,tel,fax,mail,group\r\n"]
    for i in range(rows):
        company = rng.choice(jwords) + rng.choice(jwords) + "株式会社"
        lines.append("%06d,%s,%s,%s,%03d-%04d,%s%s%d-%d-%d,03-%04d-%04d,03-%04d-%04d,user%d@example%d.co.jp,%02d\r\n" % (
            i + 1, company, "".join(rng.choice(kana) for _ in range(6)), rng.choice(jwords) + rng.choice(jwords),
            rng.randint(100, 999), rng.randint(0, 9999), rng.choice(jwords), rng.choice(jwords), rng.randint(1, 9),
            rng.randint(1, 30), rng.randint(1, 20), rng.randint(0, 9999), rng.randint(0, 9999), rng.randint(0, 9999),
            rng.randint(0, 9999), rng.randint(1, 99999), rng.randint(1, 500), rng.randint(1, 15)))
    with open(path, "wb") as f:
        f.write("".join(lines).encode("cp932"))


def xml_file(path, rows):
    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.'
             'org/spreadsheetml/2006/main"><sheetData>']
    for r in range(1, rows + 1):
        parts.append('<row r="%d" spans="1:8">' % r)
        for c in "ABCDEFGH":
            if rng.random() < 0.5:
                parts.append('<c r="%s%d" s="%d"><v>%d</v></c>' % (c, r, rng.randint(1, 9), rng.randint(0, 1000000)))
            else:
                parts.append('<c r="%s%d" t="s"><v>%d</v></c>' % (c, r, rng.randint(0, 4000)))
        parts.append("</row>")
    parts.append("</sheetData></worksheet>")
    with open(path, "wb") as f:
        f.write("".join(parts).encode("utf-8"))


def image_file(path, size):
    # Noisy gradients, then deflated: behaves like an already-compressed image.
    raw = bytearray()
    value = rng.randint(0, 255)
    while len(raw) < size * 3:
        value = (value + rng.randint(-6, 6)) & 0xFF
        raw.append(value)
    with open(path, "wb") as f:
        f.write(gzip.compress(bytes(raw), 6, mtime=0))


for i in range(4):
    text_file(os.path.join(out, "letter%d.txt" % i), 2_500_000, japanese=(i % 2 == 0))
for i in range(3):
    csv_file(os.path.join(out, "address%d.csv" % i), 36_000)
for i in range(3):
    xml_file(os.path.join(out, "sheet%d.xml" % i), 12_000)
for i in range(6):
    image_file(os.path.join(out, "photo%d.jpg" % i), 1_100_000)
vocabulary_file(os.path.join(out, "words0.txt"), 3_000_000, english[:8])
vocabulary_file(os.path.join(out, "words1.txt"), 2_000_000, english[:16])
