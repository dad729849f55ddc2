#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate, opens files (%F) of the
# track and WAVE types, and the shared-mime-info entry builds a MIME
# database in which *.TRK (any case) is a NAX track.
# Usage: DesktopFilesTest.sh <app source dir>. Exit 77 (skipped) when a
# tool is missing, unless NAX_REQUIRE_ORACLES is set.
set -u
src=$1
fail() { echo "FAIL: $*"; exit 1; }
missing() {
  [ -n "${NAX_REQUIRE_ORACLES:-}" ] && fail "$1 is required but not installed"
  echo "SKIP: $1 not installed"
  exit 77
}
command -v desktop-file-validate >/dev/null 2>&1 || missing desktop-file-validate
command -v update-mime-database >/dev/null 2>&1 || missing update-mime-database

desktop=$src/nax2wav.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
grep -qx 'Exec=nax2wav %F' "$desktop" || fail "Exec does not take files (%F)"
mimes=$(sed -n 's/^MimeType=//p' "$desktop")
for type in application/x-nax-track audio/x-wav; do
  case ";$mimes" in *";$type;"*) ;; *) fail "MimeType lacks $type" ;; esac
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$scratch/mime/packages/" 2>/dev/null
cp "$src/nax2wav-mime.xml" "$scratch/mime/packages/nax2wav.xml"
out=$(update-mime-database "$scratch/mime" 2>&1) || fail "update-mime-database: $out"
case "$out" in *rror*|*arning*) fail "update-mime-database says: $out" ;; esac
grep -q '^[0-9]*:application/x-nax-track:\*\.trk' "$scratch/mime/globs2" || fail "no *.trk glob for NAX tracks"
grep -q 'application/x-nax-track' "$scratch/mime/types" || fail "NAX track type not in the database"
grep -q '<comment>NAX track</comment>' "$scratch/mime/application/x-nax-track.xml" || fail "no comment for the type"
echo "desktop entry and MIME entry valid"
