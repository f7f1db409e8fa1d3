#!/usr/bin/env bash
# The Debian package made from this build: what it holds, Debian's own checks of it, its
# dependencies, and its program, unpacked, starting against the test server and showing its main
# window. Run by ctest (package.deb) in the Release build, where scripts/test has exported the
# test server; it uses the fixed database name "Kavenor" under ctest's lock.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
: "${KAVENOR_BUILD_DIR:?}" "${KAVENOR_TEST_PGHOST:?}" "${KAVENOR_TEST_PGPORT:?}" "${KAVENOR_TEST_PGUSER:?}"

work=$(mktemp -d)
status=0
fail() {
    printf 'package check: %s\n' "$*" >&2
    status=1
}
server() {
    PGPASSWORD=$KAVENOR_TEST_PGPASSWORD psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$KAVENOR_TEST_PGHOST" \
        -p "$KAVENOR_TEST_PGPORT" -U "$KAVENOR_TEST_PGUSER" "$@"
}
cleanup() {
    server -d postgres -c 'DROP DATABASE IF EXISTS "Kavenor" WITH (FORCE)' >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/package" --no-build "$work"
deb=$(find "$work" -maxdepth 1 -name 'kavenor_*.deb' -print -quit)
[ -n "$deb" ] || { fail "scripts/package made no package"; exit 1; }

id=org.kavenor.Kavenor
dpkg-deb --contents "$deb" >"$work/contents"
for path in usr/bin/kavenor usr/sbin/kavenor-server-setup usr/share/applications/$id.desktop \
    usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/48x48/apps/$id.png \
    usr/share/icons/hicolor/64x64/apps/$id.png usr/share/icons/hicolor/128x128/apps/$id.png \
    usr/share/icons/hicolor/256x256/apps/$id.png usr/share/metainfo/$id.metainfo.xml \
    usr/share/man/man1/kavenor.1.gz usr/share/man/man8/kavenor-server-setup.8.gz \
    usr/share/doc/kavenor/README.md.gz usr/share/doc/kavenor/copyright usr/share/doc/kavenor/changelog.gz; do
    grep -q " \./$path\$" "$work/contents" || fail "the package lacks /$path"
done
if grep -v ' root/root ' "$work/contents" >&2; then
    fail "files above are not owned by root"
fi

unpacked=$work/unpacked
dpkg -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/$id.desktop" || fail "desktop-file-validate refused the launcher"
appstreamcli validate --no-net --strict "$unpacked/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream" 2>&1 ||
    { cat "$work/appstream" >&2; fail "appstreamcli found errors or warnings in the metadata"; }
for size in 48 64 128 256; do
    png=$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
        fail "the ${size}x$size icon is not that size"
done
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian"; }

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6network6 libqt6charts6 libpq5 libsodium23 \
    qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra fonts-wine; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends does not name $package: $depends"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == *postgresql* ]] || fail "postgresql is not recommended"

# The packaged program, not the build's: on a new server it creates its database and shows its
# main window, which ends it when KAVENOR_EXIT_WHEN_READY is set.
server -d postgres -c 'DROP DATABASE IF EXISTS "Kavenor" WITH (FORCE)' >/dev/null
mkdir "$work/config"
cat >"$work/config/kavenor.conf" <<CONF
SQLConnection=$KAVENOR_TEST_PGHOST
SQLPort=$KAVENOR_TEST_PGPORT
SQLUserName=$KAVENOR_TEST_PGUSER
CONF
started=0
KAVENOR_CONFIG_DIR=$work/config QT_QPA_PLATFORM=offscreen KAVENOR_EXIT_WHEN_READY=1 \
    timeout 120 "$unpacked/usr/bin/kavenor" TEST || started=$?
[ "$started" -eq 0 ] || fail "the packaged program did not reach its main window (exit status $started)"
tables=$(server -d Kavenor -c "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'" 2>/dev/null || echo 0)
# The four tables, the training requirements and the change history.
[ "$tables" = 6 ] || fail "the packaged program left $tables tables in Kavenor, not 6"
# The manual page names what the program creates: every table it left and the change history's schema.
manual=$(zcat "$unpacked/usr/share/man/man1/kavenor.1.gz")
while IFS= read -r name; do
    [ -z "$name" ] || grep -qF -- "$name" <<<"$manual" || fail "kavenor(1) does not name $name, which the program creates"
done < <(server -d Kavenor -c "SELECT tablename FROM pg_tables WHERE schemaname = 'public' UNION ALL
    SELECT nspname FROM pg_namespace WHERE nspname LIKE 'kavenor%'" 2>/dev/null || echo "(the tables could not be listed)")
"$unpacked/usr/sbin/kavenor-server-setup" --version >/dev/null || fail "the packaged kavenor-server-setup does not run"

exit "$status"
