"""The Python reference of the report benchmark: reads the records of a data file with sqlite3 and
renders the same page as our report with Jinja2 (header, body, footer).

Usage: report_jinja2.py DATA.vtd logbook|recordlist TEMPLATE_DIR OUTPUT RUNS
Prints the best time in seconds of the whole run: reading, preparing and rendering.
"""
import sqlite3
import struct
import sys
import time

import jinja2

SELECT = ("SELECT RecID, NoteField, CatID, Label, RecPos, TimeField, Type, ValueField, Modtime, Source, "
          "AttribArchive, AttribDelete, AttribNew, AttribPrivate, AttribUpdate FROM RecData ORDER BY TimeField")
KINDS = ["Glucose", "Food", "Medication", "Exercise", "Note", "BP", "Weight"]


def value_string(kind, value, label, carbs):
    if kind == "Glucose":
        return "%.0f" % value if label == "mg/dL" else "%.1f" % value
    if kind in ("Medication", "Exercise"):
        return "%.5g" % value
    if kind == "Weight":
        return "%.4g" % value
    if kind == "BP":
        bits = struct.unpack("<Q", struct.pack("<d", value))[0]
        sys_, dia = [struct.unpack("<h", struct.pack("<H", (bits >> s) & 0xFFFF))[0] for s in (0, 16)]
        return "%d/%d" % (sys_, dia)
    if kind == "Food":
        if carbs == 0:
            return "0"
        return "%.1f" % carbs if carbs < 2.0 else "%.0f" % carbs
    return ""


def display_label(kind, value, label):
    if kind == "BP":
        bits = struct.unpack("<Q", struct.pack("<d", value))[0]
        return "Pulse: %d" % struct.unpack("<h", struct.pack("<H", (bits >> 32) & 0xFFFF))[0]
    if kind == "Food":
        return "Carbs"
    if kind == "Note":
        return ""
    return label


def load(path):
    db = sqlite3.connect(path)
    cats = dict(db.execute("SELECT CatID, CatName FROM Categories ORDER BY SortOrder"))
    carbs = {}
    for rec_id, c, servings in db.execute("SELECT RecID, Carbs, Servings FROM Meals"):
        carbs[rec_id] = carbs.get(rec_id, 0.0) + c * servings
    records = []
    for row in db.execute(SELECT):
        rec_id, note, cat_id, label, _, jd, kind, value = row[:8]
        if kind not in KINDS:
            continue
        seconds = round((jd - 2440587.5) * 86400.0 * 1000.0) / 1000.0
        records.append({
            "recID": rec_id, "note": note, "catID": cat_id, "time": seconds, "typeString": kind,
            "valueString": value_string(kind, value, label, carbs.get(rec_id, 0.0)),
            "displayLabel": display_label(kind, value, label), "catString": cats.get(cat_id, ""),
        })
    db.close()
    return records


def day_name(seconds):
    t = time.gmtime(seconds)
    return "%d/%d/%02d" % (t.tm_mon, t.tm_mday, t.tm_year % 100)


def by_day(records):
    days = []
    current = None
    for r in records:
        name = day_name(r["time"])
        if not days or name != current:
            current = name
            days.append({"dayname": name, **{k: [] for k in KINDS}})
        days[-1][r["typeString"]].append(r)
    return days


def main():
    path, report, template_dir, output_path, runs = sys.argv[1:6]
    env = jinja2.Environment(keep_trailing_newline=True, loader=jinja2.FileSystemLoader(template_dir))
    env.filters["hhmm"] = lambda s: time.strftime("%H:%M", time.gmtime(s))
    env.filters["ymdhm"] = lambda s: time.strftime("%Y-%m-%d %H:%M", time.gmtime(s))
    names = {"logbook": "Logbook by Time", "recordlist": "Record Listing"}
    source = "".join(open(f"{template_dir}/{n}.j2", encoding="utf-8").read() for n in ("header", report, "footer"))
    best = float("inf")
    output = ""
    for _ in range(int(runs)):
        start = time.perf_counter()
        template = env.from_string(source)
        records = load(path)
        data = by_day(records) if report == "logbook" else records
        output = template.render(records=data, reportName=names[report])
        best = min(best, time.perf_counter() - start)
    with open(output_path, "w", encoding="utf-8") as f:
        f.write(output)
    print(best)


main()
