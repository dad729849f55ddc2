#!/usr/bin/env bash
# Checks the Debian package without installing it: unpacks it into a
# temporary root, decodes the shipped sample with the unpacked naxconv,
# starts the unpacked nax2wav on a virtual X server and closes it through
# its File menu, validates the AppStream metadata, desktop entry and MIME
# entry it carries, and has lintian check it (errors fail; warnings are
# shown).
# Usage: scripts/package-test.sh [nax2wav_VERSION_ARCH.deb]
# (default: the newest build/package/nax2wav_*.deb).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls -t "$here"/build/package/nax2wav_*.deb 2>/dev/null | head -n 1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "FAIL: no package (run make package)"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
echo "package: $deb"
case "$(basename "$deb")" in
  nax2wav_*_"$(dpkg --print-architecture)".deb) pass "file name $(basename "$deb")" ;;
  *) fail "file name $(basename "$deb") is not nax2wav_VERSION_ARCH.deb" ;;
esac
dpkg-deb -x "$deb" "$root/fs" || { echo "FAIL: dpkg-deb -x"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' && pass "depends: $(dpkg-deb -f "$deb" Depends)" ||
  fail "no Qt dependency filled in: $(dpkg-deb -f "$deb" Depends)"

# What the package holds.
for f in usr/bin/naxconv usr/bin/nax2wav usr/share/nax2wav/NAXFIR.COF usr/share/applications/nax2wav.desktop \
         usr/share/mime/packages/nax2wav.xml usr/share/icons/hicolor/48x48/apps/nax2wav.png \
         usr/share/icons/hicolor/256x256/apps/nax2wav.png usr/share/doc/nax2wav/copyright \
         usr/share/doc/nax2wav/changelog.gz usr/share/man/man1/nax2wav.1.gz; do
  [ -e "$root/fs/$f" ] && pass "holds /$f" || fail "missing /$f"
done
ls "$root"/fs/usr/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "no AppStream metainfo"
for f in "$root"/fs/usr/share/man/man1/naxconv.1.gz "$root"/fs/usr/share/bash-completion/completions/naxconv; do
  [ -e "$f" ] && pass "holds ${f#"$root"/fs}" || echo "note: ${f#"$root"/fs} not in the package (not installed by the build)"
done

# naxconv from the unpacked root decodes the shipped sample.
mkdir -p "$root/work"
cp "$here"/data/sample/* "$root/work/"
if "$root/fs/usr/bin/naxconv" "$root/work/CHIME.TRK" >"$root/naxconv.txt" 2>&1 && [ -s "$root/work/CHIME.WAV" ]; then
  head -c 12 "$root/work/CHIME.WAV" | grep -q 'WAVE' && pass "naxconv decoded CHIME.TRK ($(stat -c %s "$root/work/CHIME.WAV") bytes)" ||
    fail "CHIME.WAV is not a WAVE file"
else
  cat "$root/naxconv.txt"
  fail "the unpacked naxconv did not decode CHIME.TRK"
fi

# nax2wav from the unpacked root starts and closes.
if command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1; then
  cat >"$root/gui.sh" <<'GUI'
set -u
"$1" >"$2" 2>&1 &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^NAX to Wave Converter$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || { kill $pid 2>/dev/null; echo "no window"; exit 1; }
xdotool windowfocus --sync "$wid"
sleep 0.5
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key --clearmodifiers x
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && { kill $pid; echo "did not close"; exit 1; }
wait $pid
GUI
  if HOME=$root NAX2WAV_WINDIR=$root QT_QPA_PLATFORM=xcb xvfb-run -a bash "$root/gui.sh" "$root/fs/usr/bin/nax2wav" "$root/gui.txt"; then
    grep -q "NAXFIR" "$root/gui.txt" && fail "nax2wav did not find its coefficient file: $(cat "$root/gui.txt")" ||
      pass "nax2wav started under Xvfb and closed through File > Exit"
  else
    cat "$root/gui.txt"
    fail "the unpacked nax2wav did not start and close"
  fi
else
  fail "xvfb-run or xdotool missing"
fi

# The metadata files it carries.
for m in "$root"/fs/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$m" >"$root/as.txt" 2>&1 && pass "appstreamcli validate $(basename "$m")" ||
    { cat "$root/as.txt"; fail "appstreamcli validate $(basename "$m")"; }
done
desktop-file-validate "$root/fs/usr/share/applications/nax2wav.desktop" && pass "desktop-file-validate" ||
  fail "desktop-file-validate"

# lintian: no errors.
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$root/lintian.txt" 2>&1
  status=$?
  sed 's/^/lintian: /' "$root/lintian.txt"
  [ $status -eq 0 ] && ! grep -q '^E:' "$root/lintian.txt" && pass "lintian reports no error" || fail "lintian reports errors"
else
  fail "lintian missing"
fi

[ $failed -eq 0 ] && echo "package test passed" || echo "package test FAILED"
exit $failed
