"""Runs test modules as `python3 -m unittest -v <module>...` does, each test under a time limit of
its own: a test that runs past it fails with its own name (its cleanups still end the program and
the X server), and the module goes on with the next test, instead of the whole module hanging until
CTest stops it without naming a test. CTest runs every e2e module through it:

    python3 -m okrel_e2e.run test_first_run

OKREL_E2E_TEST_TIME_LIMIT sets the limit in seconds (0 turns it off, for example under a debugger);
without it, a test class that does much more than the others names its own (TIME_LIMIT).
"""

import os
import signal
import sys
import unittest

# The slowest test takes about two minutes under the sanitizers on two busy cores; every wait inside
# a test has a bound of its own (session.py), this one catches what has none.
DEFAULT_TEST_TIME_LIMIT = 240.0


class TestTimeLimitExceeded(AssertionError):
    """Raised inside a test that ran past its time limit."""


def test_time_limit(test=None):
    if "OKREL_E2E_TEST_TIME_LIMIT" in os.environ:
        return float(os.environ["OKREL_E2E_TEST_TIME_LIMIT"])
    return float(getattr(test, "TIME_LIMIT", DEFAULT_TEST_TIME_LIMIT))


class TimeLimitedResult(unittest.TextTestResult):
    """Arms a timer when a test starts and disarms it when the test ends; the timer raises inside
    the running test (Python's signal handlers run in the main thread, also during a wait)."""

    def startTest(self, test):
        super().startTest(test)
        limit = test_time_limit(test)
        if limit <= 0:
            return

        def expired(signal_number, frame):
            raise TestTimeLimitExceeded(f"{test.id()} ran past its time limit of {limit:.0f} s")

        signal.signal(signal.SIGALRM, expired)
        signal.setitimer(signal.ITIMER_REAL, limit)

    def stopTest(self, test):
        signal.setitimer(signal.ITIMER_REAL, 0)
        super().stopTest(test)


class TimeLimitedRunner(unittest.TextTestRunner):
    resultclass = TimeLimitedResult


def main(argv=None):
    arguments = sys.argv[1:] if argv is None else argv
    unittest.main(module=None, argv=[sys.argv[0], "-v", *arguments], testRunner=TimeLimitedRunner)


if __name__ == "__main__":
    main()
