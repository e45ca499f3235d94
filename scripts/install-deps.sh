#!/usr/bin/env bash
# Installs the Debian 12 packages the suite needs to build, run and test.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config git \
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev \
  libqt6opengl6-dev libgl-dev libxkbcommon-dev libxcb1-dev qt6-qpa-plugins qt6-image-formats-plugins \
  libgtest-dev libgmock-dev googletest \
  libudev-dev libusb-1.0-0-dev libcurl4-openssl-dev libsndfile1-dev libfftw3-dev libpulse-dev \
  dbus dbus-x11 xvfb xauth x11-utils xdg-utils \
  pulseaudio pulseaudio-utils \
  umockdev libumockdev-dev socat python3 \
  fonts-dejavu-core fonts-cantarell fonts-noto-core imagemagick
