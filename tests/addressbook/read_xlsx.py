"""Prints what a spreadsheet reader sees in an .xlsx file, as JSON: the sheet's cells with their
types, borders and alignment, and the print set-up."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None and not cell.has_style:
            continue
        cells[cell.coordinate] = {
            "value": cell.value,
            "type": cell.data_type,
            "left": cell.border.left.style,
            "right": cell.border.right.style,
            "bottom": cell.border.bottom.style,
            "shrink": bool(cell.alignment.shrink_to_fit),
            "wrap": bool(cell.alignment.wrap_text),
        }
print(json.dumps({
    "sheets": book.sheetnames,
    "max_row": sheet.max_row,
    "cells": cells,
    "orientation": sheet.page_setup.orientation,
    "paper": sheet.page_setup.paperSize,
    # Absent fitToWidth/fitToHeight mean 1, the file format's default.
    "fit_width": 1 if sheet.page_setup.fitToWidth is None else int(sheet.page_setup.fitToWidth),
    "fit_height": 1 if sheet.page_setup.fitToHeight is None else int(sheet.page_setup.fitToHeight),
    "fit_to_page": sheet.sheet_properties.pageSetUpPr.fitToPage if sheet.sheet_properties.pageSetUpPr else None,
    "title_rows": sheet.print_title_rows,
}, ensure_ascii=False))
