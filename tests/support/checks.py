"""The report that the Python checks print: one line per check, "ok" or "FAIL", and at the end
how many failed, which makes the exit status."""

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def exit_status():
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0
