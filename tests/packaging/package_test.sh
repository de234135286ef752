#!/usr/bin/env bash
# Builds the .deb packages from an existing build (cpack), checks what each one holds, runs the
# smsclientd maintainer scripts into a scratch root, verifies the unit with systemd-analyze, and
# runs the extracted smsclientd against the extracted gateway simulator until rows are sent.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/smsclient-package-test.XXXXXX")
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits for a condition, polling, for at most $1 tenths of a second.
wait_for() {
  local n=$1; shift
  for _ in $(seq 1 "$n"); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  "$@"
}

echo "== cpack"
(cd "$BUILD" && cpack -G DEB -B "$T/out" >"$T/cpack.log" 2>&1) || { cat "$T/cpack.log"; fail "cpack"; }
V=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")/\1/p' "$BUILD/CPackConfig.cmake")
for p in smsclientd smsclient smsclient-tools; do
  [ -f "$T/out/${p}_${V}_amd64.deb" ] || fail "no package $p"
done

echo "== file lists"
check_list() {
  local deb=$1; shift
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's#^\./#/#' | sort >"$T/got"
  printf '%s\n' "$@" | sort >"$T/want"
  diff -u "$T/want" "$T/got" || fail "file list of $(basename "$deb")"
}
check_list "$T/out/smsclientd_${V}_amd64.deb" \
  /usr/share/doc/smsclientd/copyright /usr/share/doc/smsclientd/changelog.gz \
  /usr/bin/smsclientd /usr/bin/smsclient-queue /usr/lib/systemd/system/smsclientd.service \
  /usr/share/man/man1/smsclientd.1.gz /usr/share/man/man1/smsclient-queue.1.gz \
  /usr/share/smsclient/schema/sqlite.sql /usr/share/smsclient/schema/postgresql.sql \
  /usr/share/smsclient/schema/mariadb.sql
check_list "$T/out/smsclient_${V}_amd64.deb" \
  /usr/share/doc/smsclient/copyright /usr/share/doc/smsclient/changelog.gz \
  /usr/bin/smsclient /usr/bin/statusbar-designer /usr/share/applications/smsclient.desktop \
  /usr/share/icons/hicolor/scalable/apps/smsclient.svg /usr/share/man/man1/smsclient.1.gz \
  /usr/share/man/man1/statusbar-designer.1.gz
check_list "$T/out/smsclient-tools_${V}_amd64.deb" /usr/bin/gateway-sim \
  /usr/share/doc/smsclient-tools/copyright /usr/share/doc/smsclient-tools/changelog.gz \
  /usr/share/man/man1/gateway-sim.1.gz

echo "== dependencies"
DEPS=$(dpkg-deb -f "$T/out/smsclientd_${V}_amd64.deb" Depends)
for want in libqt6core6 libqt6sql6 libqt6sql6-sqlite libsystemd0 adduser; do
  grep -q "$want" <<<"$DEPS" || fail "smsclientd does not depend on $want: $DEPS"
done
if grep -Eq 'libqt6(gui|widgets|webengine)' <<<"$DEPS"; then fail "smsclientd has GUI dependencies: $DEPS"; fi
grep -q libqt6widgets6 <<<"$(dpkg-deb -f "$T/out/smsclient_${V}_amd64.deb" Depends)" ||
  fail "smsclient lacks its window libraries"
# The window is Chinese: --no-install-recommends must still bring a CJK font.
grep -q fonts-noto-cjk <<<"$(dpkg-deb -f "$T/out/smsclient_${V}_amd64.deb" Depends)" ||
  fail "smsclient does not depend on a CJK font"
# One summary per package, none of them shared.
for p in smsclientd smsclient smsclient-tools; do
  dpkg-deb -f "$T/out/${p}_${V}_amd64.deb" Description | head -n 1
