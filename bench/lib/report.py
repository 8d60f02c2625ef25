#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns the raw outputs of bench/run into one table (figures as ratios to nginx), a Markdown
report and a bar chart.

    report.py RESULTS_DIR RESULTS_MD RESULTS_PNG SERVER...

RESULTS_DIR holds, per server and round: <figure>-<server>-<round>.wrk (wrk --latency output),
large-<server>-<round>.curl ("status bytes bytes-per-second"), chromium-<server>-<round>.ms,
page-<server>-<round>.ms,
rss-<server>.kb, and setting.txt describing the run.
"""
import glob
import os
import re
import statistics
import subprocess
import sys

BASELINE = "nginx"
NAMES = {"nginx": "nginx", "lumaris": "Lumaris", "lighttpd": "lighttpd", "python": "Python http.server"}
UNITS_TO_MS = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}
IDLE_RSS_LIMIT_MB = 64


class Figure:
    """One measured quantity: how to read it, which way is better, and Lumaris's target."""

    def __init__(self, key, title, label, unit, higher_is_better, target=None, absolute_limit=None):
        self.key = key
        self.title = title
        self.label = label
        self.unit = unit
        self.higher_is_better = higher_is_better
        self.target = target
        self.absolute_limit = absolute_limit
        self.values = {}

    def ratio(self, server):
        base = self.values.get(BASELINE)
        value = self.values.get(server)
        if value is None or not base:
            return None
        return value / base

    def meets_target(self):
        value = self.values.get("lumaris")
        if value is None:
            return None
        if self.absolute_limit is not None:
            return value <= self.absolute_limit
        ratio = self.ratio("lumaris")
        if ratio is None or self.target is None:
            return None
        return ratio >= self.target if self.higher_is_better else ratio <= self.target

    def target_text(self):
        if self.absolute_limit is not None:
            return f"≤ {self.absolute_limit:g} {self.unit}"
        if self.target is None:
            return ""
        return f"{'≥' if self.higher_is_better else '≤'} {self.target:g}× nginx"


def read_wrk(path):
    text = open(path).read()
    requests = re.search(r"Requests/sec:\s+([\d.]+)", text)
    p99 = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s|m)\s*$", text, re.MULTILINE)
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    non_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    return {
        "requests": float(requests.group(1)) if requests else None,
        "p99_ms": float(p99.group(1)) * UNITS_TO_MS[p99.group(2)] if p99 else None,
        "errors": [int(n) for n in errors.groups()] if errors else [0, 0, 0, 0],
        "non_2xx": int(non_2xx.group(1)) if non_2xx else 0,
    }


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def collect(results, servers):
    small = Figure("small", "Small files (4 KB), one request per connection", "small files", "req/s", True,
                   target=1.0)
    tiles = Figure("tile", "Image tiles (100 KB), one request per connection", "tiles", "req/s", True, target=1.0)
    large = Figure("large", "Large file (50 MB), one client", "large file", "MB/s", True, target=0.9)
    p99 = Figure("p99", "Latency p99, small files", "1 / p99 latency", "ms", False, target=1.5)
    rss = Figure("rss", "Resident memory with the idle connections held", "1 / memory", "MB", False,
                 absolute_limit=IDLE_RSS_LIMIT_MB)
    browser = Figure("chromium", "Chromium, cold load of the demo tour until rendered", "1 / Chromium load", "ms",
                     False, target=1.1)
    page = Figure("page", "A page and 200 tiles over 6 one-request connections, to the last byte",
                  "1 / page load", "ms", False, target=1.0)
    errors = {}
    for server in servers:
        for figure in (small, tiles):
            runs = [read_wrk(path) for path in sorted(glob.glob(f"{results}/{figure.key}-{server}-*.wrk"))]
            figure.values[server] = median_of([run["requests"] for run in runs])
            if figure is small:
                p99.values[server] = median_of([run["p99_ms"] for run in runs])
            socket_errors = [sum(column) for column in zip(*[run["errors"] for run in runs])] or [0, 0, 0, 0]
            errors[(figure.key, server)] = (socket_errors, sum(run["non_2xx"] for run in runs))
        speeds = []
        for path in glob.glob(f"{results}/large-{server}-*.curl"):
            fields = open(path).read().split()
            if len(fields) == 3 and fields[0] == "200" and int(fields[1]) == 50 * 1024 * 1024:
                speeds.append(float(fields[2]) / 1e6)
        large.values[server] = median_of(speeds)
        rss_path = f"{results}/rss-{server}.kb"
        rss.values[server] = int(open(rss_path).read()) / 1024 if os.path.exists(rss_path) else None
        browser.values[server] = median_of(
            [float(open(path).read()) for path in glob.glob(f"{results}/chromium-{server}-*.ms")])
        page.values[server] = median_of(
            [float(open(path).read()) for path in glob.glob(f"{results}/page-{server}-*.ms")])
    return [small, tiles, large, p99, rss, browser, page], errors


