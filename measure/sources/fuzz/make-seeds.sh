#!/usr/bin/env bash
# Writes the audio fuzz target's seed corpus anew (corpus/ beside this file): a few hundred
# milliseconds of a tone in each format the readers take, made by sox and ffmpeg, and a few inputs
# that must be refused. Each seed is small, so that the fuzzer mutates headers and frames, not hours
# of samples.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus
rm -rf "$out"
mkdir -p "$out"
tone() { sox -q -n -r "$1" -c "$2" -b "$3" "$4" synth 0.05 sine 440 gain -6; }
tone 8000 1 16 "$out/wav-16-mono.wav"
tone 8000 2 24 "$out/wav-24-stereo.wav"
sox -q -n -r 8000 -c 1 -e floating-point -b 32 "$out/wav-float.wav" synth 0.05 sine 440 gain -6
# Wave64 is not read (the programs take WAV, RF64, AIFF, FLAC, MP3, Ogg Vorbis and Opus): it must
# be refused, and its header exercises the WAV readers' refusals.
sox -q -n -r 8000 -c 1 -b 16 -t w64 "$out/refused-w64-16-mono.w64" synth 0.05 sine 440 gain -6
tone 8000 2 16 "$out/aiff-16-stereo.aiff"
tone 8000 1 24 "$out/flac-24-mono.flac"
ff() { ffmpeg -loglevel error -nostdin -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$2" \
  -fflags +bitexact -flags:a +bitexact -map_metadata -1 "${@:3}"; }
ff 8000 0.05 -c:a pcm_s16le -rf64 always -f wav "$out/rf64-16-mono.wav"
ff 8000 0.3 -c:a libmp3lame -b:a 8k "$out/mp3-mono.mp3"
ff 8000 0.3 -c:a libvorbis -q:a 0 "$out/ogg-vorbis-mono.ogg"
ff 48000 0.1 -c:a libopus -b:a 6k "$out/opus-mono.opus"
# Inputs that are no audio file, or one cut to its first bytes.
: > "$out/refused-empty"
printf 'RIFF\x24\x00\x00\x00WAVEfmt ' > "$out/refused-wav-header-cut"
head -c 64 "$out/flac-24-mono.flac" > "$out/refused-flac-cut-in-its-header"
printf 'not an audio file at all\n' > "$out/refused-text"
ls -l "$out"
# An AIFF whose rate is near zero, so that its header claims more seconds than an integer holds:
# found by the fuzzer, refused with its length said at a bound.
printf '\x46\x4f\x52\x4d\x00\x00\x06\x90\x41\x49\x46\x46\x43\x4f\x4d\x4d\x00\x00\x00\x12\x00\x02\x00\x01\x6f\x90\x00\x10\x40\x00\x00\x00\x00\x00\x00\x00\x94\x00\x53\x53\x4e\x44\x00\x58\x1b\x86\x00\x52\x49\x46\x46\x72\x6f\x21\x65\x73\x73\x65\x64\x03\x00\x79\x00\x06\x48\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x42\x00\x02\x01\x02\x55\xc7\x15\x5c\x15\x5a\x29\x16\x44\x5e\x22\x5f\x30\xb2\x32\xb2\x3d\xf6\x0d\xff\x0f\x3b\xa6\x30\x1f\x30\x1f\x1e\xe8\x33' > "$out/refused-aiff-rate-near-zero"
