#!/usr/bin/env bash
# Checks the tree's written code rules (CONTRIBUTING.md) on the C++ files a change
# touches: every quoted include names its path from the tree's root, and the file is
# formatted as .clang-format says; that display/'s modules have no include cycle; and
# that no file under screens/ names a program global (g_...) or calls through an
# operation table (ops->): screens reach the program through their context and its
# typed clients. The change is the commits since STYLE_BASE (default: the commit before
# HEAD) plus what is not committed; STYLE_BASE=all checks every file.
#   style.sh --screen-rules FILE...   checks only the screens' rule, on the files given.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The screens' rule on the files given: prints each line that breaks it; 1 when one does.
screen_rules() {
  local f found=0
  for f in "$@"; do
    if grep -nHE '(^|[^A-Za-z0-9_])g_[A-Za-z]|ops->' "$f"; then
      echo "$f: a screen names a program global or an operation table; use its ScreenContext"
      found=1
    fi
  done
  return $found
}
if [ "${1:-}" = --screen-rules ]; then
  shift
  screen_rules "$@"
  exit $?
fi
format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format)}
base=${STYLE_BASE:-HEAD~1}

if [ "$base" = all ] || ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <( { git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h';
                          git ls-files --others --exclude-standard '*.cpp' '*.h'; } | sort -u)
fi
[ ${#files[@]} -eq 0 ] && { echo "style: no C++ file changed"; exit 0; }

bad=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  # Quoted includes: a path from the root that exists, or a platform header (ceplat/...).
  while IFS= read -r inc; do
    case "$inc" in
      ceplat/*) [ -f "platform/include/$inc" ] && continue ;;
      */*) [ -f "$inc" ] && continue ;;
    esac
    echo "$f: #include \"$inc\" does not name its path from the tree's root"
    bad=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
done
if ! "$format" --dry-run --Werror "${files[@]}" 2>/tmp/tovira-style.$$; then
  sed -n '1,40p' /tmp/tovira-style.$$
  echo "style: files not formatted; run: $format -i <file>"
  bad=1
fi
rm -f /tmp/tovira-style.$$
# The display library's, the UI runtime's and the program's modules include each other
# without a cycle.
python3 tools/ci/include_cycles.py display ui app || bad=1
# Every screen, changed or not, keeps to the screens' rule.
mapfile -t screen_files < <(git ls-files 'screens/*.cpp' 'screens/*.h')
screen_rules "${screen_files[@]}" || bad=1
[ $bad -eq 0 ] && echo "style: ${#files[@]} files checked"
exit $bad
