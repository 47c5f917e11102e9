#!/usr/bin/env python3
"""scripts/reliability-report against small results under fixtures/results:
GoogleTest XML of a fault suite run (debug) and of UpdateFaultsTest (debug and
asan, where fault_tests crashed), a fuzz summary and a load file."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE.parent.parent / "scripts" / "reliability-report"
RESULTS = HERE / "fixtures" / "results"


def report(build, out="-"):
    done = subprocess.run([sys.executable, str(SCRIPT), "--build", str(build), "--out", str(out)],
                          capture_output=True, text=True, check=True)
    return done.stdout


class FaultSuite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = report(RESULTS)

    def assertLine(self, line):
        self.assertIn(line + "\n", self.text)

    def test_counts_each_kind_per_build(self):
        # tried, survived, failed, skipped; a disabled case is not tried.
        self.assertLine("| NetworkFaults | debug | 3 | 2 | 1 | 0 |")
        self.assertLine("| DiskFaults | debug | 3 | 1 | 0 | 2 |")
        self.assertLine("| ManifestFaults | debug | 1 | 1 | 0 | 0 |")
        self.assertLine("| RetryFaults | debug | 1 | 1 | 0 | 0 |")
        self.assertLine("| MirrorFaults | debug | 0 | 0 | 0 | 0 |")
        self.assertLine("| ProcessFaults | debug | 0 | 0 | 0 | 0 |")
        self.assertLine("| SelfUpdateFaults | debug | 0 | 0 | 0 | 0 |")
        self.assertLine("| Mixed (UpdateFaultsTest) | debug | 2 | 1 | 0 | 1 |")
        self.assertLine("| Mixed (UpdateFaultsTest) | asan | 2 | 1 | 0 | 1 |")
        # A suite of fault_tests outside the kinds is still counted.
        self.assertLine("| Other | debug | 1 | 1 | 0 | 0 |")
        self.assertNotIn("DISABLED_Slow", self.text)

    def test_a_build_whose_run_crashed_has_no_counts(self):
        self.assertLine("| NetworkFaults | asan | no results | | | |")
        self.assertLine("- asan: fault_tests ended with exit status 134 (signal 6?) and wrote no "
                        "results (a crash?)")
        self.assertLine("- asan: update_faults ended with exit status 23 after writing its results")
        # A failed case alone is no abnormal end.
        self.assertNotIn("debug: fault_tests ended", self.text)
        self.assertLine("- debug: fault_tests ran 2026-12-14T09:00:00.000")
        self.assertLine("- asan: update_faults ran 2026-12-14T10:01:00.000")

    def test_skips_are_listed_with_their_reasons(self):
        self.assertLine("| `Cases/DiskFaults.Survives/ReadOnlyFolder` | debug | running as root: "
                        "folder &lt;modes&gt; & permissions are not enforced |")
        self.assertLine("| `Cases/DiskFaults.Survives/OtherDevice` | debug | (no reason given) |")
        # The same skip in both builds is one line.
        self.assertLine("| `UpdateFaultsTest.TooLittleFreeSpaceStopsBeforeTheDownload` | debug, asan "
                        "| no small file system to fill |")

    def test_failures_are_listed_with_their_message(self):
        self.assertLine("| `Cases/NetworkFaults.Survives/Garbled` | debug | Expected equality of "
                        "these values: status Which is: \"Update failed\" \"You may start the "
                        "game\" |")
        self.assertNotIn("CutWithLength` |", self.text)

    def test_fuzz_runs(self):
        self.assertLine("Last run finished 2026-12-14T08:02:12Z.")
        self.assertLine("| manifest | ok | 120500 | 60 | 310 |")
        self.assertLine("| image_pack | crashed | 4200 | 12 | 25 |")
        self.assertLine("| all | | 124700 | | |")

    def test_load_lines(self):
        self.assertLine("| clients served at once | 200 | clients |")
        self.assertLine("| median batch answer | 41.5 | ms |")
        self.assertNotIn("# name", self.text)


class MissingResults(unittest.TestCase):
    def test_nothing_run_or_measured(self):
        with tempfile.TemporaryDirectory() as empty:
            text = report(empty)
        self.assertIn("| DiskFaults | debug | no results | | | |\n", text)
        self.assertIn("No results for: debug fault_tests, debug update_faults, asan fault_tests, "
                      "asan update_faults.", text)
        self.assertIn("Not run: there is no build/fuzz/summary.tsv", text)
        self.assertIn("Not measured: there is no build/bench/load.tsv", text)

    def test_a_suite_the_build_lacks_is_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = pathlib.Path(tmp) / "debug" / "reliability"
            folder.mkdir(parents=True)
            (folder / "runs.tsv").write_text("fault_tests\tabsent\n", encoding="utf-8")
            text = report(tmp)
        self.assertIn("- debug: fault_tests is not in this build (no such test program)\n", text)
        self.assertIn("| NetworkFaults | debug | no results | | | |\n", text)


class Determinism(unittest.TestCase):
    def test_same_results_same_report_wherever_they_are(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp) / "elsewhere"
            shutil.copytree(RESULTS, copy)
            written = pathlib.Path(tmp) / "docs" / "reliability.md"
            report(copy, written)
            self.assertEqual(written.read_text(encoding="utf-8"), report(RESULTS))


if __name__ == "__main__":
    unittest.main()
