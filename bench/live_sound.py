#!/usr/bin/python3
"""Compares a recording of live sound with the offline render of the same run.

    live_sound.py RENDER.wav RECORDING.raw RATE [--step S] [--launch T]

RECORDING.raw is 16-bit stereo at RATE (as parec writes it); T is the moment the program
was started, in seconds into the recording. Prints where the first note is heard, how the
recording's offset from the render moves over the run (drift), and every stretch of exact
silence in the recording that the render does not have there.
"""
import argparse
import sys
import wave

import numpy as np


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"{path}: not 16-bit")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
        return data.mean(axis=1, dtype=np.float32), w.getframerate()


def to_rate(x, rate, out_rate):
    if rate == out_rate:
        return x
    t = np.arange(int(len(x) * out_rate / rate), dtype=np.float64) * (rate / out_rate)
    return np.interp(t, np.arange(len(x), dtype=np.float64), x).astype(np.float32)


def best_lag(block, signal):
    """Lag of block within signal with the highest normalised correlation, and that correlation."""
    signal = signal.astype(np.float64)
    block = block.astype(np.float64)
    n = len(signal) + len(block)
    size = 1 << (n - 1).bit_length()
    f = np.fft.rfft(signal, size) * np.conj(np.fft.rfft(block, size))
    corr = np.fft.irfft(f, size)[: len(signal) - len(block) + 1]
    c = np.concatenate(([0.0], np.cumsum(signal**2)))
    energy = c[len(block) :] - c[: len(c) - len(block)]
    norm = np.sqrt(np.maximum(energy, 1e-9) * np.sum(block**2))
    score = corr / norm
    k = int(np.argmax(score))
    return k, float(score[k])


def silent_runs(x, shortest):
    """(start, length) of every run of exact zeros (all channels) at least shortest long."""
    zero = np.all(x == 0, axis=1).astype(np.int8)
    del x
    edges = np.diff(np.concatenate(([0], zero, [0])))
    starts = np.flatnonzero(edges == 1)
    ends = np.flatnonzero(edges == -1)
    keep = ends - starts >= shortest
    return list(zip(starts[keep], (ends - starts)[keep]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("render")
    ap.add_argument("recording")
    ap.add_argument("rate", type=int)
    ap.add_argument("--step", type=float, default=5.0, help="seconds between drift measurements")
    ap.add_argument("--launch", type=float, default=0.0)
    a = ap.parse_args()

    rate = a.rate
    ref_mono, ref_rate = read_wav(a.render)
    ref_mono = to_rate(ref_mono, ref_rate, rate)
    rec = np.fromfile(a.recording, dtype="<i2")
    rec = rec[: len(rec) // 2 * 2].reshape(-1, 2)
    rec_mono = rec.mean(axis=1, dtype=np.float32)

    loud = np.flatnonzero(np.abs(ref_mono) > 64)
    if len(loud) == 0 or not np.any(rec_mono):
        sys.exit("nothing to compare: the render or the recording is silent")
    first = int(loud[0])
    # The opening: the first half second of music from the first note, found anywhere in
    # the first part of the recording.
    block = int(0.5 * rate)
    lag, score = best_lag(ref_mono[first : first + block], rec_mono[: int((a.launch + 10) * rate)])
    offset0 = lag - first  # recording index = render index + offset
    print(f"first note: {first / rate:.3f} s into the render; heard {lag / rate - a.launch:.3f} s after the launch "
          f"(match {score:.3f}{'' if score > 0.9 else ', NOT the opening'})")

    # Drift: the offset of one-second blocks all through the run, each looked for near the last.
    offsets = [(first, offset0, score)]
    step = int(a.step * rate)
    search = int(0.3 * rate)
    block = rate
    offset = offset0
    for at in range(first + step, len(ref_mono) - block, step):
        piece = ref_mono[at : at + block]
        if np.sum(piece.astype(np.float64) ** 2) < block * 100.0:
            continue  # too quiet to place
        lo = at + offset - search
        hi = at + offset + block + search
        if lo < 0 or hi > len(rec_mono):
            break
        k, s = best_lag(piece, rec_mono[lo:hi])
        if s < 0.8:
            offsets.append((at, None, s))
            continue
        offset = lo + k - at
        offsets.append((at, offset, s))
    placed = [(at, o) for at, o, _ in offsets if o is not None]
    drift = [(o - offset0) * 1000.0 / rate for _, o in placed]
    lost = sum(1 for _, o, _ in offsets if o is None)
    print(f"drift over {placed[-1][0] / rate - first / rate:.0f} s ({len(placed)} places): "
          f"from {min(drift):+.1f} to {max(drift):+.1f} ms, at the end {drift[-1]:+.1f} ms"
          f"{f'; {lost} blocks not found' if lost else ''}")
    every = max(1, len(placed) // 12)
    print("  drift (s: ms): " + "  ".join(f"{(at - first) / rate:.0f}: {d:+.1f}" for (at, _), d in
                                          list(zip(placed, drift))[::every]))

    # Silence the render does not have: exact zeros of at least 2 ms in the recording, within
    # the music, where the render sounds.
    def offset_at(i):
        j = np.searchsorted([at for at, _ in placed], i - offset0)
        return placed[min(max(j - 1, 0), len(placed) - 1)][1]

    gaps = []
    end_of_music = placed[-1][0] + offset_at(placed[-1][0]) + block
    for start, length in silent_runs(rec, int(0.002 * rate)):
        if start < lag or start > end_of_music:
            continue
        r0 = start - offset_at(start)
        r = ref_mono[max(r0, 0) : max(r0, 0) + length]
        if len(r) and np.any(np.abs(r) > 0):
            gaps.append((r0 / rate, length * 1000.0 / rate))
    print(f"dropouts (silence the render does not have): {len(gaps)}")
    for t, ms in gaps[:50]:
        print(f"  at {t:8.3f} s of the music: {ms:.1f} ms")


if __name__ == "__main__":
    main()
