#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# they are missing, through sudo when not run as root; does nothing when all
# are there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev qt6-multimedia-dev
  sox libsox-fmt-base sndfile-programs ffmpeg mpg123 twolame time
  libsndfile1-dev libsoxr-dev flac
  xvfb xauth x11-utils xdotool openbox
  dpkg-dev fakeroot lintian desktop-file-utils appstream shared-mime-info
  clang libclang-rt-14-dev
  groff-base man-db bash-completion
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: installing packages needs root; run it as root or install sudo" >&2
    exit 1
  fi
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
