#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, by name.
# As root it installs what is missing; otherwise it prints the command to run.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev python3 libboost-dev
          googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev pkg-config)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
