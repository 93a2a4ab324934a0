#!/usr/bin/env bash
# Checks the Windows build's libraries from this side (no Wine): each is a
# 32-bit x86 Windows DLL, and none imports a DLL of the MinGW run-time
# (libgcc_s*, libstdc++*, libwinpthread*), which is linked into each module
# and never ships.
#
#   check_windows_dlls.sh [--require GLOB]... PATH...
#
# A PATH that is a folder stands for its *.dll and *.ocx files; --require
# names a file (a shell pattern) that one of those folders must hold. Prints
# one line for each fault and exits 1 when there is any. VELO_OBJDUMP names
# the objdump that reads PE files (default: the MinGW cross one).
set -uo pipefail
objdump=${VELO_OBJDUMP:-i686-w64-mingw32-objdump}
required=()
paths=()
while [ $# -gt 0 ]; do
  case $1 in
    --require) required+=("$2"); shift 2 ;;
    *) paths+=("$1"); shift ;;
  esac
done
[ ${#paths[@]} -gt 0 ] || { echo "usage: $0 [--require GLOB]... PATH..." >&2; exit 2; }

faults=0
fault() { echo "$*"; faults=$((faults + 1)); }

files=()
for path in "${paths[@]}"; do
  if [ -d "$path" ]; then
    shopt -s nullglob nocaseglob
    files+=("$path"/*.dll "$path"/*.ocx)
    for pattern in "${required[@]}"; do
      matches=("$path"/$pattern)
      [ ${#matches[@]} -gt 0 ] || fault "$path: holds no $pattern"
    done
    shopt -u nullglob nocaseglob
  elif [ -f "$path" ]; then
    files+=("$path")
  else
    fault "$path: not there"
  fi
done

for file in "${files[@]}"; do
  name=$(basename "$file")
  kind=$(file -bL "$file")
  if [[ $kind != "PE32 executable (DLL)"*"Intel 80386"* ]]; then
    fault "$name: not a 32-bit x86 Windows DLL ($kind)"
    continue
  fi
  imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p') ||
    { fault "$name: $objdump cannot read its imports"; continue; }
  while read -r imported; do
    case ${imported,,} in
      libgcc_s*|libstdc++*|libwinpthread*) fault "$name: imports $imported of the MinGW run-time" ;;
    esac
  done <<<"$imports"
done

if [ $faults -gt 0 ]; then
  echo "check_windows_dlls: $faults fault(s) in ${#files[@]} file(s)"
  exit 1
fi
echo "check_windows_dlls: ${#files[@]} DLL(s), each PE32 for Intel 80386 without the MinGW run-time"
