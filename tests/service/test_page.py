"""The live page in a real browser: Debian's chromium, headless, driven by chromedriver
through selenium. A server registered over HTTP appears within a second, its online count
changes, its lease lapses and it goes; the page fits a wide and a narrow window, and its
screenshots are written to SLC_SCREENSHOT_DIR (service-page.png, service-page-narrow.png).
"""

import os
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service as ChromeDriver
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from servicetest import ServiceTest, wait_until

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class Page(ServiceTest):
    def browser(self, width, height):
        profile = tempfile.mkdtemp(prefix="slc-chromium-")
        options = Options()
        options.binary_location = CHROMIUM
        for argument in ["--headless", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--disable-default-apps", "--hide-scrollbars",
                         f"--user-data-dir={profile}", f"--window-size={width},{height}"]:
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=ChromeDriver(CHROMEDRIVER), options=options)
        self.addCleanup(driver.quit)
        return driver

    def row(self, driver, server):
        """The texts of the server's row, or None when the page shows no such row. Read in
        one script, since the page may redraw the table between two reads."""
        return driver.execute_script(
            "const row = document.querySelector(`tr[data-server='${arguments[0]}']`);"
            "return row ? Array.from(row.cells, (cell) => cell.textContent) : null;", server)

    def within_a_second(self, what, predicate):
        took = wait_until(predicate, 1.0, step=0.01)
        self.assertIsNotNone(took, what + " did not show within a second")
        return took

    def test_the_page_follows_the_service(self):
        svc = self.service("--lease", "3")
        driver = self.browser(1440, 900)
        driver.get(f"http://{svc.host}:{svc.port}/")
        self.assertIsNotNone(wait_until(
            lambda: driver.find_element(By.ID, "link").text == "live" and
            driver.find_elements(By.CSS_SELECTOR, '.kind[data-kind="201"]'), 10),
            "the page did not connect to the event stream")

        registered = svc.register(201, 1, "斗地主一区", online=120, station=2011,
                                  address="192.0.2.10", port=7000)
        self.assertEqual(registered.status, 201)
        took = self.within_a_second("the registered server",
                                    lambda: self.row(driver, "201-1") is not None)
        self.assertEqual(self.row(driver, "201-1")[1:5], ["1", "斗地主一区", "120", "192.0.2.10:7000"])

        svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": 345})
        self.within_a_second("the new online count", lambda: self.row(driver, "201-1")[3] == "345")
        kind = driver.find_element(By.CSS_SELECTOR, '.kind[data-kind="201"] .count')
        self.assertTrue(kind.text.startswith("345"), kind.text)

        # A few more, for the screenshot: other kinds and regions, an IPv6 endpoint.
        others = [(201, 2, "斗地主二区", 88, "192.0.2.11"), (101, 1, "象棋一区", 42, "2001:db8::21"),
                  (401, 3, "川麻快速场", 260, "198.51.100.7"), (301, 1, "连连看", 17, "198.51.100.8")]
        renew = lambda: [svc.register(k, s, n, online=o, address=a, check=False)
                         for k, s, n, o, a in others]
        renew()
        self.within_a_second("the other servers", lambda: self.row(driver, "301-1") is not None)
        filter_box = driver.find_element(By.ID, "filter")
        filter_box.send_keys("192.0.2")
        self.within_a_second("the filter", lambda: self.row(driver, "101-1") is None and
                             self.row(driver, "201-2") is not None)
        filter_box.send_keys(Keys.BACKSPACE * len("192.0.2"))
        driver.find_element(By.CSS_SELECTOR, '.chip[data-region="1"]').click()
        self.within_a_second("region 1", lambda: "华东电信" in driver.find_element(
            By.ID, "servers-title").text and self.row(driver, "301-1") is None)
        for count in (360, 390, 420):  # the kind's chart gets a few points
            svc.call("PUT", "/v1/servers/201/1/online", {"onlineCount": count})
            renew()
            time.sleep(1.8)
        directory = os.environ["SLC_SCREENSHOT_DIR"]
        driver.save_screenshot(os.path.join(directory, "service-page.png"))

        driver.set_window_size(412, 900)
        self.assertIsNotNone(wait_until(lambda: driver.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth"), 2),
            "the page is wider than a narrow window")
        self.assertTrue(driver.find_element(By.CSS_SELECTOR, 'tr[data-server="201-1"]').is_displayed())
        driver.save_screenshot(os.path.join(directory, "service-page-narrow.png"))
        driver.set_window_size(1440, 900)

        # Nothing renews server 201/1 any more: its lease lapses and it goes.
        self.assertIsNotNone(wait_until(lambda: self.row(driver, "201-1") is None, 6),
                             "the server whose lease lapsed is still shown")
        lapsed = driver.find_element(By.ID, "events").text
        self.assertIn("lease lapsed: 斗地主一区 (201/1)", lapsed)
        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        print(f"\nthe registered server showed {took * 1000:.0f} ms after its PUT was answered")


if __name__ == "__main__":
    unittest.main()
