"""Where the harness finds the repository, the program's run folder, the close and ping tools and
the artifacts folder. CTest names them in the environment; run by hand, the defaults below apply."""

import os
from pathlib import Path

REPOSITORY = Path(os.environ.get("OKREL_ROOT", Path(__file__).resolve().parents[3]))
# The program and its staged shaders and assets: the folder scripts/run-program runs the program from
# (absolute, or relative to the repository, as that script takes it).
RELEASE_FOLDER = REPOSITORY / os.environ.get("OKREL_PROGRAM_BUILD", Path("build") / "release")
CLOSE_TOOL = Path(os.environ.get("OKREL_CLOSE_WINDOW",
                                 REPOSITORY / "build" / "sanitize" / "tests" / "e2e" / "okrel_close_window"))
CAPTURE_TOOL = Path(os.environ.get("OKREL_CAPTURE_WINDOW",
                                   REPOSITORY / "build" / "sanitize" / "tests" / "e2e" / "okrel_capture_window"))
PING_TOOL = Path(os.environ.get("OKREL_PING_WINDOW",
                                REPOSITORY / "build" / "sanitize" / "tests" / "e2e" / "okrel_ping_window"))
HOLD_READS = Path(os.environ.get("OKREL_HOLD_READS",
                                 REPOSITORY / "build" / "sanitize" / "tests" / "e2e" / "libokrel_hold_reads.so"))
ARTIFACTS = Path(os.environ.get("OKREL_E2E_ARTIFACTS", REPOSITORY / "build" / "sanitize" / "artifacts" / "e2e"))
# lavapipe's compiled shaders, kept across sessions: each session's HOME is new, and compiling the
# same shaders again costs every start seconds under the sanitizers on two cores.
SHADER_CACHE = Path(os.environ.get("OKREL_E2E_SHADER_CACHE", REPOSITORY / "build" / "sanitize" / "e2e-shader-cache"))
EXPECTED = REPOSITORY / "tests" / "e2e" / "expected"
RUN_PROGRAM = REPOSITORY / "scripts" / "run-program"


def program_is_sanitized():
    """Whether the program under test is the sanitizer build's, which CI runs: it takes several
    times a Release build's processor time for the same work."""
    try:
        return "OKREL_SANITIZE:BOOL=ON" in (RELEASE_FOLDER / "CMakeCache.txt").read_text()
    except OSError:
        return False
