#!/usr/bin/env bash
# Fails when a lower layer includes a higher one, printing file:line of each
# such include. The layers, lowest first, and what each may include:
#   platform     platform/ minus gui/       platform
#   gui          platform/gui/              platform, gui
#   library      library/                   platform, library
#   connectors   connectors/                platform, library, connectors
#   import       import/ minus forms/       platform, library, connectors, import
#   shell_core   shell/core/                the above and shell_core
#   shell        shell/, import/forms/      everything
# The headless layers (all but gui and shell) include no header of Qt Gui,
# Qt Widgets, Qt PrintSupport or QScintilla either. Test suites keep the
# rule of the layers they link: tests/library, tests/connectors, tests/common
# tests/platform and tests/fuzz link the import module and what it stands on,
# tests/shell/core is shell_core; the widget suites (tests/platform/gui,
# tests/shell, tests/common/widgets) are free.
#
# An include is looked up the way the compiler does: beside the including
# file first, then under the include roots of every layer, so that a lower
# layer is caught even where its own roots would not let the include compile.
#
# scripts/check-layers.sh [TREE] checks another tree laid out the same way
# (the check's own test runs it on tests/fixtures/layers).
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

qt_headers=${LUMIVANE_QT_HEADERS:-$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || true)}
if [ -z "$qt_headers" ] || [ ! -d "$qt_headers/QtCore" ]; then
  echo "check-layers: the Qt 6 headers were not found (run scripts/setup.sh)" >&2
  exit 2
fi

# The include roots, as the targets hand them out together.
roots=(library connectors import platform shell/core shell import/forms)

# Sets $layer_found to the layer of a path relative to the root.
layer_of() {
  case "$1" in
    platform/gui/*) layer_found=gui ;;
    platform/*) layer_found=platform ;;
    import/forms/*) layer_found=shell ;;
    library/*) layer_found=library ;;
    connectors/*) layer_found=connectors ;;
    import/*) layer_found=import ;;
    shell/core/*) layer_found=shell_core ;;
    shell/*) layer_found=shell ;;
    tests/platform/gui/* | tests/common/widgets/* | tests/shell/[!c]* | tests/shell/c[!o]*)
      layer_found=free ;;
    tests/shell/core/*) layer_found=shell_core ;;
    tests/library/* | tests/connectors/* | tests/common/* | tests/platform/* | tests/fuzz/*)
      layer_found=import ;;
    *) layer_found=free ;;
  esac
}

allowed() { # layer target-layer
  case "$1:$2" in
    free:* | shell:* | *:platform) return 0 ;;
    gui:gui | library:library) return 0 ;;
    connectors:library | connectors:connectors) return 0 ;;
    import:library | import:connectors | import:import) return 0 ;;
    shell_core:library | shell_core:connectors | shell_core:import) return 0 ;;
    shell_core:shell_core) return 0 ;;
    *) return 1 ;;
  esac
}

# Qt Gui, Widgets and PrintSupport headers, by module path or by class name.
widget_header() {
  case "$1" in
    QtGui/* | QtWidgets/* | QtPrintSupport/* | Qsci/*) return 0 ;;
    */*) return 1 ;;
  esac
  [ -e "$qt_headers/QtGui/$1" ] || [ -e "$qt_headers/QtWidgets/$1" ] ||
    [ -e "$qt_headers/QtPrintSupport/$1" ]
}

failures=0
report() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

include_rx='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
tops=()
for top in platform library connectors import shell tests; do
  [ -d "$top" ] && tops+=("$top")
done
mapfile -t files < <(find "${tops[@]}" \
  \( -name '*.cpp' -o -name '*.h' \) -type f -not -path 'tests/fixtures/*' | sort)
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ $include_rx ]] || continue
  name=${BASH_REMATCH[1]}
  layer_of "$file"
  layer=$layer_found
  [ "$layer" = free ] && continue
  if [ "$layer" != gui ] && [ "$layer" != shell ] && widget_header "$name"; then
    report "$file:$line" "$layer code includes the widget header <$name>"
    continue
  fi
  # Our own header, beside the file or under a root; nothing else is ours.
  targets=()
  if [ -e "${file%/*}/$name" ]; then
    target="${file%/*}/$name"
    [[ $name == *..* ]] && target=$(realpath -m --relative-to="$root" "$target")
    targets=("$target")
  else
    for r in "${roots[@]}"; do
      [ -e "$r/$name" ] && targets+=("$r/$name")
    done
  fi
  [ ${#targets[@]} -eq 0 ] && continue
  ok=0
  for t in "${targets[@]}"; do
    layer_of "$t"
    allowed "$layer" "$layer_found" && ok=1
  done
  if [ $ok -eq 0 ]; then
    layer_of "${targets[0]}"
    report "$file:$line" "$layer code includes $layer_found (${targets[0]})"
  fi
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "${files[@]}" /dev/null || true)

if [ $failures -gt 0 ]; then
  echo "check-layers: $failures include(s) reach a higher layer" >&2
  exit 1
fi
echo "check-layers: every include stays within its layer"
