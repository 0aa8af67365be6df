#!/usr/bin/env bash
# Builds the Debian packages `pinwall` and `marigold-dev` with CPack into
# build-package/packages/, then checks them with lintian (no errors allowed).
# The release build is configured for /usr in build-package/ (or the
# directory given with --build-dir); the install is staged once and each
# package takes its directories of it (cmake/packaging.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-package
if [ "${1:-}" = "--build-dir" ]; then
  dir=$2
fi
scripts/deps.sh --package
jobs=$(nproc 2>/dev/null || echo 2)
out=$dir/packages
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPINWALL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null

stage=$out/stage
rm -rf "$stage" "$out/root" "$out"/*.deb
mkdir -p "$stage"
DESTDIR=$(realpath "$stage") cmake --install "$dir" >/dev/null
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage"/usr/bin/*

version=$(sed -n 's/^project(pinwall VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
maintainer=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' "$dir/CPackConfig-pinwall.cmake")
# The changelog's date is the last commit's, so the packages come out the
# same from the same tree.
when=$(git log -1 --format=%cD 2>/dev/null || date -R)
export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)

for package in pinwall marigold-dev; do
  root=$out/root/$package
  for d in $(cat "$out/$package.dirs"); do
    mkdir -p "$root/usr/$(dirname "$d")"
    cp -a "$stage/usr/$d" "$root/usr/$d"
  done
  doc=$root/usr/share/doc/$package
  mkdir -p "$doc"
  cp cmake/debian/copyright "$doc/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Built from the Pinwall source tree.\n\n -- %s  %s\n' \
    "$package" "$version" "$maintainer" "$when" | gzip -9n > "$doc/changelog.gz"
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f ! -path "*/usr/bin/*" -exec chmod 0644 {} +
  (cd "$dir" && cpack --config "CPackConfig-$package.cmake" >/dev/null)
done

# Every staged file is in exactly one package.
staged=$(cd "$stage" && find . -type f | sort)
packed=$(for package in pinwall marigold-dev; do (cd "$out/root/$package" && find ./usr -type f ! -name copyright ! -name changelog.gz); done | sort)
if [ "$staged" != "$packed" ]; then
  echo "files staged but not packed, or packed twice:" >&2
  diff <(echo "$staged") <(echo "$packed") >&2 || true
  exit 1
fi

lintian --fail-on error --suppress-tags-from-file /dev/null "$out"/*.deb
ls "$out"/*.deb
