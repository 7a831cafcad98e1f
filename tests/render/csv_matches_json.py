"""qvscope-render's spreadsheet read back as a spreadsheet program reads it, with Python's csv
module, against the JSON lines of the same run: a row per input in the inputs' order, failed
inputs too with their error, and every figure the JSON's own, in its base unit.

    python3 csv_matches_json.py QVSCOPE_RENDER SCRATCH_FOLDER
"""

import csv
import json
import os
import subprocess
import sys

# The columns, and where each figure is in a JSON line: keys, indices into lists, EACH for every
# element of a list and len for a list's length.
EACH = "*"
# Each value of an object as NAME=VALUE, the value as JSON writes it.
PAIRS = "="

COLUMNS = {
    "path": ("file", "path"),
    "error": ("error",),
    "verdict": ("verdict", "pass"),
    "reasons": ("verdict", "reasons"),
    "findings": ("findings", EACH, "kind"),
    "container": ("file", "container"),
    "codec": ("file", "codec"),
    "sample_rate_hz": ("file", "sample_rate"),
    "channels": ("file", "channels"),
    "bits_per_sample": ("file", "bits_per_sample"),
    "seconds": ("file", "seconds"),
    "damaged_seconds": ("file", "damage", "seconds"),
    "format_changes": ("file", "format_changes", len),
    "integrated_lufs": ("loudness", "integrated_lufs"),
    "range_lu": ("loudness", "range_lu"),
    "max_momentary_lufs": ("loudness", "max_momentary_lufs"),
    "max_short_term_lufs": ("loudness", "max_short_term_lufs"),
    "true_peak_l_dbtp": ("loudness", "true_peak_dbtp", 0),
    "true_peak_r_dbtp": ("loudness", "true_peak_dbtp", 1),
    "sample_peak_l_dbfs": ("sample_peak_dbfs", 0),
    "sample_peak_r_dbfs": ("sample_peak_dbfs", 1),
    "mono_fold_integrated_lufs": ("loudness", "mono_fold", "integrated_lufs"),
    "mono_fold_difference_lu": ("loudness", "mono_fold", "difference_lu"),
    "correlation_min": ("correlation", "min"),
    "correlation_min_at_seconds": ("correlation", "min_at_seconds"),
    "correlation_mean": ("correlation", "mean"),
    "share_below_0": ("correlation", "share_below_0"),
    "silent_seconds": ("silent_seconds",),
    "head_silence_seconds": ("silence", "head_seconds"),
    "tail_silence_seconds": ("silence", "tail_seconds"),
    "correlation_whole_file": ("channels_compared", "correlation_whole_file"),
    "polarity_inverted": ("channels_compared", "polarity_inverted"),
    "silent_channel_stretches": ("channels_compared", "silent_stretches"),
    "dc_offset_l": ("dc_offset", 0),
    "dc_offset_r": ("dc_offset", 1),
    "clipping_runs": ("clipping", "runs"),
    "out_of_phase_stretches": ("out_of_phase", "count"),
    "warnings": ("warnings",),
    "true_peaks_dbtp": ("channels", PAIRS, "true_peak_dbtp"),
    "downmix_integrated_lufs": ("downmix", "integrated_lufs"),
    "downmix_true_peak_l_dbtp": ("downmix", "true_peak_dbtp", 0),
    "downmix_true_peak_r_dbtp": ("downmix", "true_peak_dbtp", 1),
    "downmix_mono_fold_difference_lu": ("downmix", "mono_fold", "difference_lu"),
}


def at(line, path):
    value = line
    for i, key in enumerate(path):
        if isinstance(value, list) and key == EACH:
            return [at(element, path[i + 1:]) for element in value]
        if isinstance(value, dict) and key == PAIRS:
            return [f"{name}={json.dumps(at(element, path[i + 1:]))}" for name, element in value.items()]
        if isinstance(value, list) and key is len:
            value = len(value)
        elif isinstance(value, dict):
            value = value.get(key)
        elif isinstance(value, list) and isinstance(key, int) and key < len(value):
            value = value[key]
        else:
            return None
    return value


def expected_cell(value):
    """What a cell holds for a JSON value, as a spreadsheet reads it back."""
    if value is None:
        return None
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return "; ".join(str(v) for v in value)
    return value


def main():
    render, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)

    def make(name, source, codec):
        path = os.path.join(scratch, name)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source,
                        "-c:a", codec, path], check=True)
        return path

    # Two files outside the limits (one of them mono), two inside (one a 5.1 programme), names a
    # spreadsheet must quote, and an input that is not there.
    inputs = [
        make("loud, wide.wav", "sine=f=1000:d=3:sample_rate=48000,volume=14dB,pan=stereo|c0=c0|c1=-1*c0", "pcm_s24le"),
        make("quiet.flac", "anoisesrc=c=pink:r=44100:a=0.05:d=4", "flac"),
        make('say "hi".wav', "sine=f=440:d=2:sample_rate=48000,volume=-4dB,pan=stereo|c0=c0|c1=c0", "pcm_s16le"),
        # A 5.1 programme at -23 LUFS: the same tone on every channel, the LFE's left out.
        make("surround.wav", "aevalsrc=exprs=0.0415*sin(2*PI*1000*t):c=5.1:s=48000:d=3", "pcm_s24le"),
        os.path.join(scratch, "missing.wav"),
    ]
    sheet = os.path.join(scratch, "run.csv")
    run = subprocess.run([render, *inputs, "--json", "--csv", sheet, "-o", scratch, "--loudness", "-23+-3",
                          "--max-true-peak", "-1"], capture_output=True, text=True)
    assert run.returncode == 1, f"exit {run.returncode}: {run.stderr}"

    lines = [json.loads(text) for text in run.stdout.splitlines()]
    with open(sheet, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))

    assert len(rows) == len(inputs) == len(lines), (len(rows), len(lines))
    assert list(rows[0].keys()) == list(COLUMNS), list(rows[0].keys())

    for row, line, given in zip(rows, lines, inputs):
        assert row["path"] == given, (row["path"], given)

        for column, path in COLUMNS.items():
            want = expected_cell(at(line, path))
            cell = row[column]

            if want is None:
                assert cell == "", f"{given}, {column}: {cell!r} where the JSON has none"
            elif isinstance(want, (int, float)):
                assert cell != "" and float(cell) == float(want), f"{given}, {column}: {cell!r} against {want!r}"
            else:
                assert cell == want, f"{given}, {column}: {cell!r} against {want!r}"

    verdicts = [row["verdict"] for row in rows]
    assert verdicts == ["false", "false", "true", "true", ""], verdicts
    assert rows[4]["error"] == "no such file", rows[4]
    assert rows[3]["true_peaks_dbtp"].startswith("L=") and rows[3]["true_peaks_dbtp"].count("=") == 6, rows[3]
    assert "outside -23+-3 LUFS" in rows[1]["reasons"], rows[1]
    # The loud, wide file has R inverted; the others have nothing wrong with them.
    assert rows[0]["findings"] == "inverted-channel; out-of-phase", rows[0]
    assert [row["findings"] for row in rows[1:]] == ["", "", "", ""], rows
    print(f"{len(rows)} rows match the JSON lines")


if __name__ == "__main__":
    main()
