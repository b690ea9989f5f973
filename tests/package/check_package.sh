#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks what an installer gets: the
# programs, the launcher and its icon, the cable permissions, the manual pages, and the runtime
# packages it pulls in.
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb="$(ls "$out"/uoo7_*.deb)"
files="$(dpkg-deb -c "$deb" | awk '{print $6}')"
status=0
for f in ./usr/bin/uoo7 ./usr/bin/uoo7-cli ./usr/bin/uoo7-sim ./usr/share/applications/uoo7.desktop \
         ./usr/share/icons/hicolor/scalable/apps/uoo7.svg ./usr/share/icons/hicolor/256x256/apps/uoo7.png \
         ./usr/lib/udev/rules.d/60-uoo7.rules ./usr/share/man/man1/uoo7-cli.1 ./usr/share/man/man1/uoo7-sim.1; do
    if ! grep -qx -- "$f" <<<"$files"; then
        echo "missing from the package: $f"
        status=1
    fi
done
depends="$(dpkg-deb -f "$deb" Depends)"
for d in libqt6widgets6 libqt6serialport6 qt6-qpa-plugins qt6-translations-l10n libowcapi-3.2-4; do
    if ! grep -q -- "$d" <<<"$depends"; then
        echo "not among the dependencies: $d"
        status=1
    fi
done
grep -q '^Exec=uoo7 --user-data$' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/uoo7.desktop) || {
    echo "the launcher does not start the utility in the user's data folder"
    status=1
}
[ "$status" -eq 0 ] && echo "package $(basename "$deb"): contents and dependencies as expected"
exit "$status"
