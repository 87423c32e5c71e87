# Sourced by the run and benchmark scripts: points EDTDIR and TABLES3DDIR at the table cache
# (ZORBEX_CACHE, default ~/.cache/zorbex) unless they are set, and links the shipped radial
# densities into EDTDIR. Expects $root, the repository's top folder.
cache=${ZORBEX_CACHE:-${HOME:-/tmp}/.cache/zorbex}
export EDTDIR=${EDTDIR:-$cache/edt/}
export TABLES3DDIR=${TABLES3DDIR:-$cache/tables/}
mkdir -p "$EDTDIR" "$TABLES3DDIR"
for table in "$root"/data/radial/N*.den; do
    [ -e "$EDTDIR$(basename "$table")" ] || ln -s "$table" "$EDTDIR$(basename "$table")"
done
