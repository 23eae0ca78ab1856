#!/usr/bin/env bash
# Measures the files given, or, with none, a 30-second example it makes first with sox
# (build/example.wav: pink noise that swells and fades, so every reading has something to show).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
cli="$here/build/vantrel-cli"

if [ $# -eq 0 ]; then
  example="$here/build/example.wav"
  if [ ! -e "$example" ]; then
    sox -q -n -r 44100 -b 24 -c 2 "$example" synth 30 pinknoise tremolo 0.2 40 gain -14 fade 1 30 3
  fi
  # Named as the user would type it from the repository's root.
  [ "$PWD" = "$here" ] && example="build/example.wav"
  set -- "$example"
fi

exec "$cli" measure "$@"
