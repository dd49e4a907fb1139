"""Peak memory of marlowave-tts against the length of its text, on a small random Kokoro network.

Usage: kokoro_memory_bench.py <marlowave-tts> <mlrt-convert> [kilobytes ...]   (default 2 8 32 100)

Each text is the same two lexicon words over and over, in sentences. The network is a small random one
(kokoro_small_model.py), converted once into a private HOME; the run needs no network. The first (shortest) text already has more long chunks than run
at once, so its peak is the floor: the process, the models and the working memory of the chunks in
flight. For every length the script prints the peak resident memory of the tool (ru_maxrss of that
child), the chunks it spoke, the WAV's size and the wall time, then the growth over the floor, to
compare with the 64 MB the goal allows beyond the models and the chunks in flight.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "kokoro_small_model.py")


def prepare(home, convert):
    source = os.path.join(home, "checkpoint")
    os.makedirs(source)
    subprocess.run(["/usr/bin/python3", SCRIPT, source], check=True, stdout=subprocess.DEVNULL)
    folder = os.path.join(home, ".cache", "marlowave", "Models", "kokoro")
    os.makedirs(folder)
    subprocess.run([convert, "kokoro", os.path.join(source, "kokoro.pth"), folder], check=True, stdout=subprocess.DEVNULL)
    os.rename(os.path.join(folder, "voices", "af_tiny.json"), os.path.join(folder, "voices", "af_heart.json"))
    lexicon = {"lower": {"hello": list("helo"), "world": list("wurld")}, "caseSensitive": {}}
    with open(os.path.join(folder, "us_lexicon_cache.json"), "w") as out:
        json.dump(lexicon, out)
    models = sum(os.path.getsize(os.path.join(folder, name, "coremldata.bin"))
                 for name in ("kokoro_21_5s.mlmodelc", "kokoro_21_15s.mlmodelc"))
    return models


def text_of(kilobytes):
    sentence = "Hello world, hello world. "
    return (sentence * (kilobytes * 1024 // len(sentence) + 1))[: kilobytes * 1024].strip()


def run(tool, home, text):
    out = os.path.join(home, "out.wav")
    env = dict(os.environ, HOME=home, OMP_WAIT_POLICY="passive")
    start = time.monotonic()
    child = subprocess.Popen([tool, text, "--voice", "af_heart", "--out", out], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    chunks = sum(1 for _ in child.stdout)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if status != 0:
        raise SystemExit(f"marlowave-tts failed with status {status}")
    return usage.ru_maxrss * 1024, chunks, os.path.getsize(out), seconds


def main():
    tool, convert = sys.argv[1], sys.argv[2]
    sizes = [int(k) for k in sys.argv[3:]] or [2, 8, 32, 100]
    home = tempfile.mkdtemp(prefix="kokoro-memory-")
    try:
        models = prepare(home, convert)
        with open("/proc/loadavg") as f:
            load = f.read().split()[:3]
        print(f"models on disk {models / 2**20:.1f} MB, {os.cpu_count()} cores, load average {' '.join(load)}")
        print(f"{'text':>8} {'peak MB':>8} {'chunks':>7} {'wav MB':>7} {'seconds':>8} {'over floor MB':>14}")
        floor = None
        for kilobytes in sizes:
            peak, chunks, wav, seconds = run(tool, home, text_of(kilobytes))
            floor = floor or peak
            print(f"{str(kilobytes) + ' KB':>8} {peak / 2**20:8.1f} {chunks:7d} {wav / 2**20:7.2f} {seconds:8.2f} "
                  f"{(peak - floor) / 2**20:14.1f}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
