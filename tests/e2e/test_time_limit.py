"""The runner CTest starts the e2e modules with (okrel_e2e/run.py): a test that runs past its time
limit fails with its own name, its cleanups still run, and the module goes on with the next test."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

HARNESS = Path(__file__).resolve().parent

# A module with a test that hangs between two that do not.
MODULE = textwrap.dedent("""
    import time
    import unittest

    class Hanging(unittest.TestCase):
        def test_a_before(self):
            pass

        def test_b_hangs(self):
            self.addCleanup(print, "cleaned up after the hang", flush=True)
            time.sleep(600)

        def test_c_after(self):
            pass
""")


# A class that names its own limit, shorter here than its one test takes.
OWN_LIMIT_MODULE = textwrap.dedent("""
    import time
    import unittest

    class Long(unittest.TestCase):
        TIME_LIMIT = 1.0

        def test_runs_long(self):
            time.sleep(600)
""")


def run_module(name, source, **environment):
    """Runs the module through the runner; returns its exit code and output."""
    with tempfile.TemporaryDirectory() as folder:
        (Path(folder) / f"{name}.py").write_text(source)
        variables = {key: value for key, value in os.environ.items() if key != "OKREL_E2E_TEST_TIME_LIMIT"}
        variables.update(environment, PYTHONPATH=os.pathsep.join([str(HARNESS), folder]))
        result = subprocess.run([sys.executable, "-m", "okrel_e2e.run", name], env=variables,
                                capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout + result.stderr


class TimeLimitTest(unittest.TestCase):
    def test_a_test_past_its_limit_fails_with_its_name_and_the_next_one_runs(self):
        returncode, output = run_module("hanging_module", MODULE, OKREL_E2E_TEST_TIME_LIMIT="1")
        self.assertNotEqual(returncode, 0, output)
        self.assertIn("hanging_module.Hanging.test_b_hangs ran past its time limit of 1 s", output)
        self.assertIn("cleaned up after the hang", output)
        self.assertRegex(output, r"test_c_after .*\.\.\. ok")
        self.assertIn("FAILED (failures=1)", output)

    def test_a_class_may_name_its_own_limit(self):
        returncode, output = run_module("own_limit_module", OWN_LIMIT_MODULE)
        self.assertNotEqual(returncode, 0, output)
        self.assertIn("own_limit_module.Long.test_runs_long ran past its time limit of 1 s", output)


if __name__ == "__main__":
    unittest.main()
