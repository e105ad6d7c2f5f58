"""Workbooks made and read by other programs' libraries, for the workbook tests.

make-xlsx OUT / make-xls OUT: builds a workbook from JSON on stdin:
  {"sheets": [{"name": "...", "rows": [[cell, ...], ...]}]}
  a cell is a text, a number, true/false, null, or {"formula": "=..."}.
read-text PATH: prints the rows of a delimited text file as Python's csv module reads it
  (commas for a .csv name, tabs otherwise): {"rows": [[text, ...], ...]}.
dump PATH: prints {"sheets": [{"name": ..., "rows": [[{"t": type, "v": value}, ...]]}]}.
batch: reads a JSON list of [command, PATH] pairs (dump or read-text) from stdin and prints the
  list of what each prints, so that many files cost one start of Python.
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
    return {"sheets": sheets}


def read_text(path):
    import csv
    delimiter = "," if path.lower().endswith(".csv") else "\t"
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = [row for row in csv.reader(f, delimiter=delimiter)]
    return {"rows": rows}


READS = {"dump": dump, "read-text": read_text}


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "batch":
        json.dump([READS[c](p) for c, p in json.load(sys.stdin)], sys.stdout)
    elif cmd in READS:
        json.dump(READS[cmd](sys.argv[2]), sys.stdout)
    else:
        path = sys.argv[2]
        layout = json.load(sys.stdin)
        {"make-xlsx": make_xlsx, "make-xls": make_xls}[cmd](path, layout)
