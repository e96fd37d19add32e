#!/usr/bin/python3
"""Opens HTML reports in a real browser.

The reports: that of a real run of `harvester -b -v`, of a run compared
with its result (`harvester -b -r <result> -v`), the web-site layout of
that result (`harvester -b -website -i <result> -v`, mode "qel"), of a
synthetic snapshot with Windows System log events (`harvester -b -i
winlog-snapshot.xml -v`), and those of the fixture snapshot (with numbers
to sort, markup in its texts and Windows events). The part "reports" writes
them all into the artifacts directory; each other part opens them in its
own headless Chromium through chromedriver, so that CTest runs the parts
side by side:

- "navigation": served on 127.0.0.1, every link of the navigation frame
  leads the data frame to its page, in the reports of the two runs;
- "fixture": the fixture's pages in both layouts and the sorting of its
  disk table, and in the web-site layout of a run's result a click on a
  sortable header sorts the log records;
- "events": served on 127.0.0.1, the event-log views select and show their
  events, their data as bytes and as words;
- "events-file": the same views opened from the file system as a reader of
  a report sent to them opens them, with the browser's default settings
  (no file-access flag): every event of the harvester report's view and of
  the fixture's clicked, its description and its data as bytes and as
  words shown.

Screenshots are kept in the artifacts directory.

Exit status: 0 passed, 1 failed, 77 skipped (no Chromium, chromedriver or
Selenium on this machine).
"""
import argparse
import functools
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

SKIP = 77
# Bounds on each program run and on each wait for the browser: generous,
# because a machine running many tests at once makes both slow; a page that
# works is there at once, and a wait ends as soon as it is.
RUN_SECONDS = 180
WAIT_SECONDS = 120
# What the sort script takes for a number (tavix_sort.js).
NUMBER = re.compile(r"^\s*([-+]?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?)(\s|%|$)")
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-dev-shm-usage",
    "--disable-component-update", "--disable-sync",
]
PARTS = ("reports", "navigation", "fixture", "events", "events-file")
# What the part "reports" leaves for the others: the report directories of
# the harvester runs, relative to the artifacts directory.
REPORTS_FILE = "reports.txt"


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def find_browser():
    for path in ("/usr/lib/chromium/chromium", shutil.which("chromium") or ""):
        if path and os.access(path, os.X_OK):
            return path
    return None


def find_driver():
    for path in ("/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver"):
        if os.access(path, os.X_OK):
            return path
    return None


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


class Check:
    def __init__(self):
        self.failures = []

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures.append("%s: got %r, expected %r" % (what, actual, expected))

    def true(self, what, value):
        if not value:
            self.failures.append(what)


def run(command, workdir):
    # The program sees none of the developer's own settings.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TAVIX_", "QORV_", "QPX_"))}
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=RUN_SECONDS,
                            env=env, cwd=workdir)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s%s" % (command, result.returncode, result.stdout, result.stderr))
    return result.stdout


def harvester_report(directory):
    """The report tree a harvester run wrote into the directory, relative
    to the directory's parent."""
    trees = [d for d in os.listdir(directory) if os.path.isfile(os.path.join(directory, d, "index.html"))]
    if len(trees) != 1:
        raise RuntimeError("expected one report tree in %s, found %r" % (directory, trees))
    return os.path.basename(directory) + "/" + trees[0]


def write_reports(args, root):
    """Writes every report into root, afresh, and says in REPORTS_FILE where
    the harvester runs put theirs (a snapshot, a comparison with it, the
    snapshot of Windows events)."""
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(root)
    for name, mode in (("default", None), ("qel", "qel")):
        run([args.report_program, os.path.join(root, name)] + ([mode] if mode else []), root)
    collected = os.path.join(root, "run")
    run([args.harvester, "-b", "-v", "-c", "-d", collected], root)
    results = [f for f in os.listdir(collected) if f.endswith(".xml.gz")]
    if len(results) != 1:
        raise RuntimeError("expected one result file in %s, found %r" % (collected, results))
    result = os.path.join(collected, results[0])
    compared = os.path.join(root, "compare")
    run([args.harvester, "-b", "-r", result, "-v", "-c", "-d", compared], root)
    website = os.path.join(root, "website")
    os.makedirs(website)
    run([args.harvester, "-b", "-website", "-i", result, "-v", "-d", website], root)
    events = os.path.join(root, "winlog")
    run([args.harvester, "-b", "-i", args.winlog_snapshot, "-v", "-c", "-d", events], root)
    with open(os.path.join(root, REPORTS_FILE), "w") as out:
        for tree in (harvester_report(collected), harvester_report(compared), harvester_report(events)):
            out.write(tree + "\n")


