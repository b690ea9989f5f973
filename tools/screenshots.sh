#!/usr/bin/env bash
# Renders every window offscreen, as the layout test shows it on a 1366×768 laptop, into
# docs/screenshots/ for the README. Run after ./dev test (it uses that build's test program).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/docs/screenshots"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
QT_QPA_PLATFORM=offscreen UOO7_SHOTS="$tmp" ASAN_OPTIONS=detect_leaks=0 \
    "$here/build/asan/tests/test_app" --gtest_filter='Fonts/Layout.*/DefaultFont' >/dev/null
mkdir -p "$out"
rm -f "$out"/*.png
cp "$tmp"/*.png "$out"/
ls "$out"
