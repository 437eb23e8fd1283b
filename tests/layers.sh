#!/usr/bin/env bash
# The host's layers, lowest first: common; diag; midi_out and guitar_in; the
# platform interface and its pure logic (src/host without its backend); the
# app; the GTK/WebKitGTK backend (src/host/gtk_*, outlet.*); main.cpp on top.
# Fails on any project include that points up this order or sideways
# between midi_out and guitar_in, and on GTK, WebKit or GLib outside the backend.
# Usage: layers.sh SRC_DIR
set -u
src=${1:?usage: layers.sh SRC_DIR}
cd "$src" || exit 2

declare -A allowed=(
  [common]="common"
  [diag]="common diag"
  [midi_out]="common diag midi_out"
  [guitar_in]="common diag guitar_in"
  [core]="common core"
  [app]="common diag midi_out guitar_in core app"
  [backend]="common core backend"
)

backend_file() { [[ $1 == host/gtk_* || $1 == host/outlet.* ]]; }

layer_of() {  # a file or included path -> its layer, in $layer (no subshell: this runs per include)
  case $1 in
    host/*) if backend_file "$1"; then layer=backend; else layer=core; fi ;;
    */*) layer=${1%%/*} ;;
    *) layer=top ;;
  esac
}

faults=0
checked=0
while IFS= read -r file; do
  layer_of "$file"
  from=$layer
  [[ $from == top ]] && continue
  if [[ -z ${allowed[$from]+x} ]]; then
    echo "$file: folder of no known layer; add it to tests/layers.sh"
    faults=$((faults + 1))
    continue
  fi
  while IFS= read -r line; do
    checked=$((checked + 1))
    n=${line%%:*}
    inc=${line#*:}
    if [[ $inc =~ \#include\ \"([^\"]+)\" ]]; then
      layer_of "${BASH_REMATCH[1]}"
      to=$layer
      if [[ " ${allowed[$from]} " != *" $to "* ]]; then
        echo "$file:$n: $from includes ${BASH_REMATCH[1]} ($to)"
        faults=$((faults + 1))
      fi
    elif [[ $inc =~ \#include\ \<(gtk|gdk|webkit2|glib|gio|libsoup)[^\>]*\> && $from != backend ]]; then
      echo "$file:$n: $from includes a toolkit header: $inc"
      faults=$((faults + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find . -name '*.cpp' -o -name '*.hpp' | sed 's|^\./||' | sort)

if ((checked == 0)); then
  echo "no includes found under $src"
  exit 1
fi
if ((faults > 0)); then
  echo "$faults include(s) against the layer order"
  exit 1
fi
echo "$checked includes, all in layer order"
