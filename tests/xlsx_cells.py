"""Prints what a spreadsheet reader finds in an xlsx file, as JSON on standard output: for
each sheet its title, frozen cell, autofilter range, column widths and rows of cells (value,
type, bold). Escapes of the form _xHHHH_ are undone as a spreadsheet does, since openpyxl
leaves them in inline strings."""
import json
import re
import sys

import openpyxl

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescape(value):
    if not isinstance(value, str):
        return value
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value)


def main(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            rows.append([
                {"v": unescape(c.value), "t": c.data_type, "b": bool(c.font.b)} for c in row
            ])
        sheets.append({
            "title": sheet.title,
            "freeze": sheet.freeze_panes,
            "filter": sheet.auto_filter.ref,
            "widths": {k: d.width for k, d in sheet.column_dimensions.items()},
            "rows": rows,
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main(sys.argv[1])
