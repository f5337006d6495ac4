#!/usr/bin/env bash
# Checks that the system's layers point one way: a folder includes and calls
# only the folders before it in the order below (platform/ sits under all),
# no folder includes another's private headers, and system folders include no
# host headers (POSIX, FLTK).
#   scripts/check_layers.sh             includes only
#   scripts/check_layers.sh BUILD_DIR   also the symbols of BUILD_DIR/libmd_*.a
# Prints one line per fault (file and include, or library and symbol) and
# exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(text settings images fonts document view viewer apps editor)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
rank[editor]=${rank[apps]}  # the programs share the top layer
# Headers private to their folder: no other folder includes them.
private_headers='^document/context\.h$'
host_headers='^(unistd|fcntl|pthread|signal|dirent|netdb|poll|termios)\.h$|^(sys|arpa|netinet|FL|X11)/'

faults=0
fault() { echo "check_layers: $*"; faults=$((faults + 1)); }

for folder in "${layers[@]}"; do
  [[ -d $folder ]] || continue
  own=${rank[$folder]}
  while IFS= read -r file; do
    while IFS= read -r line; do
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        target=${BASH_REMATCH[1]}
        top=${target%%/*}
        if [[ $target == ../* ]]; then
          fault "$file: #include \"$target\" (relative path out of the folder)"
        elif [[ $target == */* && -n ${rank[$top]+x} && ${rank[$top]} -gt $own ]]; then
          fault "$file: #include \"$target\" ($folder/ may not use $top/)"
        elif [[ $top != "$folder" && $target =~ $private_headers ]]; then
          fault "$file: #include \"$target\" (private to $top/)"
        fi
      elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
        target=${BASH_REMATCH[1]}
        if [[ $folder != apps && $target =~ $host_headers ]]; then
          fault "$file: #include <$target> (host header in a system folder)"
        fi
      fi
    done < "$file"
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
done

# Calls: every symbol a library needs from another layer is defined below it.
if [[ $# -ge 1 ]]; then
  build=$1
  defined=$(mktemp)
  trap 'rm -f "$defined"' EXIT
  for folder in "${layers[@]}"; do
    lib=$build/libmd_$folder.a
    [[ -f $lib ]] || continue
    nm --defined-only -g "$lib" 2>/dev/null | awk -v l="$folder" 'NF == 3 && $2 !~ /[VWvwU]/ { print $3, l }'
  done | sort -u > "$defined"
  for folder in "${layers[@]}"; do
    lib=$build/libmd_$folder.a
    [[ -f $lib ]] || continue
    own=${rank[$folder]}
    while read -r symbol owner; do
      if [[ ${rank[$owner]} -gt $own ]]; then
        fault "libmd_$folder.a: calls $(echo "$symbol" | c++filt) from $owner/"
      fi
    done < <(nm -u "$lib" 2>/dev/null | awk '{ print $NF }' | sort -u | join - "$defined")
  done
fi

if [[ $faults -gt 0 ]]; then
  echo "check_layers: $faults upward reference(s); order: ${layers[*]}"
  exit 1
fi
echo "check_layers: layers point one way"
