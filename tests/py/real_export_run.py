"""Shared by the tests that run the program on the real exports of the shared
data folder.

Some real exports hold address or reprint texts longer than the 254
characters of `cs` (several reprint addresses of five of the eleven files):
each raises the too-long-value alert naming the field, Ignore keeps the
first 254 characters, and the run ends with exit code 1. These runs answer
every key wait and alert with "I"; any other alert is a fault.
"""
import subprocess

from overlay_e2e import EXIT_AFTER_IGNORE, alerts

LONG_ADDRESS_ALERT = ("Value too long for field CS", "cs.dbf")


def run_export(binary, work, timeout=600):
    """The program in `work`, "I" for every key wait and alert."""
    return subprocess.run([binary], cwd=work, input=b"I" * 10000, capture_output=True, timeout=timeout)


def run_faults(run):
    """What is wrong with a run beyond the alerts of too-long addresses: any
    other alert, or an exit code other than 0 (no alert) or 1 (all ignored)."""
    shown = alerts(run.stderr)
    faults = [f"alert {a}" for a in shown if a != LONG_ADDRESS_ALERT]
    code = EXIT_AFTER_IGNORE if shown else 0
    if run.returncode != code:
        faults.append(f"exit code {run.returncode}, expected {code}: {run.stderr.decode(errors='replace')[-300:]}")
    if not shown and run.stderr:
        faults.append(f"standard error: {run.stderr.decode(errors='replace')[:300]}")
    return faults


def long_address_alerts(run):
    return sum(1 for a in alerts(run.stderr) if a == LONG_ADDRESS_ALERT)
