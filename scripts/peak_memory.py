"""Runs a command and prints the peak resident memory, in MB, of it and all its children
together, sampled ten times a second; its own output goes to standard error. Exits with the
command's status."""
import os
import subprocess
import sys
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def children():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        kids.setdefault(parent, []).append(int(entry))
    return kids


def tree_resident(root):
    kids, total, todo = children(), 0, [root]
    while todo:
        pid = todo.pop()
        try:
            with open(f"/proc/{pid}/statm") as f:
                total += int(f.read().split()[1]) * PAGE
        except (OSError, ValueError):
            pass
        todo += kids.get(pid, [])
    return total


def main():
    child = subprocess.Popen(sys.argv[1:], stdout=sys.stderr)
    peak = 0
    while child.poll() is None:
        peak = max(peak, tree_resident(child.pid))
        time.sleep(0.1)
    print(round(peak / 1e6))
    sys.exit(child.returncode)


main()
