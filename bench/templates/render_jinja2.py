"""Renders the logbook template with Jinja2 for the comparison in TemplateBench.

Usage: render_jinja2.py TEMPLATE.j2 DATA.json OUTPUT RUNS
Prints the best render time in seconds; the template is compiled once, outside the timing.
"""
import json
import sys
import time

import jinja2


def date_format(seconds, pattern):
    return time.strftime(pattern, time.gmtime(seconds))


def main():
    template_path, data_path, output_path, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    env = jinja2.Environment(keep_trailing_newline=True)
    env.filters["date_format"] = date_format
    with open(template_path, encoding="utf-8") as f:
        template = env.from_string(f.read())
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)
    best = float("inf")
    output = ""
    for _ in range(runs):
        start = time.perf_counter()
        output = template.render(**data)
        best = min(best, time.perf_counter() - start)
    with open(output_path, "w", encoding="utf-8") as f:
        f.write(output)
    print(best)


main()
