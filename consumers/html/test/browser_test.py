#!/usr/bin/python3
"""Opens HTML reports in a real browser.

The reports: that of a real run of `harvester -b -v`, of a run compared
with its result (`harvester -b -r <result> -v`), the web-site layout of
that result (`harvester -b -website -i <result> -v`, mode "qel"), of a
synthetic snapshot with Windows System log events (`harvester -b -i
winlog-snapshot.xml -v`), and those of the fixture snapshot (with numbers
to sort, markup in its texts and Windows events). They are served on 127.0.0.1 (frame sets and scripts
that reach across frames do not work from file://) and opened in headless
Chromium through chromedriver, which checks through the DOM that every
link of the navigation frame leads the data frame to its page, that in
mode "qel" a click on a sortable header sorts the rows, and that the
event-log view selects and shows its events. Screenshots are kept in the
artifacts directory.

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
    """Writes every report; returns the report directories of the harvester
    runs (a snapshot, and a comparison with it), relative to root."""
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
    return harvester_report(collected), harvester_report(compared), harvester_report(events)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report-program", required=True)
    parser.add_argument("--harvester", required=True)
    parser.add_argument("--winlog-snapshot", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    for name in ("report_program", "harvester", "winlog_snapshot", "artifacts"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    started = time.monotonic()

    browser = find_browser()
    driver_path = find_driver()
    if not browser:
        skip("Chromium is not installed (Debian package chromium)")
    if not driver_path:
        skip("chromedriver is not installed (Debian package chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
        from selenium.common.exceptions import TimeoutException
    except ImportError:
        skip("Selenium is not installed for /usr/bin/python3 (Debian package python3-selenium)")

    if os.path.isdir(args.artifacts):
        shutil.rmtree(args.artifacts)
    os.makedirs(args.artifacts)
    collected, compared, events = write_reports(args, args.artifacts)
    server = serve(args.artifacts)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    profile = tempfile.mkdtemp(prefix="tavix-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "--window-size=1280,900"]:
        options.add_argument(flag)
    driver = None
    check = Check()
    try:
        driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
        driver.set_page_load_timeout(WAIT_SECONDS)
        driver.set_script_timeout(WAIT_SECONDS)
        wait = WebDriverWait(driver, WAIT_SECONDS)

        def in_frame(*names):
            driver.switch_to.default_content()
            for name in names:
                wait.until(lambda d: d.find_elements(By.NAME, name))
                driver.switch_to.frame(driver.find_element(By.NAME, name))
            wait.until(lambda d: d.execute_script("return document.readyState") == "complete")

        def settled(script, expected):
            # What a click starts may still be running when the click returns
            # on a loaded machine: wait for the expected value, then check it.
            try:
                wait.until(lambda d: d.execute_script(script) == expected)
            except TimeoutException:
                pass
            return driver.execute_script(script)

        def data_page():
            in_frame("data_frame")
            return driver.execute_script("return location.pathname")

        def open_from_navigation(report, label):
            in_frame("tree_frame")
            driver.find_element(By.LINK_TEXT, label).click()
            in_frame("data_frame")
            wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "div.pageheader"))

        def column(table_id, index):
            return driver.execute_script(
                "var t = document.getElementById(arguments[0]); var out = [];"
                "for (var i = 1; i < t.rows.length; i++) out.push(t.rows[i].cells[arguments[1]].textContent.trim());"
                "return out;", table_id, index)

        def header(table_id, label):
            cells = driver.find_elements(By.CSS_SELECTOR, "table[id='%s'] th" % table_id)
            for i, cell in enumerate(cells):
                if cell.text.strip() == label:
                    return i, cell
            raise AssertionError("no header %r in table %s" % (label, table_id))

        def script_order(texts, descending=False):
            # The sort script's order: numbers by value when every text is
            # one, else texts without regard to case; empty texts last, in
            # the order they had.
            filled = [t for t in texts if t != ""]
            numeric = all(NUMBER.match(t) for t in filled)
            key = (lambda t: float(NUMBER.match(t).group(1))) if numeric else (lambda t: t.lower())
            return sorted(filled, key=key, reverse=descending) + [t for t in texts if t == ""]

        # The reports of real runs: every navigation link leads the data
        # frame to its page.
        for report, least in ((collected, 2), (compared, 1)):
            name = report.split("/")[0]
            driver.get("%s/%s/index.html" % (base, report))
            check.true(name + ": title", driver.title.startswith("QORV Tavix Inventory Suite - "))
            check.equal(name + ": first page", data_page(), "/%s/system_overview.html" % report)
            in_frame("logo_frame")
            check.equal(name + ": banner images decoded", driver.execute_script(
                "return Array.prototype.map.call(document.images, function (i) { return i.naturalWidth; })"),
                [320, 198])
            in_frame("tree_frame")
            links = [(a.text, a.get_attribute("href")) for a in driver.find_elements(By.TAG_NAME, "a")]
            check.true(name + ": the navigation frame has links", len(links) >= least)
            for label, href in links:
                open_from_navigation(report, label)
                check.equal("%s: link %r" % (name, label), base + data_page(), href)
            driver.switch_to.default_content()
            driver.save_screenshot(os.path.join(args.artifacts, name + "-last-link.png"))
        driver.get("%s/%s/index.html" % (base, collected))
        open_from_navigation(collected, "Log Records")
        check.equal("run: the default layout has no sort script", driver.execute_script(
            "return document.querySelectorAll('script[src=\"tavix_sort.js\"]').length"), 0)

        # Its web-site layout sorts the log records by a click on a header.
        driver.get("%s/website/index.html" % base)
        open_from_navigation("website", "Log Records")
        records = "QORVEX_LogRecord"
        check.equal("website: sortable table", driver.find_element(By.ID, records).get_attribute("class"),
                    "coltable sortable")
        index, message = header(records, "Message")
        before = column(records, index)
        check.true("website: log records listed", len(before) >= 2)
        message.click()
        ascending = script_order(before)
        check.equal("website: messages after one click", column(records, index), ascending)
        message.click()
        check.equal("website: messages after a second click", column(records, index),
                    script_order(ascending, descending=True))
        driver.switch_to.default_content()
        driver.save_screenshot(os.path.join(args.artifacts, "website-sorted.png"))

        for name, _, mode in (("default", None, None), ("qel", None, "qel")):
            driver.get("%s/%s/index.html" % (base, name))
            check.equal(name + ": title", driver.title, "QORV Tavix Inventory Suite - Fixture Server Linux")
            # The data frame starts on the overview.
            check.equal(name + ": first page", data_page(), "/%s/system_overview.html" % name)
            check.equal(name + ": overview header",
                        driver.find_element(By.CSS_SELECTOR, "div.pageheader").text, "System Overview")
            in_frame("logo_frame")
            widths = driver.execute_script(
                "return Array.prototype.map.call(document.images, function (i) { return i.naturalWidth; })")
            check.equal(name + ": banner images decoded", widths, [320, 198])
            open_from_navigation(name, "Disk Drives")
            check.true(name + ": navigation leads the data frame to the disk page",
                       data_page().startswith("/%s/class_" % name))
            check.equal(name + ": disk page header",
                        driver.find_element(By.CSS_SELECTOR, "div.pageheader").text, "Disk Drives")
            # The text from the snapshot is shown, never run.
            check.equal(name + ": markup of the snapshot stays text",
                        driver.execute_script("return window.tavixInjected === undefined"), True)
            body = driver.find_element(By.TAG_NAME, "body").text
            check.true(name + ": the model text is shown literally",
                       "<script>window.tavixInjected = 1;</script>" in body)
            check.equal(name + ": sort script present", driver.execute_script(
                "return document.querySelectorAll('script[src=\"tavix_sort.js\"]').length"), 1 if mode else 0)
            driver.switch_to.default_content()
            driver.save_screenshot(os.path.join(args.artifacts, name + "-disks.png"))

            open_from_navigation(name, "System Overview")
            check.equal(name + ": back to the overview", data_page(), "/%s/system_overview.html" % name)

        # Sorting, in mode "qel": the disk table by capacity, then by model.
        driver.get("%s/qel/index.html" % base)
        open_from_navigation("qel", "Disk Drives")

        table = "QORVEX_DiskDrive"
        classes = driver.find_element(By.ID, table).get_attribute("class")
        check.equal("sortable table class", classes, "coltable sortable")
        index, capacity = header(table, "Capacity (GB)")
        check.equal("capacities as written", column(table, index), ["500", "80", "1000", "250", "4000"])
        capacity.click()
        check.equal("capacities after one click (numeric)", column(table, index), ["80", "250", "500", "1000", "4000"])
        check.equal("row stripes keep their order", driver.execute_script(
            "var t = document.getElementById(arguments[0]); var out = [];"
            "for (var i = 1; i < t.rows.length; i++) out.push(t.rows[i].className); return out;", table),
            ["bg1", "bg0", "bg1", "bg0", "bg1"])
        capacity.click()
        check.equal("capacities after a second click", column(table, index), ["4000", "1000", "500", "250", "80"])
        driver.switch_to.default_content()
        driver.save_screenshot(os.path.join(args.artifacts, "qel-sorted.png"))
        in_frame("data_frame")
        index, device = header(table, "Device")
        header(table, "Model")[1].click()
        check.equal("devices after sorting by model", column(table, index), ["sdb", "sda", "sdd", "sde", "sdc"])

        # The default layout does not sort.
        driver.get("%s/default/index.html" % base)
        open_from_navigation("default", "Disk Drives")
        index, capacity = header(table, "Capacity (GB)")
        capacity.click()
        check.equal("default mode: clicking changes nothing", column(table, index), ["500", "80", "1000", "250", "4000"])

        # The event-log view: the newest event is selected on load; a click
        # selects another; the data buttons show bytes and words.
        driver.get("%s/qel/events/winlog.512.html" % base)
        in_frame("list")
        wait.until(lambda d: d.execute_script("return selectedRow") == 0)
        rows = driver.execute_script("return document.querySelectorAll('tr[id^=row]').length")
        check.equal("listed events", rows, 3)
        check.equal("newest first", driver.find_element(By.ID, "row0").find_elements(By.TAG_NAME, "td")[1].text, "103")
        in_frame("detail")
        wait.until(lambda d: "backup" in d.find_element(By.TAG_NAME, "body").text)
        check.true("detail of the newest event", 'Service "backup" started.' in
                   driver.find_element(By.TAG_NAME, "body").text)
        in_frame("list")
        driver.find_element(By.ID, "row2").find_elements(By.TAG_NAME, "a")[2].click()
        check.equal("selected row", settled("return selectedRow", 2), 2)
        check.equal("highlighted row", settled(
            "return document.getElementById('row2').style.backgroundColor", "lightsteelblue"), "lightsteelblue")
        in_frame("detail")
        wait.until(lambda d: "respond" in d.find_element(By.TAG_NAME, "body").text)
        # Bytes in two hexadecimal digits; words of four little-endian bytes,
        # the short last one filled with zero bytes.
        check.equal("byte view", driver.find_element(By.ID, "detailTable").text, "01, 02, 03, 04, 05, 06")
        driver.find_element(By.CSS_SELECTOR, "input[value='Words']").click()
        check.equal("word view", settled("return document.getElementById('detailTable').textContent.trim()",
                                         "04030201, 00000605"), "04030201, 00000605")
        driver.find_element(By.CSS_SELECTOR, "input[value='Bytes']").click()
        check.equal("byte view again", settled("return document.getElementById('detailTable').textContent.trim()",
                                               "01, 02, 03, 04, 05, 06"), "01, 02, 03, 04, 05, 06")
        driver.switch_to.default_content()
        driver.save_screenshot(os.path.join(args.artifacts, "qel-events.png"))
        in_frame("list")
        driver.find_element(By.ID, "row1").find_elements(By.TAG_NAME, "a")[0].click()
        in_frame("detail")
        wait.until(lambda d: "drift" in d.find_element(By.TAG_NAME, "body").text)
        check.true("an event without data shows no data table", not driver.find_elements(By.ID, "detailTable"))
        check.true("its markup stays text", "<corrected>" in driver.find_element(By.TAG_NAME, "body").text)

        # The event-log view of a harvester report, reached from its
        # navigation frame: the list, an event selected, its description
        # and its data as bytes and as words.
        driver.get("%s/%s/index.html" % (base, events))
        in_frame("tree_frame")
        driver.find_element(By.LINK_TEXT, "Windows Event Log").click()
        # The navigation leads the data frame to the view of the newest events.
        in_frame("data_frame")
        wait.until(lambda d: d.execute_script("return location.pathname").endswith("/winlog.512.html"))
        in_frame("data_frame", "list")
        wait.until(lambda d: d.execute_script("return selectedRow") == 0)
        check.equal("harvester report: listed events",
                    driver.execute_script("return document.querySelectorAll('tr[id^=row]').length"), 3)
        check.equal("harvester report: newest first",
                    driver.find_element(By.ID, "row0").find_elements(By.TAG_NAME, "td")[1].text, "103")
        # Beside each icon the type's short text, and the time of each event.
        check.equal("harvester report: columns", [cell.text for cell in driver.find_elements(
            By.CSS_SELECTOR, "table[id='winlog'] th")], ["T", "RecordID", "Time", "Type", "SourceName", "EventID",
                                                         "Message"])
        check.equal("harvester report: icons and types", driver.execute_script(
            "var out = [];"
            "for (var i = 0; i < 3; i++) { var row = document.getElementById('row' + i);"
            "  out.push([row.cells[0].querySelector('img').getAttribute('src'), row.cells[3].textContent]); }"
            "return out;"), [["i.gif", "Info"], ["i.gif", "Info"], ["e.gif", "Error"]])
        check.equal("harvester report: times", [driver.find_element(By.ID, "row%d" % i).find_elements(
            By.TAG_NAME, "td")[2].text for i in range(3)],
            ["2011-03-02 07:00:00 +0100", "2011-03-02 06:40:00 +0100", "2011-03-01 22:15:00 +0100"])
        driver.find_element(By.ID, "row2").find_elements(By.TAG_NAME, "a")[1].click()
        check.equal("harvester report: selected row", settled("return selectedRow", 2), 2)
        in_frame("data_frame", "detail")
        wait.until(lambda d: "respond" in d.find_element(By.TAG_NAME, "body").text)
        check.true("harvester report: the description", "The device did not respond." in
                   driver.find_element(By.TAG_NAME, "body").text)
        check.equal("harvester report: byte view", driver.find_element(By.ID, "detailTable").text,
                    "01, 02, 03, 04, 0a, ff")
        driver.find_element(By.CSS_SELECTOR, "input[value='Words']").click()
        check.equal("harvester report: word view", settled(
            "return document.getElementById('detailTable').textContent.trim()", "04030201, 0000ff0a"),
            "04030201, 0000ff0a")
        driver.switch_to.default_content()
        driver.save_screenshot(os.path.join(args.artifacts, "winlog-events.png"))
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)

    # No wall-clock budget here: on a loaded machine the browser is slow, and a
    # slow run is not a wrong one. CTest's TIMEOUT bounds a hung browser.
    elapsed = time.monotonic() - started
    for failure in check.failures:
        print("FAILED: " + failure)
    print("screenshots in " + args.artifacts)
    print("%d checks failed, %.1f s" % (len(check.failures), elapsed))
    return 1 if check.failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SystemExit:
        raise
    except Exception:
        traceback.print_exc()
        sys.exit(1)
