#!/usr/bin/env bash
# The Debian package as users get it: its control fields and exact file list, what lintian,
# desktop-file-validate and appstreamcli say of it, the debug package beside it; then, as root
# (or through sudo), installed with dpkg: the installed client opens its window with the desktop
# entry's window class on a private Xvfb display with openbox, registers its tray item on a
# private session bus, quits through the tray menu with status 0, and `dpkg --purge` leaves
# none of its files behind.
#   tests/packaging/deb.sh OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath "${1:?usage: deb.sh OUT_DIR}")
version=$(sed -n 's/^project(hlasivo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$out/hlasivo_${version}_amd64.deb
ddeb=$out/hlasivo-dbgsym_${version}_amd64.ddeb
passed=0 failed=0 skipped=0
check() {
  if [ "$1" -eq 0 ]; then echo "ok - $2"; passed=$((passed + 1))
  else echo "not ok - $2${3:+: $3}"; failed=$((failed + 1)); fi
}
# expect NAME COMMAND...: ok when the command succeeds; its output goes into the failure line.
expect() {
  local name=$1 output status=0
  shift
  output=$("$@" 2>&1) || status=$?
  check "$status" "$name" "$(echo "$output" | tail -5 | tr '\n' ' ')"
}
skip() { echo "ok - $1 # SKIP $2"; skipped=$((skipped + 1)); }
finish() {
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
}

pids=()        # started here, stopped here, by id
installed=0
as_root=
work=$(mktemp -d /tmp/hlasivo-deb-test.XXXXXX)
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$installed" -eq 1 ]; then $as_root dpkg --purge hlasivo >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$deb" ]; then
  check 1 "the package is there" "$deb is missing (bash scripts/package.sh writes it)"
  finish
  exit 1
fi
check 0 "the package is there ($(basename "$deb"))"

# ---- control fields
field() { dpkg-deb -f "$1" "$2"; }
depends=$(field "$deb" Depends)
recommends=$(field "$deb" Recommends)
fields_ok=0 fields_why=()
while IFS='|' read -r name want; do
  got=$(field "$deb" "$name")
  if [ "$got" != "$want" ]; then fields_ok=1; fields_why+=("$name is '$got', not '$want'"); fi
done <<EOF
Package|hlasivo
Version|$version
Architecture|amd64
Section|net
Priority|optional
Maintainer|The Hlasivo developers <desktop@hlasivo.app>
Homepage|https://hlasivo.app
EOF
check "$fields_ok" "the control fields name the package, its version, architecture, section, priority, maintainer and homepage" "${fields_why[*]:-}"
# dpkg-shlibdeps writes each library package with the lowest version of its symbols the binary uses.
shlib_ok=0
for library in libc6 libstdc++6 libglib2.0-0 libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 libicu72 libbrotli1; do
  [[ ", $depends," =~ ", $library (>= "[^\)]+")," ]] || shlib_ok=1
done
check "$shlib_ok" "Depends is dpkg-shlibdeps' list of the linked libraries, with their versions" "$depends"
rec_ok=0
for wanted in gstreamer1.0-plugins-base gstreamer1.0-plugins-good "gstreamer1.0-pulseaudio | gstreamer1.0-pipewire" \
  fonts-noto-color-emoji; do
  [[ ", $recommends," == *", $wanted,"* ]] || rec_ok=1
done
check "$rec_ok" "Recommends the engine's media elements, the microphone's and a colour emoji font" "$recommends"
synopsis=$(field "$deb" Description | head -1)
long=$(field "$deb" Description | tail -n +2 | awk 'length > 80' | head -1)
check "$([ -n "$synopsis" ] && [ ${#synopsis} -le 80 ] && [ -z "$long" ] && echo 0 || echo 1)" \
  "the description has a synopsis and lines of at most 80 characters" "$synopsis / $long"

# ---- the exact file list (directories are what these files need, no more)
expected=$work/expected
sorted_icons=$(for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256 512x512; do
  echo "usr/share/icons/hicolor/$size/apps/app.hlasivo.desktop.png"; done)
