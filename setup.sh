#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Quiet and quick
# when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  juce-modules-source
  libflac-dev libvorbis-dev libogg-dev libopusfile-dev libmpg123-dev libmp3lame-dev libpng-dev libjpeg-dev zlib1g-dev
  libfreetype-dev libfontconfig1-dev libsqlite3-dev libcurl4-gnutls-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libasound2-dev
  nlohmann-json3-dev
  sox libsox-fmt-all ffmpeg python3 python3-jsonschema librsvg2-bin fonts-inter fonts-dejavu-core xvfb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

install_debian() {
  echo "setup: installing $*"
  export DEBIAN_FRONTEND=noninteractive
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

if [ ${#missing[@]} -gt 0 ]; then
  install_debian "${missing[@]}"
fi

# Node and npm, for the one locked test dependency below. Only installed from Debian when the
# commands are missing: a Node from elsewhere brings its own npm, which Debian's npm conflicts with.
node_missing=()
command -v node >/dev/null 2>&1 || node_missing+=(nodejs)
command -v npm >/dev/null 2>&1 || node_missing+=(npm)
if [ ${#node_missing[@]} -gt 0 ]; then
  install_debian "${node_missing[@]}"
fi

# The MCP TypeScript SDK that a test drives the server with, exactly as mcp-sdk/package-lock.json
# pins it; installed again only when the lock changed.
sdk_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/mcp-sdk"
lock_sum="$(sha256sum "$sdk_dir/package-lock.json" | cut -d' ' -f1)"
if [ "$(cat "$sdk_dir/node_modules/.lock-sha256" 2>/dev/null)" != "$lock_sum" ]; then
  echo "setup: installing the locked MCP SDK in mcp-sdk/"
  (cd "$sdk_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  echo "$lock_sum" > "$sdk_dir/node_modules/.lock-sha256"
fi
