#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh, lintian included), unpacks
# both into a scratch root with dpkg-deb -x and checks them from there: the
# man pages name every setting, file and exit code, the packaged door takes a call
# on the packaged sample board and pinwall-note reads the note it saved, and
# the example door builds against the packaged kit alone (CMake package and
# pkg-config) and passes its own tests.
#   packages.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
work=$(mktemp -d /tmp/pinwall-packages-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$source/scripts/package.sh" --build-dir "$work/build" >/dev/null
root=$work/root
for deb in "$work"/build/packages/pinwall_*.deb "$work"/build/packages/marigold-dev_*.deb; do
  [ -f "$deb" ] || fail "no package $deb"
  dpkg-deb -x "$deb" "$root"
done
usr=$root/usr

# The man pages: every setting the guides list, every exit code the door has.
page=$(zcat "$usr/share/man/man1/pinwall.1.gz")
settings=$(grep -ohE '^\| `(MARIGOLD|PINWALL)_[A-Z_]+`' "$source/README.md" "$source/docs/HOSTING.md" \
           "$source/docs/KIT.md" | tr -d '`| ' | sort -u)
[ -n "$settings" ] || fail "no settings found in the guides"
for s in $settings; do
  grep -q "^\.B $s\$" <<<"$page" || fail "pinwall(1) does not describe $s"
done
codes=$(sed -n 's/^ *exit_[a-z_]* = \([0-9]*\),.*/\1/p' "$source/door/door_control.h")
[ -n "$codes" ] || fail "no exit codes found"
exits=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' <<<"$page")
for c in $codes; do
  grep -q "^\.B $c\$" <<<"$exits" || fail "pinwall(1) does not give exit code $c"
done
# Every file the hosting guide's table of files lists, named in a heading of
# pinwall(1)'s FILES (the page as man lays it out: headings indented 7
# columns, their text 14; fonts gone, no word broken across lines).
files=$(sed -n '/^### Files$/,/^##/p' "$source/docs/HOSTING.md" | grep '^|' | awk -F'|' 'NR > 2 {print $2}' |
        grep -o '`[^`]*`' | tr -d '`' | sort -u)
[ -n "$files" ] || fail "no files found in HOSTING.md's table of files"
named=$(zcat "$usr/share/man/man1/pinwall.1.gz" | groff -man -Tutf8 -rLL=250n -rHY=0 -P-cbou 2>/dev/null |
        col -bx | sed -n '/^FILES$/,/^EXIT STATUS$/p' | grep -E '^ {7}[^ ]' | tr ',()' '   ' | tr -s ' ' '\n')
[ -n "$named" ] || fail "pinwall(1) has no FILES section"
for f in $files; do
  grep -qxF -- "$f" <<<"$named" || fail "pinwall(1) FILES does not name $f"
done
note_page=$(zcat "$usr/share/man/man1/pinwall-note.1.gz")
for c in list show restore export; do
  grep -q "^\.B.* $c" <<<"$note_page" || fail "pinwall-note(1) does not describe $c"
done
for f in share/doc/pinwall/HOSTING.md share/doc/marigold/KIT.md; do
  [ -f "$usr/$f" ] || fail "$f missing"
done

# The packaged door takes a call on the packaged board.
cd "$source/tests/install"
PINWALL_BIN=$usr/bin/pinwall PINWALL_NOTE_BIN=$usr/bin/pinwall-note PACKAGED_BOARD=$usr/share/pinwall/board \
  python3 -m unittest -v test_packaged_door

# The packaged library exports the door author's names alone at global scope.
python3 "$source/tests/install/exported_names.py" "$(find "$usr/lib" -name libmarigold.a)" ||
  fail "the packaged kit exports names at global scope that are no door's API"

# The example door against the packaged kit alone.
cp -r "$usr/share/doc/marigold/examples/oneliners" "$work/src"
cmake -S "$work/src" -B "$work/door" -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/door" >/dev/null || cmake --build "$work/door"
pc=$(dirname "$(find "$usr/lib" -name marigold.pc)")
# shellcheck disable=SC2046
c++ $(PKG_CONFIG_PATH=$pc pkg-config --cflags marigold) "$work"/src/*.cpp \
    $(PKG_CONFIG_PATH=$pc pkg-config --libs marigold) -o "$work/oneliners-pc" ||
  fail "the example door does not build with pkg-config"
# Its own tests, from the source tree (they share the door tests' harness).
cd "$source/examples/oneliners"
ONELINERS_BIN=$work/door/oneliners python3 -m unittest test_oneliners
