"""Prints how long `import frondwise` takes beyond its dependencies.

Each figure is the median of several fresh interpreters: one that imports the
dependencies only, and one that imports them and then frondwise.
"""
import os
import shutil
import tempfile

# Importing frondwise writes its error log under its home folder: this run
# and the interpreters it starts use a temporary one, never the user's home.
_HOME = tempfile.mkdtemp(prefix="frondwise-bench-home-")
os.environ["FRONDWISE_HOME"] = _HOME
import statistics
import subprocess
import sys

DEPENDENCIES = "import pandas, numpy, ipywidgets, traitlets, IPython"
RUNS = 7


def timed(code):
    script = (
        "import time\n"
        f"{DEPENDENCIES}\n"
        "t = time.perf_counter()\n"
        f"{code}\n"
        "print(time.perf_counter() - t)\n"
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True, cwd="/")
    return float(out.stdout.strip().splitlines()[-1])


def main():
    baseline = statistics.median(timed("pass") for _ in range(RUNS))
    package = statistics.median(timed("import frondwise") for _ in range(RUNS))
    print(f"import frondwise beyond its dependencies: {1000 * (package - baseline):.1f} ms "
          f"(median of {RUNS} fresh interpreters)")


if __name__ == "__main__":
    try:
        main()
    finally:
        shutil.rmtree(_HOME, ignore_errors=True)
