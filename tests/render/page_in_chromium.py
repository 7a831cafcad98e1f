"""qvscope-render's page (--html) as a browser shows it: a page of a passing and a failing file,
and of one that passes with a dead channel, opened in headless Chromium, which takes a
screenshot and logs its network. The screenshot must show a page (many colours, none filling
it), with the pass and fail colours and the findings' colour of the page's own style sheet in
its pixels; and nothing on the page may have asked for anything from elsewhere.
A copy of the page with a picture from elsewhere planted in it shows that the log would say so.

    python3 page_in_chromium.py QVSCOPE_RENDER SCRATCH_FOLDER

Exits 77, which CTest takes as skipped, where Chromium is not installed.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
WIDTH, HEIGHT = 1000, 1100


def make(scratch, name, source):
    path = os.path.join(scratch, name)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:a", "pcm_s16le", path], check=True)
    return path


def chromium(browser, page, shot, net_log, profile, errors):
    """Starts Chromium on the page, as root in CI: a fresh profile, and every request it makes
    refused (a proxy nobody listens at, names that resolve to nothing), so that one that slipped
    through would fail loudly rather than fetch."""
    return subprocess.Popen([browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                             f"--window-size={WIDTH},{HEIGHT}", f"--user-data-dir={profile}", "--no-first-run",
                             "--disable-extensions", "--disable-background-networking", "--disable-component-update",
                             "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
                             f"--log-net-log={net_log}", f"--screenshot={shot}", "file://" + page],
                            stdout=subprocess.DEVNULL, stderr=errors)


def page_requests(net_log, page):
    """The URLs requested on a page's behalf, but the page itself and data: URIs. Chromium asks
    its own servers for updates and the time whatever it shows; those requests have no origin as
    their initiator. A request from a page carries the page's origin, "null" for a file."""
    with open(net_log, encoding="utf-8") as f:
        log = json.load(f)

    start = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    urls = {e["params"]["url"] for e in log["events"]
            if e["type"] == start and "url" in e.get("params", {}) and e["params"].get("initiator") != "not an origin"}
    return {url for url in urls if url != "file://" + page and not url.startswith("data:")}


def pixels(png):
    """The RGB pixels of an 8-bit RGB or RGBA PNG without interlacing, with zlib alone."""
    with open(png, "rb") as f:
        data = f.read()

    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length

    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(idat)
    previous = bytearray(stride)
    out = []

    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out.extend(tuple(row[x:x + 3]) for x in range(0, stride, step))
        previous = row

    return out


def verdict_colour(html, verdict, variable="verdict"):
    found = re.search(r"\." + verdict + r" \{ --" + variable + r": #([0-9a-f]{6}); \}", html)
    assert found, f"no colour for .{verdict} in the page's style sheet"
    return tuple(bytes.fromhex(found.group(1)))


def main():
    render, scratch = sys.argv[1], sys.argv[2]
    browser = shutil.which("chromium")
    if browser is None:
        print("chromium is not installed")
        sys.exit(SKIPPED)

    os.makedirs(scratch, exist_ok=True)
    inputs = [make(scratch, "passes.wav", "sine=f=1000:d=2:sample_rate=48000,pan=stereo|c0=c0|c1=c0"),
              make(scratch, "fails.wav", "sine=f=1000:d=2:sample_rate=48000,volume=24dB,pan=stereo|c0=c0|c1=-1*c0"),
              make(scratch, "dead left.wav", "sine=f=1000:d=2:sample_rate=48000,pan=stereo|c0=0*c0|c1=c0")]
    page = os.path.join(scratch, "run.html")
    run = subprocess.run([render, *inputs, "--html", page, "-o", scratch, "--max-true-peak", "-1", "--min-correlation", "0"],
                         capture_output=True, text=True)
    assert run.returncode == 3, f"exit {run.returncode}: {run.stderr}"

    with open(page, encoding="utf-8") as f:
        html = f.read()

    planted = os.path.join(scratch, "planted.html")
    with open(planted, "w", encoding="utf-8") as f:
        f.write(html.replace("<main>", '<main><img src="http://qvscope.invalid/planted.png">', 1))

    # Both pages at once, to keep the test short.
    browsers = {}
    with tempfile.TemporaryDirectory() as profiles:
        for name, path in (("page", page), ("planted", planted)):
            with open(os.path.join(scratch, name + ".chromium.txt"), "w") as errors:
                browsers[name] = chromium(browser, path, os.path.join(scratch, name + ".png"), os.path.join(scratch, name + ".netlog.json"),
                                          os.path.join(profiles, name), errors)
        for name, process in browsers.items():
            assert process.wait(timeout=120) == 0, f"chromium on {name}: exit {process.returncode}, see {name}.chromium.txt"

    assert "http://qvscope.invalid/planted.png" in page_requests(os.path.join(scratch, "planted.netlog.json"), planted), \
        "the network log does not show the planted picture's request"
    asked = page_requests(os.path.join(scratch, "page.netlog.json"), page)
    assert not asked, f"the page asked for {asked}"

    shot = pixels(os.path.join(scratch, "page.png"))
    assert len(shot) == WIDTH * HEIGHT, len(shot)
    counts = {}
    for pixel in shot:
        counts[pixel] = counts.get(pixel, 0) + 1

    commonest = max(counts.values())
    assert len(counts) >= 64 and commonest < 0.9 * len(shot), f"a blank page: {len(counts)} colours, the commonest on {commonest} pixels"

    # A badge alone is some thousand pixels of its colour; without an unreadable file, no amber.
    for verdict in ("pass", "fail"):
        seen = counts.get(verdict_colour(html, verdict), 0)
        assert seen >= 500, f"the {verdict} colour on {seen} pixels"
    assert verdict_colour(html, "error") not in counts, "the colour of a file that could not be read"

    # The failing file's findings, and the dead channel of one that passed, in their own colour;
    # without a damaged file, not its.
    seen = counts.get(verdict_colour(html, "finding", "mark"), 0)
    assert seen >= 500, f"the findings' colour on {seen} pixels"
    assert verdict_colour(html, "damaged", "mark") not in counts, "the colour of a damaged file"

    print(f"the page shows {len(counts)} colours, its verdicts' among them, and asked for nothing")


if __name__ == "__main__":
    main()
