#!/usr/bin/env bash
# Brings the packages the build and the tests are made with up to the versions
# Debian serves today: the C and C++ library headers, the compilers, Qt,
# MinGW-w64 and Wine. Only those that are installed are upgraded, nothing else
# on the machine. CI runs it before the test command, so that a package update
# that breaks the build fails there first, not on a new user's machine.
set -euo pipefail
packages=(libc6 libc6-dev libc-dev-bin linux-libc-dev libstdc++6 libstdc++-12-dev libgcc-s1
  gcc gcc-12 g++ g++-12 cpp cpp-12
  clang-14 libclang-rt-14-dev libclang-common-14-dev libclang-cpp14 libllvm14
  qt6-base-dev qt6-base-dev-tools libqt6core6 libqt6gui6 libqt6widgets6 libqt6test6 libqt6dbus6
  qt6-qpa-plugins qt6-translations-l10n
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix gcc-mingw-w64-base binutils-mingw-w64-x86-64
  mingw-w64-common mingw-w64-x86-64-dev
  wine wine64 libwine fonts-wine)
installed=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && installed+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
# --only-upgrade installs nothing new; what the upgrades themselves need comes along.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --only-upgrade "${installed[@]}" >/dev/null
for p in libc6-dev libstdc++-12-dev g++ qt6-base-dev g++-mingw-w64-x86-64-posix wine64; do
  dpkg-query -W -f='${Package} ${Version}\n' "$p" 2>/dev/null || true
done
