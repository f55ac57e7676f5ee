"""How long a long session's output takes to come back live after a reload
of the page, its notebook open behind another one, with both kernels
answering the widget manager's restore one widget at a time (its bulk
request refused): after single reloads, and after double reloads, the page
reloaded again 0.5 to 3 seconds after the first.

The session: gapminder shown, a chart (dates on x, lifeExp then pop on y),
the exploration of lifeExp, a Pivot Table tab with continent as rows, a
loaded frame with a step and the summary, some 790 widgets in the kernel.
For each reload: the seconds from the (last) reload to the live output, or
what it shows at the limit; how many of the widgets' state requests the
session's kernel handled, and from how many pages (a page that went may
leave its requests to the kernel); the seconds a click on the session's
tab takes to bring it to the front. Then the same with the bulk request
answered (--fast). Prints figures only.

Machine conditions matter: run it on two cores with busy loops beside it,
as a loaded CI machine, e.g.
  FRW_LABEXTENSION_DIR=$PWD/frondwise/labextension taskset -c 0,1 \\
      bash scripts/dev.sh NAME python bench/double_reload_browser.py --busy 3
(--busy N starts N busy loops on the cores the bench may use, stopped at
the end.) Needs what the browser tests need (Debian's Chromium, playwright)
and a build with the labextension built from frontend/. Starts its own
JupyterLab server and stops it at the end.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "browser"))

import conftest as harness  # noqa: E402  (the browser tests' harness)
from test_reload_in_background import (DOUBLE_RELOAD_GAPS, ONE_BY_ONE, OUTPUT_STATE,  # noqa: E402
                                       SAVED_DOCUMENTS, SETUP, build_the_session,
                                       open_behind, open_beside)

# The kernel notes each request for a widget's state that it handles: the
# time and the page (the session of its kernel connection) that sent it.
COUNT_REQUESTS = r'''
import time as _frw_time
import comm.base_comm as _frw_base_comm
_frw_requests = []
_frw_handle_msg = _frw_base_comm.BaseComm.handle_msg

def _frw_noting(self, msg):
    if msg["content"]["data"].get("method") == "request_state":
        _frw_requests.append((_frw_time.time(), msg["header"]["session"]))
    return _frw_handle_msg(self, msg)

_frw_base_comm.BaseComm.handle_msg = _frw_noting
'''

# Follows the messages on the page's kernel websockets, timed from the load
# of the page: the state requests it sends (how many, the first and the last)
# and the answers it gets, to its own requests or to those of a page gone
# before (window.__frwWs).
FOLLOW_WEBSOCKETS = r"""(() => {
  const seen = window.__frwWs = {requests: 0, first: null, sent: null, answers: 0,
                                 answered: null, others: 0};
  const ours = new Set();
  const decoder = new TextDecoder();
  const text = data => typeof data === 'string' ? data.slice(0, 4096)
    : decoder.decode(new Uint8Array(data, 0, Math.min(data.byteLength, 4096)));
  const ids = data => [...text(data).matchAll(/"msg_id":\s*"([^"]+)"/g)].map(m => m[1]);
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      if (!String(args[0]).includes('/channels')) return;
      this.addEventListener('message', event => {
        const head = text(event.data);
        if (!/"method":\s*"update"/.test(head)) return;
        if (ours.has(ids(event.data)[1])) {
          seen.answers++;
          seen.answered = performance.now();
        } else {
          seen.others++;
        }
      });
    }
    send(data) {
      if (/"request_state"/.test(text(data))) {
        ours.add(ids(data)[0]);
        seen.requests++;
        seen.first ??= performance.now();
        seen.sent = performance.now();
      }
      return super.send(data);
    }
  };
})()"""

# The size of every widget's state, as JSON, in bytes; and the largest.
STATE_BYTES = ("(lambda sizes: [sum(sizes), max(sizes)])([len(__import__('json').dumps("
               "w.get_state(), default=str)) for w in "
               "list(__import__('ipywidgets').widgets.widget._instances.values())])")

# The kernel answers the bulk request again.
BULK = ("import comm, ipywidgets; comm.get_comm_manager().register_target("
        "'jupyter.widget.control', ipywidgets.Widget.handle_control_comm_opened)")

# What the session's output shows: "live", "static", null while it loads, or
# "absent" while its notebook is not on the page.
STATE = "path => (window.__frw && window.__frw.panel(path)) ? (" + OUTPUT_STATE + ")(path) : 'absent'"


def busy_loops(count: int) -> list[subprocess.Popen]:
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


class Bench:
    def __init__(self, lab, limit: float):
        self.lab = lab
        self.limit = limit
        lab.open_notebook("bench_double_reload", [SETUP, "gap"])
        self.session = lab.path
        out = lab.page.locator(".jp-Notebook .jp-Cell").nth(1)
        out.locator(".frondwise-ui .frondwise-grid table").wait_for(timeout=60_000)
        build_the_session(lab, out)
        self.widgets = lab.kernel_value("len(__import__('ipywidgets').widgets.widget._instances)")
        self.state_bytes = lab.kernel_value(STATE_BYTES)
        self.front = open_beside(lab, "bench_double_reload_front")
        for path in (self.session, self.front):
            lab.path = path
            lab.kernel(ONE_BY_ONE)
            harness.save(lab, path)
        lab.path = self.session
        lab.kernel(COUNT_REQUESTS)
        lab.page.add_init_script(FOLLOW_WEBSOCKETS)
        open_behind(lab, self.session, self.front)

    def requests(self, since: float) -> tuple[int, int, float]:
        """The state requests the session's kernel handled since `since`
        (time.time()), the pages they came from, and the seconds from the
        first to the last."""
        self.lab.path = self.session
        handled = self.lab.kernel_value(
            f"[(t, s) for t, s in _frw_requests if t >= {since!r}]")
        span = handled[-1][0] - handled[0][0] if handled else 0.0
        return len(handled), len({s for _, s in handled}), span

    def wait_live(self, start: float) -> tuple[str, float]:
        """What the output shows once it is live or static, or at the limit
        from `start` (time.monotonic()); and when, in seconds from `start`."""
        state = None
        while time.monotonic() - start < self.limit:
            try:
                state = self.lab.page.evaluate(STATE, self.session)
            except Exception:  # the page is still loading
                state = "absent"
            if state in ("live", "static"):
                break
            time.sleep(0.1)
        return str(state), time.monotonic() - start

    def click_to_front(self, path: str) -> float:
        """Seconds from a click on the tab of `path` to its notebook in front."""
        start = time.monotonic()
        self.lab.page.locator(".lm-DockPanel-tabBar .lm-TabBar-tab", has_text=path).click(
            timeout=60_000)
        self.lab.page.wait_for_function(
            "path => window.jupyterapp.shell.currentWidget === window.__frw.panel(path)",
            arg=path, timeout=60_000, polling=100)
        return time.monotonic() - start

    def settle(self) -> None:
        """Waits until both kernels are idle and the workspace shows the
        other notebook in front."""
        for path in (self.session, self.front):
            self.lab.wait_ready(path)
        harness.wait_for(lambda: self.lab.page.evaluate(SAVED_DOCUMENTS),
                         lambda saved: saved == [f"notebook:{self.session}",
                                                 f"notebook:{self.front}"],
                         "the workspace saved with the other notebook in front", timeout=120)
        time.sleep(2)

    def requests_out(self) -> bool:
        """Waits until the page sends its first state request; whether it did
        within a minute."""
        try:
            self.lab.page.wait_for_function("() => window.__frwWs && window.__frwWs.first !== null",
                                            timeout=60_000, polling=20)
        except Exception:
            return False
        return True

    def reload(self, gap: float | None, after_requests: bool = False) -> dict:
        """A reload (`gap` None) or a double reload `gap` seconds apart, or
        `gap` seconds after the first page sent its first state request."""
        since = time.time()
        if gap is not None:
            self.lab.page.reload(wait_until="commit")
            if after_requests:
                self.requests_out()
            time.sleep(gap)
        start = time.monotonic()
        self.lab.page.reload(wait_until="commit")
        state, seconds = self.wait_live(start)
        figures = {"state": state, "seconds": seconds}
        if state == "live":
            figures["ws"] = self.lab.page.evaluate("() => window.__frwWs")
        # The rest of the restore: every request the page sent answered.
        if state == "live":
            self.lab.wait_ready(self.session)
            figures["click"] = self.click_to_front(self.session)
            self.click_to_front(self.front)
        else:
            self.lab.page.reload()
            self.wait_live(time.monotonic())
        figures["requests"] = self.requests(since)
        self.settle()
        return figures


def line(kind: str, figures: dict) -> str:
    state, seconds = figures["state"], figures["seconds"]
    shown = f"live after {seconds:5.1f} s" if state == "live" else f"{state} at {seconds:.0f} s"
    handled, pages, span = figures["requests"]
    click = f", tab click {figures['click']:.1f} s" if "click" in figures else ""
    ws = figures.get("ws")
    page = ""
    if ws and ws["first"] is not None:
        page = (f"; the page sent {ws['requests']} requests at {ws['first'] / 1000:.1f}-"
                f"{ws['sent'] / 1000:.1f} s, {ws['answers']} answers in by "
                f"{(ws['answered'] or 0) / 1000:.1f} s, {ws['others']} answers to another page")
    return (f"  {kind}: {shown}; state requests handled by the kernel {handled} from {pages} "
            f"pages in {span:.1f} s{click}{page}")


def summary(kind: str, runs: list[dict], limit: float) -> str:
    live = [run["seconds"] for run in runs if run["state"] == "live"]
    within = sum(1 for s in live if s <= 60)
    text = f"{kind}: {within} of {len(runs)} live within 60 s"
    if live:
        text += (f"; time to live median {statistics.median(live):.1f} s, "
                 f"max {max(live):.1f} s ({len(live)} live within {limit:.0f} s)")
    clicks = [run["click"] for run in runs if "click" in run]
    if clicks:
        text += f"; tab click max {max(clicks):.1f} s"
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--singles", type=int, default=4, help="single reloads")
    parser.add_argument("--doubles", type=int, default=1,
                        help="rounds of double reloads, one for each gap of the browser test")
    parser.add_argument("--after", type=int, default=2,
                        help="rounds of double reloads, each gap counted from the first "
                             "page's first state request")
    parser.add_argument("--fast", type=int, default=2,
                        help="single and double reloads with the bulk request answered")
    parser.add_argument("--limit", type=float, default=150, help="seconds waited for the output")
    parser.add_argument("--busy", type=int, default=0, help="busy loops beside the bench")
    args = parser.parse_args()
    loops = busy_loops(args.busy)
    cores = sorted(os.sched_getaffinity(0))
    try:
        with harness.bench_lab(1280, 900) as lab:
            bench = Bench(lab, args.limit)
            total, largest = bench.state_bytes
            print(f"session of {bench.widgets} widgets, their states {total / 1e6:.1f} MB as "
                  f"JSON (the largest {largest / 1e3:.0f} kB); cores {cores}, {args.busy} busy loops, "
                  f"load {os.getloadavg()[0]:.1f}", flush=True)
            singles = []
            for _ in range(args.singles):
                singles.append(bench.reload(None))
                print(line("reload", singles[-1]), flush=True)
            doubles = []
            for gap in DOUBLE_RELOAD_GAPS * args.doubles:
                doubles.append(bench.reload(gap))
                print(line(f"double reload {gap:.1f} s apart", doubles[-1]), flush=True)
            afters = []
            for gap in DOUBLE_RELOAD_GAPS * args.after:
                afters.append(bench.reload(gap, after_requests=True))
                print(line(f"double reload {gap:.1f} s after the first page's requests",
                           afters[-1]), flush=True)
            fast_singles, fast_doubles = [], []
            if args.fast:
                for path in (bench.session, bench.front):
                    lab.path = path
                    lab.kernel(BULK)
                for _ in range(args.fast):
                    fast_singles.append(bench.reload(None))
                    print(line("bulk: reload", fast_singles[-1]), flush=True)
                for gap in DOUBLE_RELOAD_GAPS[:args.fast]:
                    fast_doubles.append(bench.reload(gap))
                    print(line(f"bulk: double reload {gap:.1f} s apart", fast_doubles[-1]),
                          flush=True)
            print(f"load at the end {os.getloadavg()[0]:.1f}")
            for kind, runs in (("one by one, reload", singles),
                               ("one by one, double reload", doubles),
                               ("one by one, double reload after the first page's requests",
                                afters),
                               ("bulk, reload", fast_singles),
                               ("bulk, double reload", fast_doubles)):
                if runs:
                    print(summary(kind, runs, args.limit), flush=True)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


if __name__ == "__main__":
    main()
