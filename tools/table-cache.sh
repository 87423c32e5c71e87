# Sourced by the run and benchmark scripts: points EDTDIR and TABLES3DDIR at the table cache
# (ZORBEX_CACHE, default ~/.cache/zorbex: the program's own default) unless they are set. The
# program reads the shipped radial densities itself.
cache=${ZORBEX_CACHE:-${HOME:-/tmp}/.cache/zorbex}
export EDTDIR=${EDTDIR:-$cache/edt/}
export TABLES3DDIR=${TABLES3DDIR:-$cache/tables/}
mkdir -p "$EDTDIR" "$TABLES3DDIR"