LC_ALL=C sort >"$expected" <<EOF
usr/bin/hlasivo
usr/share/applications/app.hlasivo.desktop.desktop
usr/share/doc/hlasivo/changelog.Debian.gz
usr/share/doc/hlasivo/copyright
$sorted_icons
usr/share/icons/hicolor/scalable/apps/app.hlasivo.desktop.svg
usr/share/man/man1/hlasivo.1.gz
usr/share/metainfo/app.hlasivo.desktop.metainfo.xml
EOF
listing=$work/listing
dpkg-deb --fsys-tarfile "$deb" | TZ=UTC0 tar -tv --numeric-owner >"$listing"
actual_files=$(grep -v '^d' "$listing" | awk '{print $6}' | sed 's|^\./||' | LC_ALL=C sort)
check "$([ "$actual_files" = "$(cat "$expected")" ] && echo 0 || echo 1)" "the package holds exactly the expected files" \
  "$(diff <(echo "$actual_files") "$expected" | grep '^[<>]' | tr '\n' ' ')"
needed_dirs=$( (while read -r path; do
  while path=$(dirname "$path") && [ "$path" != . ]; do echo "$path"; done
done <"$expected") | LC_ALL=C sort -u)
actual_dirs=$(grep '^d' "$listing" | awk '{print $6}' | sed 's|^\./||; s|/$||' | grep -v '^\.\?$' | LC_ALL=C sort)
check "$([ "$actual_dirs" = "$needed_dirs" ] && echo 0 || echo 1)" "its folders are those of its files" \
  "$(diff <(echo "$actual_dirs") <(echo "$needed_dirs") | grep '^[<>]' | tr '\n' ' ')"
owners=$(awk '{print $2}' "$listing" | sort -u | tr '\n' ' ')
modes=$(grep -v '^d' "$listing" | awk '{print $1, $6}' | grep -v -e '^-rw-r--r-- ' -e '^-rwxr-xr-x ./usr/bin/hlasivo$' || true)
check "$([ "$owners" = "0/0 " ] && [ -z "$modes" ] && echo 0 || echo 1)" \
  "every file is root's, the program 0755 and the rest 0644" "owners $owners; $modes"
file_times=$(awk '{print $4, $5}' "$listing" | sort -u | wc -l)
ar_times=$(ar tv "$deb" | awk '{print $4, $5, $6, $7}' | sort -u | wc -l)
file_time=$(date -u -d "$(awk '{print $4, $5}' "$listing" | head -1)" +%s)
ar_time=$(TZ=UTC0 date -d "$(TZ=UTC0 ar tv "$deb" | awk '{print $4, $5, $7, $6}' | head -1)" +%s)
check "$([ "$file_times" -eq 1 ] && [ "$ar_times" -eq 1 ] && [ "$file_time" = "$ar_time" ] && echo 0 || echo 1)" \
  "every file and every archive member has one and the same time (SOURCE_DATE_EPOCH)" \
  "$file_times times of files, $ar_times of members; files at $file_time, members at $ar_time"

# ---- the files themselves
root=$work/root
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
binary=$root/usr/bin/hlasivo
sections=$(readelf -S -W "$binary")
build_id=$(readelf -n "$binary" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
check "$(! grep -q '\.symtab' <<<"$sections" && ! grep -q '\.debug_' <<<"$sections" && grep -q '\.gnu_debuglink' <<<"$sections" &&
  [ -n "$build_id" ] && echo 0 || echo 1)" "the program is stripped, with its build id and a link to its debug file"
if [ -f "$ddeb" ]; then
  debug_files=$(dpkg-deb -c "$ddeb" | grep -v '^d' | awk '{print $6}' | sed 's|^\./||' | tr '\n' ' ')
  want_debug="usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug usr/share/doc/hlasivo-dbgsym "
  check "$([ "$(field "$ddeb" Package)" = hlasivo-dbgsym ] && [ "$(field "$ddeb" Depends)" = "hlasivo (= $version)" ] &&
    [ "$(field "$ddeb" Build-Ids)" = "$build_id" ] && [ "$debug_files" = "$want_debug" ] && echo 0 || echo 1)" \
    "the debug package holds the program's symbols under its build id, for this version" "$debug_files"
else
  check 1 "the debug package is there" "$ddeb is missing"
fi

