#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, when any is missing.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n qcoro-qt6-dev qtkeychain-qt6-dev
    libgtest-dev libgmock-dev googletest
    libpulse-dev pulseaudio pulseaudio-utils
    libxcb1-dev libxcb-ewmh-dev libatspi2.0-dev at-spi2-core
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-x ffmpeg
    gstreamer1.0-tools time libyuv-dev libcurl4-openssl-dev libarchive-dev libssl-dev
    libx11-dev libxext-dev
    xvfb xauth xdotool x11-utils openbox dbus dbus-x11 gnome-keyring libsecret-tools openssl curl python3 chromium firefox-esr
    xdg-utils xdg-user-dirs libglib2.0-bin
    pipewire wireplumber pipewire-pulse gstreamer1.0-pipewire
    mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome libgl1-mesa-dri libegl-mesa0
    python3-dbus python3-gi gir1.2-atspi-2.0
    libssl-dev
    dpkg-dev lintian desktop-file-utils appstream
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