def read_reports(root):
    path = os.path.join(root, REPORTS_FILE)
    if not os.path.isfile(path):
        raise RuntimeError("no reports in %s: the part \"reports\" runs first" % root)
    with open(path) as f:
        return [line.strip() for line in f if line.strip()]


class Browser:
    """One headless Chromium through chromedriver, and the steps the parts
    take in it."""

    def __init__(self, browser, driver_path, artifacts):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
        from selenium.common.exceptions import TimeoutException
        self.By = By
        self.TimeoutException = TimeoutException
        self.artifacts = artifacts
        self.profile = tempfile.mkdtemp(prefix="tavix-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = browser
        for flag in CHROMIUM_FLAGS + ["--user-data-dir=" + self.profile, "--window-size=1280,900"]:
            options.add_argument(flag)
        self.driver = None
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_page_load_timeout(WAIT_SECONDS)
        self.driver.set_script_timeout(WAIT_SECONDS)
        self.wait = WebDriverWait(self.driver, WAIT_SECONDS)

    def quit(self):
        if self.driver is not None:
            self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def in_frame(self, *names):
        d = self.driver
        d.switch_to.default_content()
        for name in names:
            self.wait.until(lambda d: d.find_elements(self.By.NAME, name))
            d.switch_to.frame(d.find_element(self.By.NAME, name))
        self.wait.until(lambda d: d.execute_script("return document.readyState") == "complete")

    def settled(self, script, expected, *args):
        # What a click starts may still be running when the click returns
        # on a loaded machine: wait for the expected value, then check it.
        try:
            self.wait.until(lambda d: d.execute_script(script, *args) == expected)
        except self.TimeoutException:
            pass
        return self.driver.execute_script(script, *args)

    def data_page(self):
        self.in_frame("data_frame")
        return self.driver.execute_script("return location.pathname")

    def open_from_navigation(self, label):
        self.in_frame("tree_frame")
        self.driver.find_element(self.By.LINK_TEXT, label).click()
        self.in_frame("data_frame")
        self.wait.until(lambda d: d.find_elements(self.By.CSS_SELECTOR, "div.pageheader"))

    def column(self, table_id, index):
        return self.driver.execute_script(
            "var t = document.getElementById(arguments[0]); var out = [];"
            "for (var i = 1; i < t.rows.length; i++) out.push(t.rows[i].cells[arguments[1]].textContent.trim());"
            "return out;", table_id, index)

    def header(self, table_id, label):
        cells = self.driver.find_elements(self.By.CSS_SELECTOR, "table[id='%s'] th" % table_id)
        for i, cell in enumerate(cells):
            if cell.text.strip() == label:
                return i, cell
        raise AssertionError("no header %r in table %s" % (label, table_id))

    def screenshot(self, name):
        self.driver.switch_to.default_content()
        self.driver.save_screenshot(os.path.join(self.artifacts, name + ".png"))


def script_order(texts, descending=False):
    # The sort script's order: numbers by value when every text is one, else
    # texts without regard to case; empty texts last, in the order they had.
    filled = [t for t in texts if t != ""]
    numeric = all(NUMBER.match(t) for t in filled)
    key = (lambda t: float(NUMBER.match(t).group(1))) if numeric else (lambda t: t.lower())
    return sorted(filled, key=key, reverse=descending) + [t for t in texts if t == ""]


def check_navigation(b, check, base, reports):
    """The reports of real runs: every navigation link leads the data frame
    to its page."""
    collected, compared, _ = reports
    By = b.By
    for report, least in ((collected, 2), (compared, 1)):
        name = report.split("/")[0]
        b.driver.get("%s/%s/index.html" % (base, report))
        check.true(name + ": title", b.driver.title.startswith("QORV Tavix Inventory Suite - "))
        check.equal(name + ": first page", b.data_page(), "/%s/system_overview.html" % report)
        b.in_frame("logo_frame")
        check.equal(name + ": banner images decoded", b.driver.execute_script(
            "return Array.prototype.map.call(document.images, function (i) { return i.naturalWidth; })"),
            [320, 198])
        b.in_frame("tree_frame")
        links = [(a.text, a.get_attribute("href")) for a in b.driver.find_elements(By.TAG_NAME, "a")]
        check.true(name + ": the navigation frame has links", len(links) >= least)
        for label, href in links:
            b.open_from_navigation(label)
            check.equal("%s: link %r" % (name, label), base + b.data_page(), href)
        b.screenshot(name + "-last-link")
    b.driver.get("%s/%s/index.html" % (base, collected))
    b.open_from_navigation("Log Records")
    check.equal("run: the default layout has no sort script", b.driver.execute_script(
        "return document.querySelectorAll('script[src=\"tavix_sort.js\"]').length"), 0)


def check_website(b, check, base, reports):
    """The web-site layout sorts the log records by a click on a header."""
    b.driver.get("%s/website/index.html" % base)
    b.open_from_navigation("Log Records")
    records = "QORVEX_LogRecord"
    check.equal("website: sortable table", b.driver.find_element(b.By.ID, records).get_attribute("class"),
                "coltable sortable")
    index, message = b.header(records, "Message")
    before = b.column(records, index)
    check.true("website: log records listed", len(before) >= 2)
    message.click()
    ascending = script_order(before)
    check.equal("website: messages after one click", b.column(records, index), ascending)
    message.click()
    check.equal("website: messages after a second click", b.column(records, index),
                script_order(ascending, descending=True))
    b.screenshot("website-sorted")


def check_fixture(b, check, base, reports):
    """The fixture's pages in both layouts; sorting in mode "qel" only; the
    web-site layout of a run's result."""
    check_website(b, check, base, reports)
    By = b.By
    d = b.driver
    for name, mode in (("default", None), ("qel", "qel")):
        d.get("%s/%s/index.html" % (base, name))
        check.equal(name + ": title", d.title, "QORV Tavix Inventory Suite - Fixture Server Linux")
        # The data frame starts on the overview.
        check.equal(name + ": first page", b.data_page(), "/%s/system_overview.html" % name)
        check.equal(name + ": overview header", d.find_element(By.CSS_SELECTOR, "div.pageheader").text,
                    "System Overview")
        b.in_frame("logo_frame")
        widths = d.execute_script(
            "return Array.prototype.map.call(document.images, function (i) { return i.naturalWidth; })")
        check.equal(name + ": banner images decoded", widths, [320, 198])
        b.open_from_navigation("Disk Drives")
        check.true(name + ": navigation leads the data frame to the disk page",
                   b.data_page().startswith("/%s/class_" % name))
        check.equal(name + ": disk page header", d.find_element(By.CSS_SELECTOR, "div.pageheader").text,
                    "Disk Drives")
        # The text from the snapshot is shown, never run.
        check.equal(name + ": markup of the snapshot stays text",
                    d.execute_script("return window.tavixInjected === undefined"), True)
        body = d.find_element(By.TAG_NAME, "body").text
        check.true(name + ": the model text is shown literally",
                   "<script>window.tavixInjected = 1;</script>" in body)
        check.equal(name + ": sort script present", d.execute_script(
            "return document.querySelectorAll('script[src=\"tavix_sort.js\"]').length"), 1 if mode else 0)
        b.screenshot(name + "-disks")
        b.open_from_navigation("System Overview")
        check.equal(name + ": back to the overview", b.data_page(), "/%s/system_overview.html" % name)

    # Sorting, in mode "qel": the disk table by capacity, then by model.
    d.get("%s/qel/index.html" % base)
    b.open_from_navigation("Disk Drives")
    table = "QORVEX_DiskDrive"
    check.equal("sortable table class", d.find_element(By.ID, table).get_attribute("class"), "coltable sortable")
    index, capacity = b.header(table, "Capacity (GB)")
    check.equal("capacities as written", b.column(table, index), ["500", "80", "1000", "250", "4000"])
    capacity.click()
    check.equal("capacities after one click (numeric)", b.column(table, index), ["80", "250", "500", "1000", "4000"])
    check.equal("row stripes keep their order", d.execute_script(
        "var t = document.getElementById(arguments[0]); var out = [];"
        "for (var i = 1; i < t.rows.length; i++) out.push(t.rows[i].className); return out;", table),
        ["bg1", "bg0", "bg1", "bg0", "bg1"])
    capacity.click()
    check.equal("capacities after a second click", b.column(table, index), ["4000", "1000", "500", "250", "80"])
    b.screenshot("qel-sorted")
    b.in_frame("data_frame")
    index, device = b.header(table, "Device")
    b.header(table, "Model")[1].click()
    check.equal("devices after sorting by model", b.column(table, index), ["sdb", "sda", "sdd", "sde", "sdc"])

    # The default layout does not sort.
    d.get("%s/default/index.html" % base)
    b.open_from_navigation("Disk Drives")
    index, capacity = b.header(table, "Capacity (GB)")
    capacity.click()
    check.equal("default mode: clicking changes nothing", b.column(table, index), ["500", "80", "1000", "250", "4000"])


def detail_text(b):
    return b.driver.find_element(b.By.TAG_NAME, "body").text


def check_events(b, check, base, reports):
    """The event-log views: the newest event is selected on load; a click
    selects another; the data buttons show bytes and words. `base` is the
    site's or the file system's address of the artifacts."""
    By = b.By
    d = b.driver
    events = reports[2]
    d.get("%s/qel/events/winlog.512.html" % base)
    b.in_frame("list")
    b.wait.until(lambda d: d.execute_script("return selectedRow") == 0)
    rows = d.execute_script("return document.querySelectorAll('tr[id^=row]').length")
    check.equal("listed events", rows, 3)
    check.equal("newest first", d.find_element(By.ID, "row0").find_elements(By.TAG_NAME, "td")[1].text, "103")
    b.in_frame("detail")
    b.wait.until(lambda d: "backup" in detail_text(b))
    check.true("detail of the newest event", 'Service "backup" started.' in detail_text(b))
    b.in_frame("list")
    d.find_element(By.ID, "row2").find_elements(By.TAG_NAME, "a")[2].click()
    check.equal("selected row", b.settled("return selectedRow", 2), 2)
    check.equal("highlighted row", b.settled(
        "return document.getElementById('row2').style.backgroundColor", "lightsteelblue"), "lightsteelblue")
    b.in_frame("detail")
    b.wait.until(lambda d: "respond" in detail_text(b))
    # Bytes in two hexadecimal digits; words of four little-endian bytes,
    # the short last one filled with zero bytes.
    check.equal("byte view", d.find_element(By.ID, "detailTable").text, "01, 02, 03, 04, 05, 06")
    d.find_element(By.CSS_SELECTOR, "input[value='Words']").click()
    check.equal("word view", b.settled("return document.getElementById('detailTable').textContent.trim()",
                                             "04030201, 00000605"), "04030201, 00000605")
    d.find_element(By.CSS_SELECTOR, "input[value='Bytes']").click()
    check.equal("byte view again", b.settled(
        "return document.getElementById('detailTable').textContent.trim()", "01, 02, 03, 04, 05, 06"),
        "01, 02, 03, 04, 05, 06")
    b.screenshot("qel-events")
    b.in_frame("list")
    d.find_element(By.ID, "row1").find_elements(By.TAG_NAME, "a")[0].click()
    b.in_frame("detail")
    b.wait.until(lambda d: "drift" in detail_text(b))
    check.true("an event without data shows no data table", not d.find_elements(By.ID, "detailTable"))
    check.true("its markup stays text", "<corrected>" in detail_text(b))

    # The event-log view of a harvester report, reached from its navigation
    # frame: the list, an event selected, its description and its data as
    # bytes and as words.
    d.get("%s/%s/index.html" % (base, events))
    b.in_frame("tree_frame")
    d.find_element(By.LINK_TEXT, "Windows Event Log").click()
    # The navigation leads the data frame to the view of the newest events.
    b.in_frame("data_frame")
    b.wait.until(lambda d: d.execute_script("return location.pathname").endswith("/winlog.512.html"))
    b.in_frame("data_frame", "list")
    b.wait.until(lambda d: d.execute_script("return selectedRow") == 0)
    check.equal("harvester report: listed events",
                d.execute_script("return document.querySelectorAll('tr[id^=row]').length"), 3)
    check.equal("harvester report: newest first",
                d.find_element(By.ID, "row0").find_elements(By.TAG_NAME, "td")[1].text, "103")
    # Beside each icon the type's short text, and the time of each event.
    check.equal("harvester report: columns", [cell.text for cell in d.find_elements(
        By.CSS_SELECTOR, "table[id='winlog'] th")], ["T", "RecordID", "Time", "Type", "SourceName", "EventID",
                                                     "Message"])
    check.equal("harvester report: icons and types", d.execute_script(
        "var out = [];"
        "for (var i = 0; i < 3; i++) { var row = document.getElementById('row' + i);"
        "  out.push([row.cells[0].querySelector('img').getAttribute('src'), row.cells[3].textContent]); }"
        "return out;"), [["i.gif", "Info"], ["i.gif", "Info"], ["e.gif", "Error"]])
    check.equal("harvester report: times", [d.find_element(By.ID, "row%d" % i).find_elements(
        By.TAG_NAME, "td")[2].text for i in range(3)],
        ["2011-03-02 07:00:00 +0100", "2011-03-02 06:40:00 +0100", "2011-03-01 22:15:00 +0100"])
    d.find_element(By.ID, "row2").find_elements(By.TAG_NAME, "a")[1].click()
    check.equal("harvester report: selected row", b.settled("return selectedRow", 2), 2)
    b.in_frame("data_frame", "detail")
    b.wait.until(lambda d: "respond" in detail_text(b))
    check.true("harvester report: the description", "The device did not respond." in detail_text(b))
    check.equal("harvester report: byte view", d.find_element(By.ID, "detailTable").text,
                "01, 02, 03, 04, 0a, ff")
    d.find_element(By.CSS_SELECTOR, "input[value='Words']").click()
    check.equal("harvester report: word view", b.settled(
        "return document.getElementById('detailTable').textContent.trim()", "04030201, 0000ff0a"),
        "04030201, 0000ff0a")
    b.screenshot("winlog-events")


def click_every_event(b, check, tag, frames):
    """Clicks each row of the list frame in turn and checks that the detail
    frame shows that event's description and its data, as bytes and as
    words, as the list's own record holds them. `frames` leads to the
    frame set."""
    By = b.By
    d = b.driver
    b.in_frame(*(frames + ["list"]))
    b.wait.until(lambda d: d.execute_script("return selectedRow") == 0)
    count = d.execute_script("return log_records.length")
    check.true(tag + "events listed", count > 0)
    for i in range(count):
        b.in_frame(*(frames + ["list"]))
        # What the event holds, read as the browser reads the list's data.
        expected = d.execute_script(
            "var r = log_records[arguments[0]]; var e = document.createElement('div'); e.innerHTML = r.desc;"
            "var words = [];"
            "for (var o = 0; o < r.binary.length; o += 4) { var w = '';"
            "  for (var k = 3; k >= 0; k--) w += o + k < r.binary.length ? r.binary[o + k] : '00';"
            "  words.push(w); }"
            "return [e.textContent.trim(), r.binary.join(', '), words.join(', ')];", i)
        d.find_element(By.ID, "row%d" % i).find_elements(By.TAG_NAME, "a")[-1].click()
        check.equal(tag + "event %d selected" % i, b.settled("return selectedRow", i), i)
        b.in_frame(*(frames + ["detail"]))
        description = "return document.querySelector('tr.bg0 td') ? document.querySelector('tr.bg0 td')" \
                      ".textContent.trim() : null"
        check.equal(tag + "event %d: description" % i, b.settled(description, expected[0]), expected[0])
        if not expected[1]:
            check.true(tag + "event %d: no data table" % i, not d.find_elements(By.ID, "detailTable"))
            continue
        data = "return document.getElementById('detailTable') ? " \
               "document.getElementById('detailTable').textContent.trim() : null"
        check.equal(tag + "event %d: bytes" % i, b.settled(data, expected[1]), expected[1])
        d.find_element(By.CSS_SELECTOR, "input[value='Words']").click()
        check.equal(tag + "event %d: words" % i, b.settled(data, expected[2]), expected[2])
        d.find_element(By.CSS_SELECTOR, "input[value='Bytes']").click()
        check.equal(tag + "event %d: bytes again" % i, b.settled(data, expected[1]), expected[1])


def check_events_file(b, check, base, reports):
    """From the file system, as a support engineer opens a report sent to
    them: every event of the harvester report's view, reached from its
    navigation frame, and of the fixture's view (an event without data, one
    whose text holds markup) clicked."""
    d = b.driver
    d.get("%s/%s/index.html" % (base, reports[2]))
    b.in_frame("tree_frame")
    d.find_element(b.By.LINK_TEXT, "Windows Event Log").click()
    click_every_event(b, check, "file: harvester report: ", ["data_frame"])
    b.screenshot("file-winlog-events")
    d.get("%s/qel/events/winlog.512.html" % base)
    click_every_event(b, check, "file: fixture: ", [])
    b.screenshot("file-qel-events")


CHECKS = {
    "navigation": check_navigation,
    "fixture": check_fixture,
    "events": check_events,
    "events-file": check_events_file,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--part", required=True, choices=PARTS)
    parser.add_argument("--report-program")
    parser.add_argument("--harvester")
    parser.add_argument("--winlog-snapshot")
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    for name in ("report_program", "harvester", "winlog_snapshot", "artifacts"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    started = time.monotonic()

    browser = find_browser()
    driver_path = find_driver()
    if not browser:
        skip("Chromium is not installed (Debian package chromium)")
    if not driver_path:
        skip("chromedriver is not installed (Debian package chromium-driver)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        skip("Selenium is not installed for /usr/bin/python3 (Debian package python3-selenium)")

    if args.part == "reports":
        for name in ("report_program", "harvester", "winlog_snapshot"):
            if not getattr(args, name):
                parser.error("the part \"reports\" needs --%s" % name.replace("_", "-"))
        write_reports(args, args.artifacts)
        print("reports written in %s, %.1f s" % (args.artifacts, time.monotonic() - started))
        return 0

    reports = read_reports(args.artifacts)
    server = None
    if args.part == "events-file":
        base = "file://" + args.artifacts
    else:
        server = serve(args.artifacts)
        base = "http://127.0.0.1:%d" % server.server_address[1]
    check = Check()
    b = None
    try:
        b = Browser(browser, driver_path, args.artifacts)
        CHECKS[args.part](b, check, base, reports)
    finally:
        if b is not None:
            b.quit()
        if server is not None:
            server.shutdown()
            server.server_close()

    # No wall-clock budget here: on a loaded machine the browser is slow, and a
    # slow run is not a wrong one. CTest's TIMEOUT bounds a hung browser.
    elapsed = time.monotonic() - started
    for failure in check.failures:
        print("FAILED: " + failure)
    print("screenshots in " + args.artifacts)
    print("%s: %d checks failed, %.1f s" % (args.part, len(check.failures), elapsed))
    return 1 if check.failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SystemExit:
        raise
    except Exception:
        traceback.print_exc()
        sys.exit(1)
