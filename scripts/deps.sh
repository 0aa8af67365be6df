#!/usr/bin/env bash
# Installs the Debian packages the door needs to build, test and run.
# Quiet and quick when everything is already there.
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config libncurses-dev libtelnet-dev)
test_pkgs=(googletest libgtest-dev libvterm-dev tmux faketime libfaketime python3 strace libbenchmark-dev telnet)
# The fuzz targets: clang and its runtime libraries, which hold libFuzzer
# (clang only recommends them).
test_pkgs+=(clang-14 libclang-rt-14-dev)

# The Debian packages (scripts/package.sh): their dependencies and the check.
package_pkgs=(dpkg-dev lintian)
# The web page of a note opened in a real browser, with Chinese fonts.
test_pkgs+=(chromium fonts-noto-cjk "${package_pkgs[@]}")

want=("${build_pkgs[@]}")
[ "${1:-}" = "--test" ] && want+=("${test_pkgs[@]}")
[ "${1:-}" = "--package" ] && want+=("${package_pkgs[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}) or run this command as root." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