entry=$root/usr/share/applications/app.hlasivo.desktop.desktop
expect "desktop-file-validate accepts the desktop entry" desktop-file-validate "$entry"
key() { local name=${1//[/\\[}; sed -n "s/^${name//]/\\]}=//p" "$entry"; }
entry_ok=0 entry_why=()
for name in 'Name[cs]' 'GenericName[cs]' 'Comment[cs]' Name GenericName Comment StartupWMClass; do
  [ -n "$(key "$name")" ] || { entry_ok=1; entry_why+=("no $name"); }
done
[ "$(key Exec)" = hlasivo ] || { entry_ok=1; entry_why+=("Exec is $(key Exec)"); }
[ "$(key Icon)" = app.hlasivo.desktop ] || { entry_ok=1; entry_why+=("Icon is $(key Icon)"); }
main_categories=$(key Categories | tr ';' '\n' |
  grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
[ "$main_categories" -eq 1 ] || { entry_ok=1; entry_why+=("$main_categories main categories in $(key Categories)"); }
check "$entry_ok" "the desktop entry has Czech names, runs hlasivo with its icon, and has one main category" "${entry_why[*]:-}"
wm_class=$(key StartupWMClass)

metainfo=$root/usr/share/metainfo/app.hlasivo.desktop.metainfo.xml
expect "appstreamcli validate accepts the metainfo" timeout 120 appstreamcli validate --no-net "$metainfo"
meta_ok=0 meta_why=()
while IFS='|' read -r what pattern; do
  grep -qF -- "$pattern" "$metainfo" || { meta_ok=1; meta_why+=("no $what"); }
done <<EOF
launchable desktop id|<launchable type="desktop-id">app.hlasivo.desktop.desktop</launchable>
release of this version|<release version="$version" date=
project licence|<project_license>MIT</project_license>
content rating|<content_rating type="oars-1.1">
Czech name|<name xml:lang="cs">
Czech summary|<summary xml:lang="cs">
Czech description|<p xml:lang="cs">
EOF
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1)
[ "$newest" = "<release version=\"$version\"" ] || { meta_ok=1; meta_why+=("the newest release is $newest"); }
check "$meta_ok" "the metainfo launches the shipped desktop entry, names this release first and has Czech texts" "${meta_why[*]:-}"

# gzip -n: no file name (flag 0x08) and no time (bytes 4-7) in the header.
gzip_plain() { [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = "1f8b0800""00000000" ] && gzip -t "$1"; }
changelog=$root/usr/share/doc/hlasivo/changelog.Debian.gz
top=$(zcat "$changelog" | head -1)
check "$(gzip_plain "$changelog" && [[ "$top" == "hlasivo ($version) "* ]] && echo 0 || echo 1)" \
  "the changelog is compressed without a name or time and opens with this version" "$top"
manual=$root/usr/share/man/man1/hlasivo.1.gz
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null || echo "man failed")
text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -E UTF-8 -l "$manual" 2>/dev/null | col -b || true)
man_ok=0
for heading in NAME SYNOPSIS DESCRIPTION FILES "SEE ALSO"; do grep -qx "$heading" <<<"$text" || man_ok=1; done
grep -q "app.hlasivo.desktop" <<<"$text" || man_ok=1
check "$(gzip_plain "$manual" && [ -z "$warnings" ] && [ "$man_ok" -eq 0 ] && echo 0 || echo 1)" \
  "hlasivo(1) renders without warnings, with its sections and the profile folder" "$warnings"
copyright=$root/usr/share/doc/hlasivo/copyright
licence_body=$(sed -n '/^Permission is hereby granted/,$p' LICENSE | tr -s ' \n' ' ')
# The stand-alone licence paragraph: "License: MIT" followed by the indented text.
shipped_body=$(awk '/^License: MIT$/ {inside = 1; next} inside && /^ / {print; next} {inside = 0}' "$copyright" |
  sed 's/^ \.$//; s/^ //' | tr -s ' \n' ' ')
check "$(head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  grep -qx 'License: MIT' "$copyright" && [ "$shipped_body" = "$licence_body" ] && echo 0 || echo 1)" \
  "the copyright file is machine-readable and carries LICENSE's MIT text"
icons_ok=0 icons_why=()
for size in 16 24 32 48 64 128 256 512; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/app.hlasivo.desktop.png
  file -b "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || { icons_ok=1; icons_why+=("$size: $(file -b "$png")"); }
