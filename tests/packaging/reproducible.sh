#!/usr/bin/env bash
# The packages name no folder of the machine that built them, and the same commit gives the same
# bytes: scripts/package.sh run again from a clone in another folder, with the same
# SOURCE_DATE_EPOCH, writes files identical to OUT_DIR's (this checkout's run); Debian's
# diffoscope explains any difference in the log.
#   tests/packaging/reproducible.sh OUT_DIR
# The clone takes the Windows inputs (the NuGet SDK and Debian's sources) from this checkout, as
# it would take them from the machine; everything else is built again.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath "${1:?usage: reproducible.sh OUT_DIR}")
passed=0 failed=0
check() {
  if [ "$1" -eq 0 ]; then echo "ok - $2"; passed=$((passed + 1))
  else echo "not ok - $2${3:+: $3}"; failed=$((failed + 1)); fi
}

work=$(mktemp -d /tmp/hlasivo-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

# ---- no build folder in anything shipped
unpacked=$work/unpacked
mkdir -p "$unpacked"
for deb in "$out"/*.deb; do [ -e "$deb" ] && dpkg-deb -x "$deb" "$unpacked/$(basename "$deb")"; done
for zip in "$out"/*.zip; do [ -e "$zip" ] && (cd "$unpacked" && unzip -q -o "$zip" -d "$(basename "$zip")"); done
here=$(pwd)
leaks=$(grep -rlaF "$here" "$unpacked" "$out"/*.exe 2>/dev/null || true)
check "$([ -z "$leaks" ] && echo 0 || echo 1)" "nothing shipped names the folder it was built in ($here)" "$leaks"
# The fatal-stop text names its file relative to the source tree.
binaries=$(find "$unpacked" -type f \( -name hlasivo -o -name hlasivo.exe \))
named=0
for binary in $binaries; do
  grep -aq 'src/lib/run_application\.cpp' "$binary" && ! grep -aqE '/[^[:space:]]*/src/lib/run_application\.cpp' "$binary" &&
    named=$((named + 1))
done
check "$([ "$named" -gt 0 ] && [ "$named" -eq "$(echo "$binaries" | grep -c .)" ] && echo 0 || echo 1)" \
  "the executables name their sources relative to the source tree (src/lib/run_application.cpp)" "$binaries"

# ---- the same bytes from another folder
clone=$work/elsewhere/hlasivo-second
git clone -q "$here" "$clone"
if [ -d build/windows-inputs ]; then
  mkdir -p "$clone/build"
  cp -a build/windows-inputs "$clone/build/"
fi
epoch=$(git log -1 --format=%ct)
log=$work/second-run.log
if (cd "$clone" && SOURCE_DATE_EPOCH=$epoch bash scripts/package.sh >"$log" 2>&1); then
  check 0 "a second run from a clone in another folder builds the packages"
else
  check 1 "a second run from a clone in another folder builds the packages" "$(tail -20 "$log" | tr '\n' ' ')"
fi
second=$clone/build/packages
differ=()
while read -r sum name; do
  other=$(grep -F "  $name" "$second/SHA256SUMS" 2>/dev/null | awk '{print $1}' || true)
  if [ "$sum" = "$other" ]; then
    echo "# same: $name $sum"
  else
    differ+=("$name")
  fi
done <"$out/SHA256SUMS"
check "$([ "$(wc -l <"$out/SHA256SUMS")" -gt 0 ] && [ ${#differ[@]} -eq 0 ] && echo 0 || echo 1)" \
  "both runs give byte-identical packages ($(awk '{print $2}' "$out/SHA256SUMS" | tr '\n' ' '))" "${differ[*]:-}"
for name in "${differ[@]}"; do
  echo "# diffoscope $name:"
  timeout 600 diffoscope --text - --max-report-size 200000 "$out/$name" "$second/$name" 2>&1 | sed 's/^/#   /' | head -200 || true
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