done | sort | uniq -d | grep . && fail "packages share a summary"
if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian --tag-display-limit 0 "$T"/out/*.deb 2>&1 | grep -v 'root privileges' | tee "$T/lintian" || true
  if grep -q '^E:' "$T/lintian"; then fail "lintian errors"; fi
fi
# Listed once: with pipefail, grep -q leaving early would fail the pipeline when tar is not done.
CTRL=$(dpkg-deb --ctrl-tarfile "$T/out/smsclientd_${V}_amd64.deb" | tar -t)
for s in postinst prerm postrm; do
  grep -qx "./$s" <<<"$CTRL" || fail "smsclientd has no $s"
done

R=$T/root
for p in smsclientd smsclient-tools; do dpkg-deb -x "$T/out/${p}_${V}_amd64.deb" "$R"; done
dpkg-deb -e "$T/out/smsclientd_${V}_amd64.deb" "$T/ctrl"
dpkg-deb -x "$T/out/smsclient_${V}_amd64.deb" "$T/window"

echo "== --version and man pages"
for b in "$R/usr/bin/smsclientd" "$R/usr/bin/smsclient-queue" "$R/usr/bin/gateway-sim" \
         "$T/window/usr/bin/smsclient" "$T/window/usr/bin/statusbar-designer"; do
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$b" --version)
  [ "$got" = "$(basename "$b") $V" ] || fail "$b --version printed '$got'"
  # A wrong command line is status 2 in every man page; 1 would be a failed command, and the
  # unit would restart a mistyped option for ever.
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$b" --no-such-option >/dev/null 2>&1 || rc=$?
  [ "$rc" = 2 ] || fail "$b --no-such-option ended with status $rc"
done
for page in "$R"/usr/share/man/man1/*.1.gz "$T"/window/usr/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$page" >"$T/page" 2>"$T/page.err" ||
    fail "man $page"
  [ ! -s "$T/page.err" ] || { cat "$T/page.err"; fail "man warnings in $page"; }
  for section in "EXIT STATUS" DESCRIPTION; do
    grep -q "^$section" "$T/page" || fail "$(basename "$page") has no $section"
  done
done
# Every option that --help lists is in the program's man page (Qt's --help-all aside).
for b in "$R/usr/bin/smsclientd" "$R/usr/bin/smsclient-queue" "$R/usr/bin/gateway-sim" \
         "$T/window/usr/bin/smsclient" "$T/window/usr/bin/statusbar-designer"; do
  name=$(basename "$b")
  page=$R/usr/share/man/man1/$name.1.gz
  [ -f "$page" ] || page=$T/window/usr/share/man/man1/$name.1.gz
  zcat "$page" | sed 's/\\-/-/g' >"$T/page.src"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$b" --help |
    grep -oE '^ +(-[a-z], )?--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | grep -vx -- '--help-all' |
    while read -r opt; do
      grep -q -- "$opt" "$T/page.src" || fail "$name(1) does not describe $opt, which --help lists"
    done
done
# Where settings, key file and spool live.
for page in smsclientd smsclient; do
  f=$R/usr/share/man/man1/$page.1.gz
  [ -f "$f" ] || f=$T/window/usr/share/man/man1/$page.1.gz
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$f" >"$T/page" 2>/dev/null
  for want in FILES smsclient.ini secret.key spool; do
    grep -q "$want" "$T/page" || fail "$page(1) does not mention $want"
  done
done

# An empty --config (an unset variable) is a wrong command line, never the root folder.
rc=0
(cd "$T" && "$R/usr/bin/smsclientd" --config '' --set Gateway.UID=x >/dev/null 2>&1) || rc=$?
[ "$rc" = 2 ] || fail "smsclientd --config '' ended with status $rc"
rc=0
(cd "$T" && "$R/usr/bin/smsclient-queue" --config '' 13800000001 x >/dev/null 2>&1) || rc=$?
[ "$rc" = 2 ] || fail "smsclient-queue --config '' ended with status $rc"
# A mistyped settings file is refused, and neither it nor a store is made.
mkdir -p "$T/typo"
rc=0
(cd "$T/typo" && "$R/usr/bin/smsclient-queue" --config "$T/typo/smsclinet.ini" 13800000001 x \
  >/dev/null 2>"$T/typo.err") || rc=$?
[ "$rc" = 2 ] || fail "smsclient-queue with a missing settings file ended with status $rc"
grep -q "no settings file" "$T/typo.err" || fail "smsclient-queue said: $(cat "$T/typo.err")"
[ -z "$(ls -A "$T/typo")" ] || fail "smsclient-queue made $(ls -A "$T/typo")"

echo "== ldd smsclientd"
ldd "$R/usr/bin/smsclientd" >"$T/ldd"
if grep -Eq 'libQt6(Widgets|Gui|WebEngine)' "$T/ldd"; then cat "$T/ldd"; fail "smsclientd loads GUI libraries"; fi
"$R/usr/bin/smsclientd" --version | grep -qx "smsclientd $V" || fail "smsclientd --version"

echo "== systemd-analyze verify"
mkdir -p "$T/unit"
sed "s#/usr/bin/smsclientd#$R/usr/bin/smsclientd#" "$R/usr/lib/systemd/system/smsclientd.service" \
  >"$T/unit/smsclientd.service"
# verify only warns about most faults, so any output fails too; the man page is looked up in
# the package.
if ! MANPATH="$R/usr/share/man" systemd-analyze verify "$T/unit/smsclientd.service" >"$T/verify" 2>&1 ||
   [ -s "$T/verify" ]; then
  cat "$T/verify"; fail "systemd-analyze verify"
fi
for want in Type=notify WatchdogSec= Restart=on-failure Environment=SMSCLIENT_KEY_FILE=/var/lib/smsclient/ \
            ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes \
            RestrictAddressFamilies= StateDirectory=smsclient ConfigurationDirectory=smsclient \
            ExecReload=; do
  grep -q "^$want" "$T/unit/smsclientd.service" || fail "unit lacks $want"
done
# Every program the unit runs comes with the package, with a package it depends on, or with an
# essential one: on a minimal system `systemctl reload` once failed for want of /bin/kill.
OWN=$(dpkg-deb -c "$T/out/smsclientd_${V}_amd64.deb" | awk '{print $6}' | sed 's#^\./#/#')
sed -n 's/^Exec[A-Za-z]*=[-@:+!]*\([^ ]*\).*/\1/p' "$R/usr/lib/systemd/system/smsclientd.service" |
  while read -r prog; do
    grep -qx "$prog" <<<"$OWN" && continue
    owner=$(dpkg -S "$prog" 2>/dev/null | sed -n '1s/:.*//p')
    [ -n "$owner" ] || fail "the unit runs $prog, which no installed package ships"
    [ "$(dpkg-query -W -f='${Essential}' "$owner")" = yes ] && continue
    grep -Eq "(^|[ ,|])$owner([ ,(|]|$)" <<<"$DEPS" ||
      fail "the unit runs $prog from $owner, which smsclientd does not depend on: $DEPS"
  done