done
svg=$root/usr/share/icons/hicolor/scalable/apps/app.hlasivo.desktop.svg
rsvg-convert --width 48 --height 48 "$svg" --output "$work/svg.png" 2>/dev/null || { icons_ok=1; icons_why+=("the SVG does not render"); }
check "$icons_ok" "every hicolor icon is an RGBA PNG of its folder's size, and the scalable one renders" "${icons_why[*]:-}"

lintian_out=$(timeout 300 lintian --pedantic -I "$deb" 2>&1 | grep -v '^running with root privileges' || true)
errors=$(grep '^E:' <<<"$lintian_out" || true)
check "$([ -z "$errors" ] && echo 0 || echo 1)" "lintian finds no error" "$errors"
grep -E '^[WIP]:' <<<"$lintian_out" | sed 's/^/# lintian: /' || true

# ---- installed, run and purged
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then as_root="sudo -n"; else
    skip "install, run and purge" "not root and no password-less sudo: dpkg cannot install here"
    finish
    exit
  fi
fi
if dpkg-query -W -f '${Status}' hlasivo 2>/dev/null | grep -q 'installed'; then
  skip "install, run and purge" "a hlasivo package is already installed on this machine; it is left as it is"
  finish
  exit
fi

install_log=$work/install.log
if timeout 300 $as_root dpkg -i "$deb" >"$install_log" 2>&1; then
  installed=1
  check 0 "dpkg installs the package"
else
  check 1 "dpkg installs the package" "$(tail -5 "$install_log" | tr '\n' ' ')"
  $as_root dpkg --purge hlasivo >/dev/null 2>&1 || true
  finish
  exit 1
fi
dpkg -L hlasivo >"$work/owned"
verify=$(dpkg -V hlasivo 2>&1 || true)
check "$([ -z "$verify" ] && [ -x /usr/bin/hlasivo ] && [ "$(command -v hlasivo)" = /usr/bin/hlasivo ] && echo 0 || echo 1)" \
  "the installed files match the package's checksums, and hlasivo is /usr/bin/hlasivo" "$verify"