def cell(figure, server):
    value = figure.values.get(server)
    if value is None:
        return "failed"
    ratio = figure.ratio(server)
    number = f"{value:,.0f}" if value >= 100 else f"{value:,.2f}" if value < 10 else f"{value:,.1f}"
    return f"{number} ({ratio:.2f}×)" if ratio is not None else number


def error_cell(errors, server):
    (connect, read, write, timeout), non_2xx = errors
    text = f"{connect}/{read}/{write}/{timeout}"
    return text + (f", {non_2xx} non-2xx" if non_2xx else "")


def table(figures, errors, servers):
    header = ["Figure"] + [NAMES.get(s, s) for s in servers] + ["Lumaris target", "met"]
    rows = [header, ["---"] * len(header)]
    for figure in figures:
        met = figure.meets_target()
        rows.append([f"{figure.title} [{figure.unit}]"] + [cell(figure, s) for s in servers] +
                    [figure.target_text(), "" if met is None else ("yes" if met else "**no**")])
    for key, title in (("small", "small files"), ("tile", "image tiles")):
        rows.append([f"wrk socket errors, {title} [connect/read/write/timeout]"] +
                    [error_cell(errors[(key, s)], s) for s in servers] + ["", ""])
    return "\n".join("| " + " | ".join(row) + " |" for row in rows)


def chart(figures, servers, png, work_dir):
    """Bars relative to nginx, turned so that taller is always better."""
    data_path = os.path.join(work_dir, "chart.tsv")
    with open(data_path, "w") as data:
        for figure in figures:
            ratios = []
            for server in servers:
                ratio = figure.ratio(server)
                ratios.append("NaN" if not ratio else f"{ratio if figure.higher_is_better else 1 / ratio:.4f}")
            data.write("\t".join([f'"{figure.label}"'] + ratios) + "\n")
    plots = ", ".join(
        f"'{data_path}' using {i + 2}:xtic(1) title '{NAMES.get(s, s)}'" if i == 0 else
        f"'' using {i + 2} title '{NAMES.get(s, s)}'" for i, s in enumerate(servers))
    script = f"""
set terminal pngcairo size 1200,560 font "DejaVu Sans,10"
set output '{png}'
set datafile separator "\\t"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set title "Each server relative to nginx (nginx = 1; taller is better, so times and memory are inverted)"
set ylabel "relative to nginx"
set yrange [0:*]
set grid ytics
set key outside right top
set xtics noenhanced font ",9"
set arrow from graph 0, first 1 to graph 1, first 1 nohead dashtype 2 linecolor rgb "#555555"
plot {plots}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    if len(sys.argv) < 5:
        sys.exit("Usage: report.py RESULTS_DIR RESULTS_MD RESULTS_PNG SERVER...")
    results, markdown, png, servers = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    figures, errors = collect(results, servers)
    text = table(figures, errors, servers)
    print(text)
    chart(figures, servers, png, results)
    setting = open(os.path.join(results, "setting.txt")).read().strip()
    with open(markdown, "w") as out:
        out.write("# Lumaris against well-known servers\n\n")
        out.write("Written by `bench/run`. Every server serves the same folder on 127.0.0.1 in the same run, "
                  "measured in turns. Each cell is the median figure and, in brackets, its ratio to nginx: "
                  "for requests per second and MB/s higher is better, for latency, memory and load time "
                  "lower is better.\n\n")
        out.write(text + "\n\n")
        out.write(f"![Each server relative to nginx]({os.path.basename(png)})\n\n")
        out.write("With `Connection: close` every request opens a new connection; wrk counts a connection "
                  "that the server closes or refuses while it is being set up as a socket error, so the "
                  "errors are listed for every server.\n\n")
        out.write("## Setting\n\n")
        out.write("\n".join(f"- {line}" for line in setting.splitlines()) + "\n")
    print(f"\nWritten: {markdown} and {png}")


if __name__ == "__main__":
    main()
