"""Writes the customer workbook the reader tests read: a title above the table, Japanese text,
empty and merged cells, a date, codes kept as text and as zero-padded numbers, a second sheet."""
import datetime
import sys

import openpyxl

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "得意先"
sheet["A1"] = "得意先一覧（2026年4月）"
sheet.merge_cells("A1:F1")
sheet.append([])
sheet.append(["コード", "会社名", "担当者", "メール", "郵便番号", "登録日", "売上"])
sheet.append(["000123", "株式会社髙橋", "山田 太郎", "yamada@takahashi.example.jp", 600001,
              datetime.date(2026, 4, 1), 1234567])
sheet.append(["000124", "有限会社﨑本", None, "info@sakimoto.example.jp", 1000001, None, 12345678901])
sheet.append(["000125", "㈱すずらん", "井上", "inoue@suzuran.example.jp", None, datetime.date(2025, 12, 31), 0.5])
sheet.merge_cells("B6:C6")
sheet["B7"] = "右だけの行"
for row in range(4, 7):
    sheet.cell(row=row, column=5).number_format = "0000000"
    sheet.cell(row=row, column=6).number_format = "yyyy/mm/dd"
second = book.create_sheet("メモ")
second["A1"] = "二枚目"
book.save(sys.argv[1])
