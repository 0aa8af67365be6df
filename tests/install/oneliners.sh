#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the one-liner door from
# a copy of its sources against that prefix alone, once through the CMake
# package and once through pkg-config; then runs the door's own end-to-end
# tests on the CMake-built program.
#   oneliners.sh BUILD_DIR SOURCE_DIR  (EXTRA_CXXFLAGS: flags the kit was built with)
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/marigold-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The door and its sample board, without any door file (the board writes those).
[ -x "$prefix/bin/pinwall" ] || fail "bin/pinwall missing"
[ -f "$prefix/share/pinwall/board/PINWAL.DAT" ] || fail "sample board missing"
if find "$prefix/share/pinwall" -iname 'DORINFO*' -o -iname 'DOOR*.SYS' -o -iname 'EXITINFO.BBS' | grep -q .; then
  fail "a door file was installed"
fi
for f in lib/libmarigold.a lib/cmake/Marigold/MarigoldConfig.cmake lib/pkgconfig/marigold.pc; do
  [ -f "$prefix/$f" ] || fail "$f missing"
done

# The door author's guide and the door to copy come with the kit.
for f in share/doc/marigold/KIT.md share/doc/marigold/examples/oneliners/oneliners.cpp \
         share/doc/marigold/examples/oneliners/wall_watch.cpp; do
  [ -f "$prefix/$f" ] || fail "$f missing"
done

# The library exports the door author's names alone at global scope; the
# kit's own are in namespace marigold or have internal linkage.
python3 "$source/tests/install/exported_names.py" "$prefix/lib/libmarigold.a" ||
  fail "the kit exports names at global scope that are no door's API"

# A door gets no compile flags of the libraries beneath the kit.
if PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags marigold | grep -q -- '-D'; then
  fail "pkg-config gives a door the kit's libraries' macros: $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags marigold)"
fi

# A library the kit links that cannot be found is named by find_package.
mkdir -p "$work/no-telnet/pc" "$work/no-telnet/src"
ln -s "$(pkg-config --variable pcfiledir ncursesw)/ncursesw.pc" "$work/no-telnet/pc/"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(t CXX)\nfind_package(Marigold REQUIRED)\n' \
  > "$work/no-telnet/src/CMakeLists.txt"
if PKG_CONFIG_LIBDIR=$work/no-telnet/pc cmake -S "$work/no-telnet/src" -B "$work/no-telnet/build" \
     -DCMAKE_PREFIX_PATH="$prefix" >"$work/no-telnet/out" 2>&1; then
  fail "find_package(Marigold) succeeded without libtelnet"
fi
grep -q "libtelnet.pc" "$work/no-telnet/out" || { cat "$work/no-telnet/out"; fail "the missing libtelnet is not named"; }

# Every installed header stands on its own with the installed ones beside it.
headers=$(cd "$prefix/include/marigold" && find . -name '*.h' | sort)
[ -n "$headers" ] || fail "no headers installed"
for h in $headers; do
  echo "#include \"${h#./}\"" | c++ -std=c++20 -fsyntax-only -I"$prefix/include/marigold" -x c++ - ||
    fail "$h does not compile on its own"
done

# A copy of the sources, so nothing of the source tree is in reach.
cp -r "$source/examples/oneliners" "$work/src"
rm -rf "$work/src/build"
cmake -S "$work/src" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="${EXTRA_CXXFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${EXTRA_CXXFLAGS:-}" >/dev/null
cmake --build "$work/build" >/dev/null || cmake --build "$work/build"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
c++ ${EXTRA_CXXFLAGS:-} $(pkg-config --cflags marigold) "$work"/src/*.cpp $(pkg-config --libs marigold) \
    -o "$work/oneliners-pc" || fail "the door does not build with pkg-config"

# The kit's own test doors, against the same prefix alone.
cp -r "$source/tests/install/doors" "$work/doors-src"
cmake -S "$work/doors-src" -B "$work/doors" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="${EXTRA_CXXFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${EXTRA_CXXFLAGS:-}" \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$work/doors" >/dev/null || cmake --build "$work/doors"
if grep -q -- "-D_XOPEN_SOURCE\|-D_DEFAULT_SOURCE" "$work/doors/compile_commands.json"; then
  fail "the CMake package gives a door the kit's libraries' macros"
fi

(cd "$source/tests/install" && KIT_DOORS=$work/doors python3 -m unittest -v test_doors)
cd "$source/examples/oneliners"
ONELINERS_BIN=$work/build/oneliners python3 -m unittest -v test_oneliners
