"""Workbooks made and read by other programs' libraries, for the workbook tests.

make-xlsx OUT / make-xls OUT: builds a workbook from JSON on stdin:
  {"sheets": [{"name": "...", "rows": [[cell, ...], ...]}]}
  a cell is a text, a number, true/false, null, or {"formula": "=..."}.
read-text PATH: prints the rows of a delimited text file as Python's csv module reads it
  (commas for a .csv name, tabs otherwise): {"rows": [[text, ...], ...]}.
dump PATH: prints {"sheets": [{"name": ..., "rows": [[{"t": type, "v": value}, ...]]}]}.
"""
import json
import sys


def make_xlsx(out, layout):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in layout["sheets"]:
        ws = wb.create_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"], start=1):
            for c, cell in enumerate(row, start=1):
                if cell is None:
                    continue
                if isinstance(cell, dict):
                    cell = cell["formula"]
                ws.cell(row=r, column=c, value=cell)
    wb.save(out)


def make_xls(out, layout):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    for sheet in layout["sheets"]:
        ws = wb.add_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, cell in enumerate(row):
                if cell is None:
                    continue
                if isinstance(cell, dict):
                    ws.write(r, c, xlwt.Formula(cell["formula"].lstrip("=")))
                else:
                    ws.write(r, c, cell)
    wb.save(out)


def dump(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        rows = []
        for row in ws.iter_rows():
            rows.append([{"t": cell.data_type, "v": cell.value} for cell in row])
        sheets.append({"name": ws.title, "rows": rows})
    json.dump({"sheets": sheets}, sys.stdout)


def read_text(path):
    import csv
    delimiter = "," if path.lower().endswith(".csv") else "\t"
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = [row for row in csv.reader(f, delimiter=delimiter)]
    json.dump({"rows": rows}, sys.stdout)


if __name__ == "__main__":
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "dump":
        dump(path)
    elif cmd == "read-text":
        read_text(path)
    else:
        layout = json.load(sys.stdin)
        {"make-xlsx": make_xlsx, "make-xls": make_xls}[cmd](path, layout)