# A private desktop: Xvfb on a free display, openbox, a private session bus, a tray watcher.
tools=()
for tool in Xvfb openbox dbus-daemon xprop xdotool wmctrl gdbus pkg-config c++; do command -v "$tool" >/dev/null || tools+=("$tool"); done
if [ ${#tools[@]} -gt 0 ]; then
  check 1 "the tools of the private desktop are there" "missing ${tools[*]} (bash scripts/install-deps.sh)"
  finish
  exit 1
fi
watcher=$work/watcher
c++ -std=c++17 -O1 -o "$watcher" tests/e2e/sni_watcher.cpp $(pkg-config --cflags --libs gio-2.0 gio-unix-2.0)
run=$work/run
mkdir -p "$run/home" "$run/runtime"
chmod 0700 "$run/runtime"
# wait_for SECONDS COMMAND...: polls COMMAND every tenth of a second, at most SECONDS.
wait_for() {
  local limit=$(($1 * 10))
  shift
  for ((n = 0; n < limit; n++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$run/display" 2>"$run/xvfb.log" &
pids+=($!)
wait_for 15 test -s "$run/display" || { check 1 "Xvfb starts" "$(tail -3 "$run/xvfb.log")"; finish; exit 1; }
desktop_env=(env -u WAYLAND_DISPLAY -u SESSION_MANAGER DISPLAY=":$(head -1 "$run/display")" HOME="$run/home"
  XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share"
  XDG_CACHE_HOME="$run/home/.cache" LANG=C.UTF-8)
"${desktop_env[@]}" openbox --sm-disable >"$run/openbox.log" 2>&1 &
pids+=($!)
wait_for 15 "${desktop_env[@]}" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  { check 1 "openbox starts" "$(tail -3 "$run/openbox.log")"; finish; exit 1; }
"${desktop_env[@]}" dbus-daemon --session --nofork --nopidfile --print-address=1 >"$run/bus" 2>"$run/dbus.log" &
pids+=($!)
wait_for 15 grep -q = "$run/bus" || { check 1 "the session bus starts" "$(tail -3 "$run/dbus.log")"; finish; exit 1; }
desktop_env+=(DBUS_SESSION_BUS_ADDRESS="$(head -1 "$run/bus")")
mkfifo "$run/watcher.in"
"${desktop_env[@]}" "$watcher" <"$run/watcher.in" >"$run/watcher.out" 2>"$run/watcher.log" &
pids+=($!)
exec 7>"$run/watcher.in"   # the watcher runs while its input is open
wait_for 10 grep -qx "watcher ready" "$run/watcher.out" || { check 1 "the tray watcher starts"; finish; exit 1; }

# The installed client, in a process group of its own with the engine's processes.
started=$(date +%s%N)
"${desktop_env[@]}" setsid /usr/bin/hlasivo >"$run/client.log" 2>&1 &
client=$!
pids+=("$client")
window=
find_window() { window=$("${desktop_env[@]}" xdotool search --onlyvisible --pid "$client" 2>/dev/null | head -1); [ -n "$window" ]; }
if wait_for 30 find_window; then
  class=$("${desktop_env[@]}" xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\1.\2/p')
  listed=$("${desktop_env[@]}" wmctrl -l -p -x | awk -v pid="$client" '$3 == pid {print $4}' | head -1)
  check "$([ "${class#*.}" = "$wm_class" ] && [ "$listed" = "$class" ] && echo 0 || echo 1)" \
    "the window appears with the desktop entry's window class ($wm_class) in $((($(date +%s%N) - started) / 1000000)) ms" \
    "WM_CLASS $class, the window manager lists '$listed'"
else
  check 1 "the window appears" "$(tail -5 "$run/client.log" | tr '\n' ' ')"
fi
item=
find_item() { item=$(sed -n "s/^registered \(org\.kde\.StatusNotifierItem-$client-[0-9]*\) .*/\1/p" "$run/watcher.out" | head -1); [ -n "$item" ]; }
if wait_for 20 find_item; then
  check 0 "the tray item registers ($item)"
  layout=$("${desktop_env[@]}" timeout 10 gdbus call --session --dest "$item" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>&1 || true)
  quit_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'[^']*Ukončit aplikaci'>" <<<"$layout" | sed -E 's/^\(([0-9]+),.*/\1/' | head -1)
  if [ -n "$quit_id" ]; then
    clicked=$("${desktop_env[@]}" timeout 10 gdbus call --session --dest "$item" --object-path /MenuBar \
      --method com.canonical.dbusmenu.Event -- "$quit_id" "'clicked'" '<0>' 0 2>&1) &&
      check 0 "the tray menu's quit entry takes the click" || check 1 "the tray menu's quit entry takes the click" "$clicked"
  else
    check 1 "the tray menu has its quit entry" "$layout"
  fi
else
  check 1 "the tray item registers" "$(cat "$run/watcher.out" "$run/watcher.log" | tail -5 | tr '\n' ' ')"
fi
if wait_for 15 sh -c "! kill -0 $client"; then
  status=0
  wait "$client" || status=$?
  check "$status" "quit through the tray menu ends the client with status 0" "status $status; $(tail -3 "$run/client.log" | tr '\n' ' ')"
  # Its engine processes end with it.
  wait_for 10 sh -c "! pgrep -g $client" && engine=0 || engine=1
  check "$engine" "no process of the client's group outlives it" "$(pgrep -a -g "$client" | tr '\n' ' ')"
  wait_for 5 grep -q "^unregistered $item" "$run/watcher.out" && gone=0 || gone=1
  check "$gone" "its tray item leaves the bus"
else
  check 1 "the client ends after quit" "still running after 15 s"
fi
exec 7>&-

# ---- purged: nothing of the package remains
if timeout 300 $as_root dpkg --purge hlasivo >"$install_log" 2>&1; then
  installed=0
  check 0 "dpkg --purge removes the package"
else
  check 1 "dpkg --purge removes the package" "$(tail -5 "$install_log" | tr '\n' ' ')"
fi
left=()
while read -r path; do
  [ "$path" = /. ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder may stay when another package owns it too or something else is in it.
    if [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1; then left+=("$path"); fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$work/owned"
[ -e /usr/share/doc/hlasivo ] && left+=(/usr/share/doc/hlasivo)
check "$([ ${#left[@]} -eq 0 ] && ! dpkg-query -W hlasivo >/dev/null 2>&1 && echo 0 || echo 1)" \
  "after the purge no file of the package remains ($(grep -c . "$work/owned") paths were installed)" "${left[*]:-still known to dpkg}"

finish
