"""The program's settings file as a test reads it: QSettings' INI format, each value under its
"group/key" name as the program writes it (a key of the [General] group under its bare name)."""

import configparser
from pathlib import Path

from .session import STABLE_TIMEOUT, poll_until


def read_settings(path):
    """The file's values as texts by "group/key"; empty while the file is missing or half written."""
    try:
        text = Path(path).read_text()
    except FileNotFoundError:
        return {}
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    try:
        parser.read_string(text)
    except configparser.Error:
        return {}
    values = {}
    for section in parser.sections():
        for key, value in parser.items(section):
            values[key if section == "General" else f"{section}/{key}"] = value
    return values


def close_to(number, tolerance=1e-4):
    """A check for wait_for_settings: the stored text reads as a number near the given one."""
    def check(text):
        try:
            return abs(float(text) - number) <= tolerance
        except ValueError:
            return False

    check.description = f"about {number}"
    return check


def matching(values, expected):
    """The keys of expected whose stored value is missing or differs: a value in expected is the
    exact text or a check (a callable taking the text)."""
    wrong = []
    for key, want in expected.items():
        have = values.get(key)
        ok = have is not None and (want(have) if callable(want) else have == want)
        if not ok:
            wrong.append(f"{key}={have!r} (want {getattr(want, 'description', want)!r})")
    return wrong


def wait_for_settings(session, expected, timeout=STABLE_TIMEOUT):
    """Waits until the session's settings file holds every expected value; returns all values."""
    path = session.settings_path()
    last = {}

    def holds():
        last["values"] = read_settings(path)
        last["wrong"] = matching(last["values"], expected)
        return last["values"] if not last["wrong"] else None

    try:
        return poll_until(holds, timeout, f"the settings file {path} to hold {sorted(expected)}")
    except AssertionError as error:
        raise AssertionError(f"{error}; still wrong: {', '.join(last.get('wrong', []))}") from None
