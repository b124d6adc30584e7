"""Synthesised sound effects and the announcer's count-down voice."""
import math
import os
import random
import shutil
import struct
import subprocess
import tempfile
import wave

RATE = 22050
PEAK = 0.85  # keep clear of full scale


def write_wav(path, samples, rate=RATE):
    # Every sound starts from silence: a sound that begins mid-wave clicks,
    # and one held at rate 0 would sit at a constant offset.
    samples = list(samples)
    ramp = min(len(samples), max(1, int(rate * 0.002)))
    for i in range(ramp):
        samples[i] *= i / ramp
    peak = max(1e-9, max(abs(s) for s in samples))
    g = PEAK / peak
    data = bytearray()
    for s in samples:
        v = int(round(s * g * 32767))
        data += struct.pack("<h", max(-32767, min(32767, v)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))


def env(t, attack, decay):
    a = min(1.0, t / attack) if attack > 0 else 1.0
    return a * math.exp(-t / decay)


def fade_tail(samples, ms=8):
    n = min(len(samples), int(RATE * ms / 1000))
    for i in range(n):
        samples[-1 - i] *= i / n
    return samples


def pop():
    n = int(RATE * 0.14)
    out = []
    ph = 0.0
    rng = random.Random(11)
    for i in range(n):
        t = i / RATE
        f = 180 + 900 * math.exp(-t / 0.018)
        ph += 2 * math.pi * f / RATE
        click = rng.uniform(-1, 1) * math.exp(-t / 0.002) * 0.5
        out.append(math.sin(ph) * env(t, 0.001, 0.035) + click)
    return fade_tail(out)


def brick_break(seed, base):
    """Clicky, glassy crack: a noise transient through resonators plus a few
    inharmonic partials that ring out quickly."""
    rng = random.Random(seed)
    n = int(RATE * 0.26)
    out = [0.0] * n
    # resonant band-pass filters fed with a short noise burst
    for freq, q, gain in ((base, 45, 1.0), (base * 2.31, 55, 0.7), (base * 3.87, 65, 0.45)):
        w0 = 2 * math.pi * freq / RATE
        alpha = math.sin(w0) / (2 * q)
        b0, a0, a1, a2 = alpha, 1 + alpha, -2 * math.cos(w0), 1 - alpha
        x1 = x2 = y1 = y2 = 0.0
        for i in range(n):
            t = i / RATE
            x = rng.uniform(-1, 1) * math.exp(-t / 0.006) if t < 0.04 else 0.0
            y = (b0 * x - b0 * x2 - a1 * y1 - a2 * y2) / a0
            x2, x1, y2, y1 = x1, x, y1, y
            out[i] += y * gain * math.exp(-t / 0.07)
    peak = max(abs(v) for v in out) or 1.0
    out = [v / peak for v in out]
    # a short knock gives the break some weight
    for i in range(n):
        t = i / RATE
        out[i] += 0.45 * math.sin(2 * math.pi * (base * 0.11) * t) * env(t, 0.001, 0.03)
    # the dry click on top
    for i in range(int(RATE * 0.004)):
        out[i] += rng.uniform(-1, 1) * 0.4 * (1 - i / (RATE * 0.004))
    return fade_tail(out)


def klong():
    # struck metal bar: inharmonic modes with different decay times
    n = int(RATE * 0.55)
    modes = [(410, 1.0, 0.32), (1127, 0.55, 0.22), (2210, 0.35, 0.14), (3654, 0.22, 0.08), (5460, 0.12, 0.05)]
    rng = random.Random(5)
    out = []
    for i in range(n):
        t = i / RATE
        s = 0.0
        for f, a, d in modes:
            s += a * math.sin(2 * math.pi * f * t * (1 + 0.002 * math.exp(-t / 0.05))) * math.exp(-t / d)
        s *= min(1.0, t / 0.0015)
        s += rng.uniform(-1, 1) * math.exp(-t / 0.003) * 0.3
        out.append(s)
    return fade_tail(out)


def powerup():
    # quick rising arpeggio of bell tones
    notes = [523.25, 659.25, 783.99, 1046.5, 1318.5]
    step = 0.06
    n = int(RATE * (step * len(notes) + 0.35))
    out = [0.0] * n
    for k, f in enumerate(notes):
        start = int(RATE * step * k)
        for i in range(start, n):
            t = (i - start) / RATE
            e = min(1.0, t / 0.004) * math.exp(-t / 0.16)
            s = math.sin(2 * math.pi * f * t) + 0.35 * math.sin(2 * math.pi * f * 2.76 * t) * math.exp(-t / 0.05) \
                + 0.2 * math.sin(2 * math.pi * f * 5.4 * t) * math.exp(-t / 0.02)
            out[i] += s * e * (0.7 + 0.3 * k / len(notes))
    # a soft shimmer that rises with the notes
    ph = 0.0
    for i in range(n):
        t = i / RATE
        ph += 2 * math.pi * (900 + 1800 * min(1.0, t / 0.35)) / RATE
        out[i] += 0.08 * math.sin(ph) * math.sin(math.pi * min(1.0, t / (n / RATE)))
    return fade_tail(out)


def tone_word(freq, dur=0.35):
    n = int(RATE * dur)
    return fade_tail([math.sin(2 * math.pi * freq * i / RATE) * env(i / RATE, 0.01, 0.15) for i in range(n)])


def read_wav_mono(path):
    with wave.open(path, "rb") as w:
        ch, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(frames)
    if width != 2:
        raise RuntimeError(f"{path}: expected 16-bit samples")
    vals = struct.unpack("<%dh" % (len(raw) // 2), raw)
    if ch > 1:
        vals = [sum(vals[i:i + ch]) / ch for i in range(0, len(vals), ch)]
    return [v / 32768.0 for v in vals], rate


def trim(samples, rate, thresh=0.02, pad_ms=15):
    peak = max(abs(s) for s in samples) or 1.0
    idx = [i for i, s in enumerate(samples) if abs(s) > thresh * peak]
    if not idx:
        return samples
    pad = int(rate * pad_ms / 1000)
    return samples[max(0, idx[0] - pad):min(len(samples), idx[-1] + pad)]


def announcer(word, fallback_freq):
    exe = shutil.which("espeak-ng")
    if not exe:
        print(f"warning: espeak-ng not found, using a tone for '{word}'")
        return tone_word(fallback_freq), RATE
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "w.wav")
        # a lower, slower, slightly emphatic voice suits a count-down
        subprocess.run([exe, "-v", "en-us", "-s", "135", "-p", "38", "-a", "180", "-w", path, word],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        samples, rate = read_wav_mono(path)
    samples = trim(samples, rate)
    n = len(samples)
    fade = int(rate * 0.01)
    for i in range(min(fade, n)):
        samples[i] *= i / fade
        samples[n - 1 - i] *= i / fade
    return samples, rate


def all_sounds():
    out = {
        "sounds/pop.wav": (pop(), RATE),
        "sounds/key_drop1.wav": (brick_break(101, 1650), RATE),
        "sounds/key_drop2.wav": (brick_break(202, 1420), RATE),
        "sounds/klong.wav": (klong(), RATE),
        "sounds/powerup.wav": (powerup(), RATE),
    }
    for word, num, f in (("three", 3, 440), ("two", 2, 494), ("one", 1, 587)):
        out[f"sounds/announcer/{num}.wav"] = announcer(word, f)
    return out
