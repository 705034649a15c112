#!/bin/sh
# The suite as `cmake --install` lays it out, checked with the desktop's own
# tools:
#   install-test.sh BUILD-FOLDER
# Installs BUILD-FOLDER into a temporary prefix and checks that
#  - every file is in its place and nothing went outside the prefix;
#  - desktop-file-validate accepts every menu entry;
#  - update-mime-database, gtk-update-icon-cache and update-desktop-database
#    accept the MIME package, the icons and the menu entries;
#  - with the prefix's data, gio takes a .gze file for the suite's type and
#    names KeldraRestore as its program;
#  - each installed program starts offscreen from the prefix and, with
#    LANGUAGE=de, speaks German from the prefix's catalogs (KeldraRestore,
#    whose own texts have no German catalog yet, is seen reading them).
# Exits with 77 (skipped) where one of those tools is missing (Debian packages
# desktop-file-utils, shared-mime-info, gtk-update-icon-cache, libglib2.0-bin,
# inotify-tools).
# Writes nothing but the install manifest into BUILD-FOLDER.
set -u
build=$(cd "$1" && pwd)

for tool in desktop-file-validate update-desktop-database update-mime-database gtk-update-icon-cache gio inotifywait; do
  command -v $tool >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

work=$(mktemp -d)
pids=
trap 'for pid in $pids; do kill $pid 2>/dev/null; done; rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

# Every file in its place, and only below the prefix.
for file in bin/KeldraRestore bin/KeldraStarter bin/KeldraWatchdog bin/KeldraDevice bin/Keldra bin/keldra-taskrun \
    share/locale/de/LC_MESSAGES/Units.mo share/locale/de/LC_MESSAGES/dialogs.mo \
    share/locale/de/LC_MESSAGES/KeldraStarter.mo share/locale/de/LC_MESSAGES/KeldraWatchdog.mo \
    share/locale/de/LC_MESSAGES/KeldraDevice.mo \
    share/icons/hicolor/scalable/apps/keldra-restore.svg share/icons/hicolor/scalable/apps/keldra-starter.svg \
    share/icons/hicolor/scalable/apps/keldra-watchdog.svg share/icons/hicolor/scalable/apps/keldra-device.svg \
    share/icons/hicolor/scalable/apps/keldra-device-task.svg \
    share/icons/hicolor/scalable/status/keldra-watchdog-off.svg \
    share/icons/hicolor/scalable/status/keldra-watchdog-wait.svg \
    share/icons/hicolor/scalable/status/keldra-watchdog-run.svg \
    share/icons/hicolor/scalable/status/keldra-watchdog-invalid.svg \
    share/icons/hicolor/scalable/status/keldra-watchdog-error.svg \
    share/applications/keldra-restore.desktop share/applications/keldra-starter.desktop \
    share/applications/keldra-watchdog.desktop share/applications/keldra-device.desktop \
    share/mime/packages/keldra-restore.xml; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in KeldraRestore KeldraStarter KeldraWatchdog KeldraDevice Keldra keldra-taskrun; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program cannot be run"
done
# KeldraMail with its icon and entry exactly when it is built.
if [ -e "$build/bin/KeldraMail" ]; then
  for file in bin/KeldraMail share/applications/keldra-mail.desktop share/icons/hicolor/scalable/apps/keldra-mail.svg; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
  done
else
  [ ! -e "$prefix/share/applications/keldra-mail.desktop" ] || fail "KeldraMail's entry is installed without it"
