#!/usr/bin/env bash
# Writes the Debian package of the Linux client, made by CPack from a build of the gtk backend,
# into OUT_DIR: hlasivo_{version}_amd64.deb and its debug symbols,
# hlasivo-dbgsym_{version}_amd64.ddeb.
#   packaging/linux/package.sh BUILD_DIR OUT_DIR
# HLASIVO_VERSION (else the project's version) must be the version CPack writes;
# SOURCE_DATE_EPOCH (else the commit's time) is the time of every file in the packages.
# CPack's archives carry the time they were made and its debug package's file list names the
# build folder, so each package is unpacked and built again with dpkg-deb: every file at
# SOURCE_DATE_EPOCH, owned by root, in dpkg-deb's sorted order, with one compressor thread.
# The same build then gives the same bytes on any machine and in any folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:?usage: package.sh BUILD_DIR OUT_DIR}")
mkdir -p "${2:?usage: package.sh BUILD_DIR OUT_DIR}"
out=$(realpath "$2")
version=${HLASIVO_VERSION:-$(sed -n 's/^project(hlasivo VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
for tool in cpack dpkg-deb dpkg-shlibdeps objcopy readelf; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/hlasivo-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }

main=hlasivo_${version}_amd64.deb
debug=hlasivo-dbgsym_${version}_amd64.ddeb
for name in "$main" "$debug"; do
  [ -f "$work/cpack/$name" ] || { echo "package.sh: CPack wrote no $name:" >&2; ls "$work/cpack" >&2; exit 1; }
done

# repack PACKAGE ROOT: builds ROOT (with its DEBIAN/control) into OUT_DIR/PACKAGE, normalised.
repack() {
  local name=$1 root=$2
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -perm /111 -exec chmod 0755 {} +
  find "$root" -type f ! -perm /111 -exec chmod 0644 {} +
  # The file list, in a fixed order, of the files as they are now.
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
    xargs -r -d '\n' md5sum) >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/md5sums"
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group --threads-max=1 -Zxz -z6 --build "$root" "$out/$name" >/dev/null
}

dpkg-deb -R "$work/cpack/$main" "$work/main"
# What a distribution's strip leaves out besides the symbols: the compilers' notes.
objcopy --remove-section=.comment "$work/main/usr/bin/hlasivo"
repack "$main" "$work/main"

dpkg-deb -R "$work/cpack/$debug" "$work/debug"
# As Debian's own debug packages do: the documentation is the program's.
mkdir -p "$work/debug/usr/share/doc"
ln -s hlasivo "$work/debug/usr/share/doc/hlasivo-dbgsym"
repack "$debug" "$work/debug"

echo "package.sh: wrote $out/$main and $out/$debug"
