#!/usr/bin/env python3
"""A master_audio call of many files to `vantrel-cli mcp`, cancelled while it runs: how long the
next call waits for its answer after the cancel, and how the server's resident memory falls back.

    bench/mcp_cancel_drive.py build/vantrel-cli [files=1000] [cancel_after_s=2] [seconds=30]

Writes a generated 44.1 kHz stereo WAV of `seconds` and hard links to it under a temporary folder,
asks master_audio to master every link for spotify into a folder of its own, sends
notifications/cancelled after `cancel_after_s`, then at once a master_targets call. Prints the
resident memory at the cancel and its peak before it, the seconds from the cancel to the next
answer, and the seconds until the resident memory is under 500 MB (sampled every 50 ms, for up to
10 s). Run under flock /tmp/vantrel-bench.lock like the other benches.
"""
import json
import math
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def wav(path, seconds, rate=44100):
    frames = int(seconds * rate)
    data = bytearray()
    for n in range(frames):
        v = int(12000 * math.sin(2 * math.pi * 220 * n / rate) * (0.6 + 0.4 * math.sin(2 * math.pi * 0.5 * n / rate)))
        data += struct.pack('<hh', v, v)
    header = (b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt '
              + struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16) + b'data' + struct.pack('<I', len(data)))
    with open(path, 'wb') as out:
        out.write(header + data)


def rss_mb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main():
    cli = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    cancel_after = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 30.0
    folder = tempfile.mkdtemp(prefix='mcp_cancel_drive_')
    try:
        source = os.path.join(folder, 'song.wav')
        wav(source, seconds)
        files = []
        for i in range(count):
            link = os.path.join(folder, f'song {i}.wav')
            os.link(source, link)
            files.append(link)
        out_dir = os.path.join(folder, 'out')
        server = subprocess.Popen([cli, 'mcp'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=folder))
        call = {'jsonrpc': '2.0', 'id': 1, 'method': 'tools/call',
                'params': {'name': 'master_audio', 'arguments': {'files': files, 'targets': ['spotify'],
                                                                 'out_dir': out_dir},
                           '_meta': {'progressToken': 'm'}}}
        server.stdin.write((json.dumps(call) + '\n').encode())
        server.stdin.flush()
        started = time.monotonic()
        peak = 0.0
        while time.monotonic() - started < cancel_after:
            peak = max(peak, rss_mb(server.pid))
            time.sleep(0.05)
        at_cancel = rss_mb(server.pid)
        peak = max(peak, at_cancel)
        cancelled = time.monotonic()
        server.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}}\n')
        server.stdin.write(b'{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"master_targets"}}\n')
        server.stdin.flush()
        answered = None
        under = None
        pending = b''
        while time.monotonic() - cancelled < 10.0 and (answered is None or under is None):
            if under is None and rss_mb(server.pid) < 500.0:
                under = time.monotonic() - cancelled
            ready, _, _ = select.select([server.stdout], [], [], 0.05)
            if ready:
                chunk = os.read(server.stdout.fileno(), 1 << 20)
                if not chunk:
                    break
                pending += chunk
                while b'\n' in pending:
                    line, pending = pending.split(b'\n', 1)
                    message = json.loads(line)
                    if message.get('id') == 2 and answered is None:
                        answered = time.monotonic() - cancelled
        after = rss_mb(server.pid)
        server.stdin.close()
        server.wait(timeout=60)
        left = os.listdir(out_dir) if os.path.isdir(out_dir) else []
        print(f'files={count} cancel_after_s={cancel_after} rss_peak_before_cancel_MB={peak:.0f} '
              f'rss_at_cancel_MB={at_cancel:.0f} next_answer_s={answered if answered is None else round(answered, 3)} '
              f'rss_under_500MB_after_s={under if under is None else round(under, 3)} rss_end_MB={after:.0f} '
              f'files_left={len(left)}')
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