fi
while read -r file; do
  case $file in "$prefix"/*) ;; *) fail "installed outside the prefix: $file" ;; esac
done <"$build/install_manifest.txt"

# The menu entries.
for entry in "$prefix"/share/applications/*.desktop; do
  desktop-file-validate "$entry" >"$work/validate.log" 2>&1 && [ ! -s "$work/validate.log" ] ||
    { cat "$work/validate.log"; fail "desktop-file-validate $(basename "$entry")"; }
done

# The MIME types and the icons, as the desktop's tools take them.
update-mime-database "$prefix/share/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "update-mime-database"; }
grep -q '^application/x-keldra-gze:\*\.gze$' "$prefix/share/mime/globs" || fail ".gze is not in the MIME database"
grep -q '^application/x-keldra-enc:\*\.enc$' "$prefix/share/mime/globs" || fail ".enc is not in the MIME database"
gtk-update-icon-cache --force --ignore-theme-index "$prefix/share/icons/hicolor" >"$work/icons.log" 2>&1 ||
  { cat "$work/icons.log"; fail "gtk-update-icon-cache"; }
for icon in keldra-restore keldra-watchdog-run; do
  grep -q "$icon" "$prefix/share/icons/hicolor/icon-theme.cache" || fail "$icon is not in the icon cache"
done

update-desktop-database "$prefix/share/applications" >"$work/menu.log" 2>&1 || { cat "$work/menu.log"; fail "update-desktop-database"; }
grep -q '^application/x-keldra-gze=.*keldra-restore\.desktop' "$prefix/share/applications/mimeinfo.cache" ||
  fail "the menu's cache has no program for .gze files"

# A private home for the desktop's tools and the programs.
home=$work/home
mkdir -p "$home/config" "$home/data" "$home/runtime" "$home/Documents"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
  XDG_DATA_DIRS="$prefix/share:/usr/share" PATH="$prefix/bin:$PATH" TZ=UTC LC_ALL=C.UTF-8
unset XDG_CONFIG_DIRS LANGUAGE LANG LC_MESSAGES

# The desktop's own reader of types and programs: a .gze file (gzip data)
# is of the suite's type, and KeldraRestore opens it.
printf '\037\213\010\000\000\000\000\000\000\003' >"$work/report.gze"
type=$(gio info -a standard::content-type "$work/report.gze" 2>&1 | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-keldra-gze ] || fail "gio takes report.gze for '$type'"
gio mime application/x-keldra-gze >"$work/gio.log" 2>&1
grep -q 'Default application.*keldra-restore\.desktop' "$work/gio.log" || { cat "$work/gio.log"; fail "gio mime names no KeldraRestore"; }

# The programs from the prefix, offscreen, in German. What they leave
# allocated at exit is looked for by the tests of each program.
export QT_QPA_PLATFORM=offscreen KELDRA_NONINTERACTIVE=1 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset DISPLAY WAYLAND_DISPLAY
# KeldraDevice runs a task that does not exist: it ends with 2 and says so.
LANGUAGE=de KeldraDevice -f -c NoSuchTask >"$work/device.out" 2>&1
rc=$?
[ $rc -eq 2 ] || fail "KeldraDevice ended with $rc"
grep -q 'Auftragsdatei nicht gefunden' "$work/device.out" || { cat "$work/device.out"; fail "KeldraDevice speaks no German"; }

# KeldraStarter finds the main program beside it and runs a group that does
# not exist: it ends with 1 and logs the unknown group.
LANGUAGE=de KeldraStarter /force /logmode:1 NoSuchGroup >"$work/starter.out" 2>&1
rc=$?
[ $rc -eq 1 ] || { cat "$work/starter.out"; fail "KeldraStarter ended with $rc"; }
grep -q 'Unbekannte Gruppe: NoSuchGroup' "$XDG_CONFIG_HOME/Keldra6/KeldraStarter.log" 2>/dev/null ||
  { cat "$work/starter.out" "$XDG_CONFIG_HOME/Keldra6/KeldraStarter.log"; fail "KeldraStarter logs no German"; }

# waits up to five seconds for FILE to hold TEXT: until FILE TEXT
until_holds() {
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25; do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# KeldraWatchdog, told to watch with nothing to watch, says so and stays.
LANGUAGE=de KeldraWatchdog /force >"$work/watchdog.out" 2>&1 &
watchdog=$!
pids="$pids $watchdog"
until_holds "$work/watchdog.out" 'mindestens ein zu überwachendes Verzeichnis' ||
  { cat "$work/watchdog.out"; fail "KeldraWatchdog speaks no German"; }
kill $watchdog 2>/dev/null

# KeldraRestore is a window program: with nobody at the screen it ends at
# once; with its window (offscreen) it stays and reads the prefix's catalogs.
LANGUAGE=de KeldraRestore >"$work/restore.out" 2>&1
rc=$?
[ $rc -eq 2 ] && grep -q 'xvfb-run' "$work/restore.out" || { cat "$work/restore.out"; fail "KeldraRestore ended with $rc"; }
inotifywait -m -e open "$prefix/share/locale/de/LC_MESSAGES" >"$work/opened.out" 2>&1 &
pids="$pids $!"
until_holds "$work/opened.out" 'Watches established' || sleep 0.5
LANGUAGE=de KELDRA_NONINTERACTIVE=0 KeldraRestore >"$work/restore.out" 2>&1 &
restore=$!
pids="$pids $restore"
until_holds "$work/opened.out" 'OPEN dialogs.mo' || { cat "$work/restore.out"; fail "KeldraRestore reads no catalog of the prefix"; }
sleep 0.5
kill -0 $restore 2>/dev/null || { cat "$work/restore.out"; fail "KeldraRestore's window did not stay"; }
kill $restore 2>/dev/null

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "installed suite checked"
