#!/usr/bin/env bash
# Renders every window offscreen, as the layout test shows it on a 1366×768 laptop, into
# docs/screenshots/ for the README. Run after ./dev test (it uses that build's test program). The
# pictures of the installer's workflow there (the viewer's differences, the journal with its lines, a
# marked row, the card's first page) are taken by hand under a real X server and are left as they are.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/docs/screenshots"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
QT_QPA_PLATFORM=offscreen UOO7_SHOTS="$tmp" ASAN_OPTIONS=detect_leaks=0 \
    "$here/build/asan/tests/test_app" --gtest_filter='Fonts/Layout.*/DefaultFont' >/dev/null
mkdir -p "$out"
cp "$tmp"/*.png "$out"/
ls "$out"
