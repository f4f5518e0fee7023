#!/usr/bin/env bash
# The format check: every tracked C++ file must be as Debian's clang-format leaves it with the
# repository's .clang-format. Lists the files that differ and fails; `clang-format -i FILE`
# fixes one. Set CLANG_FORMAT to use another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check-format: $formatter not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
differ=()
checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then differ+=("$file"); fi
done < <(git ls-files -z -- '*.h' '*.cpp' '*.c' '*.hpp' '*.cc')
if ((${#differ[@]})); then
  echo "check-format: ${#differ[@]} of $checked C++ files differ from clang-format's output:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check-format: $checked C++ files formatted"