# systemd 252 rates a unit file offline; older ones cannot.
if grep -q -- '--offline' <<<"$(systemd-analyze security --help 2>/dev/null || true)"; then
  exposure=$(systemd-analyze security --offline=yes "$T/unit/smsclientd.service" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "exposure $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || fail "unit exposure '$exposure' above 2.0"
fi

echo "== maintainer scripts"
# Into the scratch root (DPKG_ROOT, as dpkg sets it), with the user tools recorded, not run.
mkdir -p "$T/stubs"
for tool in adduser chown; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$T" >"$T/stubs/$tool"
done
printf '#!/bin/sh\nexit 2\n' >"$T/stubs/getent"
chmod +x "$T/stubs/"*
run_script() { DPKG_ROOT="$R" PATH="$T/stubs:$PATH" sh "$T/ctrl/$1" "${@:2}"; }
INI=$R/etc/smsclient/smsclient.ini
run_script postinst configure >"$T/postinst.out"
[ -f "$INI" ] || fail "postinst wrote no settings file"
[ "$(stat -c %a "$INI")" = 600 ] || fail "settings file mode $(stat -c %a "$INI")"
grep -q '^adduser --system .*smsclient$' "$T/calls" || fail "no system user: $(cat "$T/calls")"
grep -q "^chown smsclient:smsclient $INI.new" "$T/calls" || fail "settings file not given to the user"
grep -qx 'ConnectString=Driver=SQLite3;Database=/var/lib/smsclient/sms.db' "$INI" || fail "store not under /var/lib/smsclient"
[ -d "$R/var/lib/smsclient" ] || fail "no state folder"
# An upgrade over an edited file keeps it byte for byte and says so.
echo "UID=edited-by-admin" >>"$INI"
cp "$INI" "$T/edited"
run_script postinst configure "$V" >"$T/upgrade.out"
cmp -s "$INI" "$T/edited" || fail "upgrade changed the edited settings file"
grep -q "keeping the settings in $INI" "$T/upgrade.out" || fail "upgrade said nothing: $(cat "$T/upgrade.out")"
WANTS=$R/etc/systemd/system/multi-user.target.wants/smsclientd.service
mkdir -p "$(dirname "$WANTS")"
ln -sf /usr/lib/systemd/system/smsclientd.service "$WANTS"
run_script postrm upgrade
[ -L "$WANTS" ] || fail "an upgrade dropped the enable link"
run_script prerm remove
run_script postrm remove
[ -f "$INI" ] && [ -d "$R/var/lib/smsclient" ] || fail "remove deleted state"
# The unit is gone with the program: no link may point at it.
[ ! -L "$WANTS" ] || fail "remove left the enable link $WANTS"
C=$R/etc/smsclient
touch "$R/var/lib/smsclient/sms.db" "$INI.lock" "$C/smsclient.spool" "$C/smsclient.spool-wal" \
  "$C/smsclient.spool-shm" "$C/smsclient.spool.damaged-20260101-120000" "$C/smsclient.claims"
run_script postrm purge
[ ! -e "$INI" ] && [ ! -e "$INI.lock" ] && [ ! -e "$R/var/lib/smsclient" ] || fail "purge kept state"
# The spool holds customers' messages: a purge leaves none of it behind.
[ ! -e "$C" ] || fail "purge kept $(ls -A "$C")"

echo "== extracted smsclientd against the extracted simulator"
run_script postinst configure >/dev/null
export SMSCLIENT_KEY_FILE=$R/var/lib/smsclient/secret.key
unset NOTIFY_SOCKET WATCHDOG_USEC
"$R/usr/bin/gateway-sim" --account demo:demo-pw >"$T/sim.log" 2>&1 &
PIDS+=($!)
sim_host() { sed -n 's/^gateway-sim listening on \([0-9.]*:[0-9]*\).*/\1/p' "$T/sim.log" | head -n 1; }
has_sim_host() { [ -n "$(sim_host)" ]; }
wait_for 100 has_sim_host || fail "simulator did not start: $(cat "$T/sim.log")"
D=$R/usr/bin/smsclientd
printf 'demo-pw\n' | "$D" --config "$INI" \
  --set "Database.ConnectString=Driver=SQLite3;Database=$R/var/lib/smsclient/sms.db" \
  --set "Gateway.Host=$(sim_host)" --set Gateway.UID=demo --set Gateway.PWD
grep -q 'demo-pw' "$INI" && fail "password stored in clear"
"$D" --config "$INI" --create-tables >/dev/null
"$R/usr/bin/smsclient-queue" --config "$INI" 13800000001 one 13800000002 two 13800000003 three >/dev/null
"$D" --config "$INI" >"$T/d.out" 2>"$T/d.err" &
DPID=$!
PIDS+=($DPID)
sent() { [ "$(grep -c '提交短信到短信网关；手机号码：1380000000[123]；返回：[1-9]' "$T/d.out")" -eq 3 ]; }
wait_for 300 sent || { cat "$T/d.out" "$T/d.err"; fail "rows not sent"; }
RSS=$(awk '/VmRSS/ {print $2}' "/proc/$DPID/status")
kill -TERM "$DPID"
wait_for 100 test ! -e "/proc/$DPID/status" || fail "smsclientd did not stop on SIGTERM"
wait "$DPID" || fail "smsclientd ended with status $?"
echo "smsclientd sent 3 rows (resident ${RSS} kB while running)"
echo "package test: all checks passed"
