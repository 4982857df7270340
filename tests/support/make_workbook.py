#!/usr/bin/python3
"""Writes the Excel 97-2003 workbooks that the spreadsheet import tests read.

The first (argument 1): worksheet "Prices" with texts, whole and fractional
numbers, a date, an empty cell inside the range; a second worksheet that the
import leaves aside. The second (argument 2): a few kilobytes whose eight
worksheets each claim the largest range a workbook has.
"""
import datetime
import sys

import xlwt

book = xlwt.Workbook(encoding="utf-8")
prices = book.add_sheet("Prices")
for column, text in enumerate(["Code", "Price", "Since"]):
    prices.write(0, column, text)
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
prices.write(1, 0, "P-001")
prices.write(1, 1, 10)
prices.write(1, 2, datetime.date(2024, 3, 5), date)
prices.write(2, 0, "Größe ü")
prices.write(2, 1, 2.5)
prices.write(3, 3, "last")
book.add_sheet("Other").write(0, 0, "not imported")
book.save(sys.argv[1])

claims = xlwt.Workbook()
for n in range(8):
    sheet = claims.add_sheet("Sheet%d" % (n + 1))
    sheet.write(0, 0, "first")
    sheet.write(65535, 255, "last")
claims.save(sys.argv[2])
