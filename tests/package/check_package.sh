#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks what an installer gets: the
# programs, the launcher and its icon, the cable permissions and the script that applies them at
# installation, the manual pages, and the runtime packages it pulls in.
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
         ./usr/lib/udev/rules.d/60-uoo7.rules ./usr/share/man/man1/uoo7.1 ./usr/share/man/man1/uoo7-cli.1 \
         ./usr/share/man/man1/uoo7-sim.1; do
    if ! grep -qx -- "$f" <<<"$files" && ! grep -qx -- "$f.gz" <<<"$files"; then
        echo "missing from the package: $f"
        status=1
    fi
done
depends="$(dpkg-deb -f "$deb" Depends)"
for d in libqt6widgets6 libqt6serialport6 libqt6printsupport6 qt6-qpa-plugins qt6-translations-l10n libowcapi-3.2-4 libsodium23 zlib1g fonts-dejavu-core; do
    if ! grep -q -- "$d" <<<"$depends"; then
        echo "not among the dependencies: $d"
        status=1
    fi
done
# Each library the programs load that the list above covers is in fact named: the exports are sealed
# with libsodium, the backups compressed with zlib, the object card printed through Qt's print support.
mkdir "$out/tree"
dpkg-deb -x "$deb" "$out/tree"
for bin in uoo7 uoo7-cli; do
    needed="$(objdump -p "$out/tree/usr/bin/$bin" | awk '/NEEDED/ {print $2}')"
    for pair in libsodium.so:libsodium23 libz.so:zlib1g libowcapi:libowcapi-3.2-4 libQt6PrintSupport.so:libqt6printsupport6; do
        lib="${pair%%:*}" pkg="${pair##*:}"
        if grep -q "^$lib" <<<"$needed" && ! grep -q -- "$pkg" <<<"$depends"; then
            echo "$bin loads $lib, but $pkg is not among the dependencies"
            status=1
        fi
    done
done
grep -q '^Exec=uoo7 --user-data$' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/uoo7.desktop) || {
    echo "the launcher does not start the utility in the user's data folder"
    status=1
}
rules="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/udev/rules.d/60-uoo7.rules)"
grep -q 'SUBSYSTEM=="tty", ATTRS{idVendor}=="0403"' <<<"$rules" || {
    echo "the udev rule does not cover the FTDI cable (0403)"
    status=1
}
grep -q 'SUBSYSTEM=="usb", ATTRS{idVendor}=="04fa", ATTRS{idProduct}=="2490"' <<<"$rules" || {
    echo "the udev rule does not cover the USB 1-Wire adapter (04fa:2490)"
    status=1
}
# The rule is applied at installation: a postinst, executable, that reloads and triggers udev.
dpkg-deb -e "$deb" "$out/control"
for script in postinst postrm; do
    if [ ! -f "$out/control/$script" ]; then
        echo "missing from the control archive: $script"
        status=1
    elif [ ! -x "$out/control/$script" ]; then
        echo "not executable in the control archive: $script"
        status=1
    fi
done
if [ -f "$out/control/postinst" ]; then
    for call in 'udevadm control --reload-rules' 'udevadm trigger'; do
        grep -q -- "$call" "$out/control/postinst" || {
            echo "the postinst does not run: $call"
            status=1
        }
    done
    # A udev that refuses (or none at all) never fails the installation.
    mkdir "$out/bin"
    printf '#!/bin/sh\nexit 1\n' >"$out/bin/udevadm"
    chmod +x "$out/bin/udevadm"
    PATH="$out/bin" /bin/sh "$out/control/postinst" configure || {
        echo "the postinst fails when udevadm does"
        status=1
    }
fi
[ "$status" -eq 0 ] && echo "package $(basename "$deb"): contents and dependencies as expected"
exit "$status"
