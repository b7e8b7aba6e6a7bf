#!/usr/bin/env python3
"""Writes a whisper.cpp model file (ggml format, as whisper.cpp's
convert-pt-to-ggml.py lays it out) with Whisper's real English vocabulary,
a real mel filter bank and fixed pseudo-random weights.

The words such a model gives are meaningless; it exercises the real loading
and decoding code. Shapes: "test" (tiny, loads in a blink), "tiny.en" and
"base.en" (the real sizes, for benchmarks).

The vocabulary is GPT-2's byte-level BPE (encoder.json), which is the
English Whisper models' own, less <|endoftext|>.
"""
import argparse
import json
import math
import random
import struct
import zlib

SHAPES = {
    # width, heads, audio layers, text layers
    "test": (64, 2, 1, 1),
    "tiny.en": (384, 6, 4, 4),
    "base.en": (512, 8, 6, 6),
}
N_VOCAB_EN = 51864
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_MELS = 80
N_FFT = 400
SAMPLE_RATE = 16000


def bytes_to_unicode():
    bs = (list(range(ord("!"), ord("~") + 1)) +
          list(range(ord("¡"), ord("¬") + 1)) +
          list(range(ord("®"), ord("ÿ") + 1)))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, [chr(c) for c in cs]))


def load_tokens(path):
    with open(path, encoding="utf-8") as f:
        raw = json.load(f)
    raw.pop("<|endoftext|>", None)
    decoder = {v: k for k, v in bytes_to_unicode().items()}
    tokens = sorted(raw.items(), key=lambda kv: kv[1])
    return [bytes(decoder[c] for c in token) for token, _ in tokens]


def hz_to_mel(f):  # Slaney's scale, as Whisper's filters use
    f_sp = 200.0 / 3
    mel = f / f_sp
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = math.log(6.4) / 27.0
    if f >= min_log_hz:
        mel = min_log_mel + math.log(f / min_log_hz) / logstep
    return mel


def mel_to_hz(m):
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = math.log(6.4) / 27.0
    if m >= min_log_mel:
        return min_log_hz * math.exp(logstep * (m - min_log_mel))
    return f_sp * m


def mel_filters():
    bins = N_FFT // 2 + 1
    fft_freqs = [i * SAMPLE_RATE / N_FFT for i in range(bins)]
    lo, hi = hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2)
    mel_f = [mel_to_hz(lo + (hi - lo) * i / (N_MELS + 1))
             for i in range(N_MELS + 2)]
    rows = []
    for m in range(N_MELS):
        enorm = 2.0 / (mel_f[m + 2] - mel_f[m])
        row = []
        for f in fft_freqs:
            lower = (f - mel_f[m]) / (mel_f[m + 1] - mel_f[m])
            upper = (mel_f[m + 2] - f) / (mel_f[m + 2] - mel_f[m + 1])
            row.append(max(0.0, min(lower, upper)) * enorm)
        rows.append(row)
    return rows


