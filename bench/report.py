#!/usr/bin/python3
"""Prints the figure table from the results that bench/run_all.sh left in
build-bench/bench-results (lookup.json from Google Benchmark, the others from the drivers).
Each figure is shown against its target; a figure whose run failed shows as such.

    bench/report.py [RESULTS_DIR]
"""

import json
import os
import platform
import sys

import benchlib as bl

rows = []


def load(name):
    path = os.path.join(RESULTS, name + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def row(num, what, measured, target="", ok=None):
    verdict = "" if ok is None else ("met" if ok else "MISSED")
    rows.append((num, what, measured, target, verdict))


def failed(num, what):
    row(num, what, "(run failed: see its .log)", "", False)


def idle_row(num, who, data, ticks, limit, extra=""):
    """CPU while idle: run time from schedstat, and the clock ticks of utime+stime, which
    a short burst of work can fall between; both must stay under the limit."""
    pct = data["idle_cpu_percent_schedstat"]
    row(num, f"CPU of {who} idle in the editor, {data['idle_seconds']:.0f} s",
        f"{pct:.3f}% of a core (ticks: {ticks}, {data['idle_cpu_percent_ticks']:.3f}%{extra})",
        f"< {limit}%", max(pct, data["idle_cpu_percent_ticks"]) < limit)


def lookup():
    data = load("lookup")
    if data is None:
        return failed("1", "Lookup")
    medians = {b["run_name"]: b for b in data["benchmarks"]
               if b.get("aggregate_name") == "median"}
    if not medians:  # a run without repetitions
        medians = {b["name"]: b for b in data["benchmarks"]}
    last, missing, plain = (medians.get(n) for n in
                            ("FindUser/last", "FindUser/missing", "SequentialRead"))
    if not (last and missing and plain):
        return failed("1", "Lookup")
    entries = int(last["entries"])
    ratio_last = last["real_time"] / plain["real_time"]
    ratio_missing = missing["real_time"] / plain["real_time"]
    row("1", f"Lookup, last of {entries:,} entries (median of {last.get('repetitions', 1)})",
        f"{last['real_time']:.2f} ms; plain read {plain['real_time']:.2f} ms: "
        f"{ratio_last:.2f}x", "<= 1.5x", ratio_last <= 1.5)
    row("", "Lookup, a name that is not there",
        f"{missing['real_time']:.2f} ms: {ratio_missing:.2f}x", "<= 1.5x", ratio_missing <= 1.5)
    row("", "Read calls for one lookup (plain read)",
        f"{int(last['read_calls'])} ({int(plain['read_calls'])}); one entry at a time would be "
        f"{entries:,}")


def memory():
    data = load("memory")
    if data is None:
        return failed("2", "Memory")
    big, small = data["big"], data["small"]
    hwm_diff = big["lookup_once"]["hwm_after_kb"] - small["lookup_once"]["hwm_after_kb"]
    row("2", "Peak RSS of a lookup process, 1M vs 10 users (VmHWM)",
        f"{big['lookup_once']['hwm_after_kb']:,} vs {small['lookup_once']['hwm_after_kb']:,} kB "
        f"({hwm_diff:+,} kB)", "within 1 MiB", abs(hwm_diff) <= 1024)
    diff = data["lookup_once_maxrss_diff_kb"]
    row("", "  the same, ru_maxrss",
        f"{big['lookup_once']['ru_maxrss_kb']:,} vs {small['lookup_once']['ru_maxrss_kb']:,} kB "
        f"({diff:+,} kB)", "within 1 MiB", abs(diff) <= 1024)
    diff = data["qscan_hwm_diff_kb"]
    row("", "  qscan after the lookup on a call (VmHWM)",
        f"{big['qscan']['hwm_kb']:,} vs {small['qscan']['hwm_kb']:,} kB ({diff:+,} kB)",
        "within 1 MiB", abs(diff) <= 1024)


def startup():
    data = load("startup")
    if data is None:
        return failed("3", "Start-up")
    s = data["exec_to_prompt_ms"]
    row("3", f"Start-up, exec to prompt, local call on a pty ({data['runs']} runs)",
        f"median {s['median']:.2f} ms (min {s['min']:.2f}, max {s['max']:.2f})")
    s = data["spawn_to_prompt_ms"]
    row("", "  from before the fork", f"median {s['median']:.2f} ms")


def output():
    data = load("output")
    if data is None:
        return failed("4", "Output")
    n = data["screen_write_calls"]
    row("4", "Write calls for one info screen and the prompt, ANSI",
        f"{n} ({data['screen_bytes']:,} bytes)", "<= 4", n <= 4)
    row("", "  before it, the echo and \"Looking up ...\" (sent before the scan)",
        f"{data['announcement_write_calls']} ({data['announcement_bytes']:,} bytes)")


def storm():
    data = load("storm")
    if data is None:
        return failed("10", "Negotiation storm")
    row("10", f"Peak RSS while a telnet caller sends {data['sent_mb']:.0f} MB of IAC DO 99 and "
        "reads nothing", f"{data['vmhwm_kb']:,} kB (at the prompt {data['vmhwm_at_prompt_kb']:,} "
        f"kB; {data['seconds']:.1f} s, door CPU {data['door_cpu_seconds']:.1f} s)", "< 8 MiB",
        data["vmhwm_kb"] < 8192)


def idle_echo():
    data = load("idle_echo")
    if data is None:
        return failed("5", "Idle and echo")
    idle_row("5", "a door", data, data["idle_cpu_ticks"], 0.5,
             f"; {data['idle_context_switches']} wake-ups")
    d, b = data["door_rtt_us"], data["bare_rtt_us"]
    row("", f"Echo round trip over TCP, median ({data['keys_each']} keys each, all on CPU "
        f"{data['echo_cpu']})",
        f"door {d['median']:.1f} us, bare {b['median']:.1f} us: {data['median_ratio']:.2f}x",
        "<= 1.5x", data["median_ratio"] <= 1.5)
    row("", "Echo round trip, p99",
        f"door {d['p99']:.1f} us, bare {b['p99']:.1f} us: {data['p99_ratio']:.2f}x "
        f"({data['door_p99_over_bare_median']:.2f}x the bare median)", "<= 5x",
        data["p99_ratio"] <= 5)
    row("", "  door CPU per echoed key", f"{data['door_cpu_us_per_key']:.1f} us")
    n = data["no_local_screen_rtt_us"]
    row("", "  echo median with no local screen",
        f"{n['median']:.1f} us: {data['no_local_screen_median_ratio']:.2f}x")


def nodes():
    data = load("nodes")
    if data is None:
        return failed("6", "Many nodes")
    idle_row("6", f"{data['doors']} doors", data, data["idle_cpu_ticks_total"], 5)
    right = data["answers_right"]
    a = data["answer_seconds"]
    row("", f"{data['lookups']} lookups at once on the 1M board ({data['distinct_names']} names)",
        f"{right} right; Enter to prompt median {a['median']:.2f} s, max {a['max']:.2f} s",
        "all right", right == data["lookups"] and data["exit_codes_zero"] == data["doors"])
    row("", "  resident memory per door", f"max {data['rss_kb_per_door']['max']:,} kB")


def lookup_line():
    data = load("lookup_line")
    if data is None:
        return failed("7", "Lookup over the line")
    first, rd = data["first_byte_ms"], data["plain_read_ms"]
    ratios = data["first_byte_ratio"]
    row("7", f"Lookup asked over a socket, Enter to the answer's first byte, last of "
        f"{data['entries']:,} entries (median of {data['rounds']})",
        f"{first['found']['median']:.2f} ms; C read in {data['block_bytes']:,}-byte blocks "
        f"{rd['median']:.2f} ms: {ratios['found']:.2f}x", "<= 1.2x", ratios["found"] <= 1.2)
    row("", "  a name that is not there",
        f"{first['missing']['median']:.2f} ms: {ratios['missing']:.2f}x", "<= 1.2x",
        ratios["missing"] <= 1.2)
    row("", "  the slower of the two against a C read in 64 KiB blocks",
        f"{data['ratio_64k']:.2f}x (C read {data['plain_read_64k_ms']['median']:.2f} ms)")


def userbases():
    data = load("userbases")
    if data is None:
        return failed("7b", "The boards' own user bases")
    for kind in ("synchronet", "wwiv"):
        d = data[kind]
        first, rd, peak = d["first_byte_ms"], d["plain_read_ms"], d["peak_kb"]
        row("7b" if kind == "synchronet" else "", f"{kind}: lookup over a socket, last of "
            f"{d['users']:,} users and a name not there (median of {data['rounds']})",
            f"{first['found']['median']:.2f} / {first['missing']['median']:.2f} ms; C read of "
            f"{os.path.basename(d['scanned'])} {rd['median']:.2f} ms: {d['ratio']:.2f}x",
            "<= 1.2x", d["ratio"] <= 1.2)
        row("", f"  peak memory, {d['users']:,} vs 10 users",
            f"{peak[str(d['users'])]:,} vs {peak['10']:,} kB", "within 1 MiB",
            abs(peak["diff"]) <= 1024)


def enigma_mystic():
    data = load("enigma_mystic")
    if data is None:
        return failed("7c", "ENiGMA and Mystic user bases")
    limits = {"enigma": 2048, "mystic": 1024}
    for kind in ("enigma", "mystic"):
        d = data[kind]
        first, base, hwm = d["door_first_byte_ms"], d["yardstick_ms"], d["hwm_kb"]
        for i, name in enumerate(first):
            row("7c" if kind == "enigma" and i == 0 else "",
                f"{kind}: lookup over a socket, {d['users']:,} users, {name} "
                f"(median of {data['rounds']})",
                f"{first[name]['median']:.2f} ms; C {base[name]['median']:.2f} ms: "
                f"{d['ratio'][name]:.2f}x", "<= 1.2x", d["ratio"][name] <= 1.2)
        row("", f"  peak memory, {d['users']:,} vs 10 users",
            f"{hwm['1000000']:,} vs {hwm['10']:,} kB", f"within {limits[kind] // 1024} MiB",
            abs(hwm["diff"]) <= limits[kind])


def wakeups():
    data = load("wakeups")
    if data is None:
        return failed("8", "Wake-ups")
    row("8", f"Wake-ups at the prompt, no local screen, {data['seconds']:.0f} s",
        f"{data['headless_wakeups']} ({data['headless_per_minute']:.1f} a minute); with a local "
        f"screen {data['screen_wakeups']}", "<= 1 a minute", data["headless_per_minute"] <= 1.0)


def watch():
    data = load("watch")
    if data is None:
        return failed("9", "Watching a node")
    idle_row("9", "a door with a watcher", data, data["idle_cpu_ticks"], 0.05,
             f"; {data['idle_context_switches']} wake-ups")
    w, b = data["watched_rtt_us"], data["bare_rtt_us"]
    row("", f"Echo with a watcher attached, median ({data['keys_each']} keys each)",
        f"door {w['median']:.1f} us, bare {b['median']:.1f} us: "
        f"{data['watched_median_ratio']:.2f}x", "<= 1.5x", data["watched_median_ratio"] <= 1.5)
    s, b = data["stalled_rtt_us"], data["bare_stalled_rtt_us"]
    row("", "Echo with a stalled watcher too, median",
        f"door {s['median']:.1f} us, bare {b['median']:.1f} us: "
        f"{data['stalled_median_ratio']:.2f}x ({data['stalled_over_watched_median']:.2f}x "
        "the watched echo)", "<= 1.5x", data["stalled_median_ratio"] <= 1.5)
    rss = data["rss_kb_every_50_lookups"]
    row("", f"Resident memory over {data['lookups_past_stalled']} lookups past a stalled "
        "watcher", f"{rss[0]:,} to {rss[-1]:,} kB (peak {data['hwm_kb']:,} kB)",
        "flat (< 256 kB growth)", data["rss_growth_kb"] < 256)


def main():
    for part in (lookup, memory, startup, output, idle_echo, nodes, lookup_line, userbases,
                 enigma_mystic, wakeups, watch, storm):
        part()
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f
                       if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(f"\nQuillscan benchmarks: {platform.node()}, {cpu}, {os.cpu_count()} CPUs, "
          f"Linux {platform.release()}\n")
    widths = [max(len(str(r[i])) for r in rows + [("#", "Figure", "Measured", "Target", "")])
              for i in range(5)]
    header = ("#", "Figure", "Measured", "Target", "")
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    return 1 if any(r[4] == "MISSED" and "failed" in r[2] for r in rows) else 0


RESULTS = sys.argv[1] if len(sys.argv) > 1 else bl.RESULTS

if __name__ == "__main__":
    bl.answer_help(__doc__)
    sys.exit(main())
