#!/bin/sh
# Starts Sorvanet, the settings editor of markdown.datatype, from the system
# tree installed beside this launcher.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../share/markdown-datatype/System/Prefs/Sorvanet" "$@"