class Weights:
    """Fixed pseudo-random values: one table, read from a place that
    depends on the tensor's name, so writing a large model stays fast."""

    def __init__(self, seed):
        rng = random.Random(seed)
        count = 1 << 16
        values = [rng.gauss(0.0, 1.0) for _ in range(count)]
        self.f16 = struct.pack("<%de" % count, *values)
        self.f32 = struct.pack("<%df" % count, *values)

    def take(self, table, name, nbytes, scale_table):
        start = (zlib.crc32(name.encode()) * 8) % (len(table) // 2)
        reps = (start + nbytes) // len(table) + 1
        return (scale_table * reps)[start:start + nbytes]


def tensors(width, audio_layers, text_layers):
    s = width

    def block(prefix, cross):
        out = [(prefix + "mlp_ln.weight", (s,)), (prefix + "mlp_ln.bias", (s,)),
               (prefix + "mlp.0.weight", (4 * s, s)),
               (prefix + "mlp.0.bias", (4 * s,)),
               (prefix + "mlp.2.weight", (s, 4 * s)),
               (prefix + "mlp.2.bias", (s,))]
        for a in ["attn"] + (["cross_attn"] if cross else []):
            out += [(prefix + a + "_ln.weight", (s,)),
                    (prefix + a + "_ln.bias", (s,)),
                    (prefix + a + ".query.weight", (s, s)),
                    (prefix + a + ".query.bias", (s,)),
                    (prefix + a + ".key.weight", (s, s)),
                    (prefix + a + ".value.weight", (s, s)),
                    (prefix + a + ".value.bias", (s,)),
                    (prefix + a + ".out.weight", (s, s)),
                    (prefix + a + ".out.bias", (s,))]
        return out

    # numpy order (the file stores dimensions reversed)
    out = [("encoder.positional_embedding", (N_AUDIO_CTX, s)),
           ("encoder.conv1.weight", (s, N_MELS, 3)),
           ("encoder.conv1.bias", (s, 1)),
           ("encoder.conv2.weight", (s, s, 3)),
           ("encoder.conv2.bias", (s, 1))]
    for i in range(audio_layers):
        out += block("encoder.blocks.%d." % i, False)
    out += [("encoder.ln_post.weight", (s,)), ("encoder.ln_post.bias", (s,)),
            ("decoder.positional_embedding", (N_TEXT_CTX, s)),
            ("decoder.token_embedding.weight", (N_VOCAB_EN, s))]
    for i in range(text_layers):
        out += block("decoder.blocks.%d." % i, True)
    out += [("decoder.ln.weight", (s,)), ("decoder.ln.bias", (s,))]
    return out


def write_model(out, shape, vocab_path, seed, foreign_vocabulary):
    width, heads, audio_layers, text_layers = SHAPES[shape]
    tokens = load_tokens(vocab_path)
    if foreign_vocabulary:
        # Same size, but no English words: a model for other tokens.
        tokens = [b"\xe3\x81" + bytes([0x80 + i % 64]) + struct.pack("<I", i)
                  for i in range(len(tokens))]
    weights = Weights(seed)
    with open(out, "wb") as f:
        f.write(struct.pack("<12i", 0x67676D6C, N_VOCAB_EN, N_AUDIO_CTX, width,
                            heads, audio_layers, N_TEXT_CTX, width, heads,
                            text_layers, N_MELS, 1))
        filters = mel_filters()
        f.write(struct.pack("<2i", N_MELS, N_FFT // 2 + 1))
        for row in filters:
            f.write(struct.pack("<%df" % len(row), *row))
        f.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            f.write(struct.pack("<i", len(token)))
            f.write(token)
        for name, dims in tensors(width, audio_layers, text_layers):
            count = 1
            for d in dims:
                count *= d
            as_f32 = (len(dims) < 2 or name.endswith("conv1.bias") or
                      name.endswith("conv2.bias") or
                      name.endswith("positional_embedding"))
            encoded = name.encode()
            f.write(struct.pack("<3i", len(dims), len(encoded),
                                0 if as_f32 else 1))
            f.write(struct.pack("<%di" % len(dims), *reversed(dims)))
            f.write(encoded)
            if name.endswith("ln.weight") or name.endswith("ln_post.weight"):
                f.write(struct.pack("<f", 1.0) * count)  # layer norm gains
            elif name.endswith(".bias"):
                f.write(b"\0" * (4 * count))
            elif as_f32:
                f.write(weights.take(weights.f32, name, 4 * count, weights.f32))
            else:
                f.write(weights.take(weights.f16, name, 2 * count, weights.f16))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--vocabulary", required=True,
                   help="GPT-2's encoder.json (Whisper's English tokens)")
    p.add_argument("--shape", choices=sorted(SHAPES), default="test")
    p.add_argument("--seed", type=int, default=17)
    p.add_argument("--foreign-vocabulary", action="store_true",
                   help="replace the tokens with ones that spell no English")
    p.add_argument("out")
    a = p.parse_args()
    write_model(a.out, a.shape, a.vocabulary, a.seed, a.foreign_vocabulary)


if __name__ == "__main__":
    main()
