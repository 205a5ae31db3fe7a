#!/usr/bin/env python3
"""Reads back the report pages that ReportPagesTest rendered into a folder.

HTML pages: parsed with html.parser; every element the pages open must be closed in order (void
elements aside), only the elements the templates write may appear (text from records must never
become markup), no template tag may be left unprocessed, and the texts of the manifest must show as
text. CSV files: read with the csv module, they must give exactly the manifest's rows, field for field.
Exit status 0 when everything holds; otherwise each fault on a line of its own and status 1.
"""
import csv
import html.parser
import io
import json
import os
import sys

VOID = {"meta", "link", "br", "img", "input", "hr", "col", "area", "base", "embed", "source", "track", "wbr"}
# The elements the templates write; anything else came from data.
ALLOWED = {"html", "head", "meta", "title", "link", "script", "body", "header", "main", "footer", "div",
           "section", "h1", "h2", "h3", "p", "span", "strong", "q", "table", "thead", "tbody", "tr", "th", "td"}


class PageChecker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.faults = []
        self.text = []
        self.scripts = 0

    def where(self):
        line, col = self.getpos()
        return "line %d col %d" % (line, col + 1)

    def handle_starttag(self, tag, attrs):
        if tag not in ALLOWED:
            self.faults.append("%s: unexpected <%s> element" % (self.where(), tag))
        for name, _ in attrs:
            if name.startswith("on"):
                self.faults.append("%s: event attribute %s on <%s>" % (self.where(), name, tag))
        if tag == "script":
            self.scripts += 1
            src = dict(attrs).get("src")
            if src is not None and ("//" in src or ":" in src):
                self.faults.append("%s: script from elsewhere: %s" % (self.where(), src))
        if tag == "link":
            href = dict(attrs).get("href", "")
            if "//" in href or ":" in href:
                self.faults.append("%s: style sheet from elsewhere: %s" % (self.where(), href))
        if tag not in VOID:
            self.stack.append((tag, self.where()))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID and self.stack:
            self.stack.pop()

    def handle_endtag(self, tag):
        if tag == "br":  # "</br>" from the HTML escaping filter: browsers read it as <br>
            return
        if tag in VOID:
            self.faults.append("%s: end tag of void element </%s>" % (self.where(), tag))
            return
        if not self.stack:
            self.faults.append("%s: </%s> closes nothing" % (self.where(), tag))
            return
        top, opened = self.stack[-1]
        if top != tag:
            self.faults.append("%s: </%s> closes <%s> opened at %s" % (self.where(), tag, top, opened))
            # Recover the way a browser would: close up to the matching element, if any is open.
            names = [t for t, _ in self.stack]
            if tag in names:
                while self.stack and self.stack[-1][0] != tag:
                    self.stack.pop()
                self.stack.pop()
            return
        self.stack.pop()

    def handle_data(self, data):
        self.text.append(data)


def check_html(path, texts):
    faults = []
    with open(path, encoding="utf-8") as f:
        source = f.read()
    if "{{" in source or "{%" in source:
        faults.append("a template tag was left in the page")
    if not source.lstrip().lower().startswith("<!doctype html>"):
        faults.append("the page does not start with <!DOCTYPE html>")
    checker = PageChecker()
    checker.feed(source)
    checker.close()
    faults += checker.faults
    for tag, opened in checker.stack:
        faults.append("<%s> opened at %s is never closed" % (tag, opened))
    shown = "".join(checker.text)
    # Line breaks in notes become </br>: compare texts without them.
    flat = shown.replace("\r", "").replace("\n", "")
    for text in texts:
        want = text.replace("\r", "").replace("\n", "")
        if want not in flat:
            faults.append("the text %r is not shown" % text)
    return faults


def check_csv(path, texts, rows):
    faults = []
    with open(path, encoding="utf-8", newline="") as f:
        source = f.read()
    if "{{" in source or "{%" in source:
        faults.append("a template tag was left in the file")
    read = list(csv.reader(io.StringIO(source, newline=""), strict=True))
    if rows is not None:
        if len(read) != len(rows):
            faults.append("%d rows read back, %d expected" % (len(read), len(rows)))
        for i, (got, want) in enumerate(zip(read, rows)):
            if got != want:
                faults.append("row %d reads back as %r, expected %r" % (i + 1, got, want))
    widths = {len(r) for r in read}
    if len(widths) > 1:
        faults.append("rows of different widths: %s" % sorted(widths))
    return faults


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)["pages"]
    failed = False
    for name, expect in manifest.items():
        path = os.path.join(folder, name)
        if name.endswith(".csv"):
            faults = check_csv(path, expect.get("texts", []), expect.get("rows"))
        else:
            faults = check_html(path, expect.get("texts", []))
        for fault in faults:
            failed = True
            print("%s: %s" % (name, fault))
    if not failed:
        print("%d pages read back" % len(manifest))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
