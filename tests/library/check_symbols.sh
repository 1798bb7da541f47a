#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Symbol checks on the built libraries.
#
#   check_symbols.sh exports NM LIBRARY HEADER
#     LIBRARY's dynamic symbol table defines only names starting with velmo_,
#     and every entry HEADER declares with VELMO_API among them.
#   check_symbols.sh engine NM FILE
#     FILE (an archive, object or shared module) defines no writable static
#     data: the engine keeps all its state in the players.
#   check_symbols.sh plugin NM FILE
#     As engine, except for the plug-in's one shared player instance.
set -u -o pipefail

# The one piece of writable static data the plug-in module may have: its
# shared player, a variable in an anonymous namespace in src/plugin/. Its
# name as nm -C prints it must match this pattern, and only one symbol may.
# (That it lives in src/plugin/ follows from the engine check: everything
# else in velmo.so comes from the engine objects, which may have none.)
allowed_plugin_state='^\(anonymous namespace\)::[[:alnum:]_]*sharedPlayer[[:alnum:]_]*$'

# Writable data the toolchain puts into a module of its own accord. None of
# these names can come from our C++ sources: names with a dot cannot be
# declared, names starting with an underscore and a capital or two
# underscores are reserved, and C++ names of ours would be mangled.
toolchain_data=(
  # Flag in crtbeginS.o that __do_global_dtors_aux has run (a C static
  # variable, named completed.<n> by the compiler that built the runtime).
  'completed\.[0-9]+'
  # crtbeginS.o: the handle that identifies this module to __cxa_atexit.
  '__dso_handle'
  # crtendS.o: end of the (empty) transactional-memory clone table.
  '__TMC_END__'
  # Labels the linker may define at the ends of .data and .bss; not objects.
  '__bss_start' '_edata' '_end'
  # Pointer to the C++ exception-handling personality routine that the
  # compiler emits for position-independent code with exceptions; filled in
  # once by the dynamic linker's relocation and never written after.
  'DW\.ref\.__gxx_personality_v0'
  # In a sanitizer build: the address sanitizer's one-definition-rule
  # indicator, one byte beside each instrumented global of external linkage
  # (__odr_asan.<global> or __odr_asan_gen_<global>, depending on the
  # compiler). The global it stands for is checked on its own.
  '__odr_asan[._].+'
)

mode=${1-} nm=${2-} file=${3-}
die() { echo "check_symbols: $*" >&2; exit 2; }
[[ -n $mode && -n $nm && -n $file ]] || die "usage: $0 exports|engine|plugin NM FILE [HEADER]"
[[ -f $file ]] || die "no such file: $file"

check_exports() {
  local header=$1 listing names offenders declared missing
  listing=$("$nm" -D --defined-only "$file") || die "$nm -D failed on $file"
  # Names without their symbol version (nm prints velmo_open@@VELMO_1), and
  # without the version nodes themselves, which nm lists as absolute (A)
  # symbols named VELMO_<major>.
  names=$(awk 'NF >= 2 && !($(NF-1) == "A" && $NF ~ /^VELMO_[0-9]+$/) { sub(/@.*/, "", $NF); print $NF }' <<<"$listing" | sort -u)
  offenders=$(grep -v '^velmo_' <<<"$names")
  declared=$(grep '^VELMO_API' "$header" | grep -o 'velmo_[A-Za-z0-9_]*[[:space:]]*(' | tr -d ' (' | sort -u)
  [[ -n $declared ]] || die "$header declares no VELMO_API entries"
  missing=$(comm -23 <(echo "$declared") <(echo "$names"))
  local status=0
  if [[ -n $offenders ]]; then
    echo "FAIL: $file exports symbols that do not start with velmo_:" >&2
    sed 's/^/  /' <<<"$offenders" >&2
    status=1
  fi
  if [[ -n $missing ]]; then
    echo "FAIL: $file does not export entries that $(basename "$header") declares:" >&2
    sed 's/^/  /' <<<"$missing" >&2
    status=1
  fi
  [[ $status -eq 0 ]] && echo "ok: $file exports $(wc -l <<<"$names") symbols, all velmo_, all declared ones among them"
  return $status
}

# Reads nm -C -f sysv output and prints "member<TAB>section<TAB>name" for
# every defined symbol in writable static data: .data, .bss, their
# thread-local forms .tdata and .tbss and their large- and small-model forms
# (.ldata, .lbss, .sdata, .sbss), with their per-symbol subsections
# (.data.foo, .bss.foo, .data.rel.local, ...), and common symbols. Not counted: .data.rel.ro, which holds constant
# tables of addresses and vtables and becomes read-only once the module is
# relocated (nm still calls its symbols d or D, which is why the section
# decides here, not the letter), and the linker's own tables (.got,
# .got.plt, .dynamic, .init_array, .fini_array).
writable_symbols() {
  awk -F'|' '
    /^Symbols from / { member = $0; sub(/^Symbols from /, "", member); sub(/:$/, "", member); next }
    NF < 7 { next }
    {
      section = $NF
      # The name is everything before the last six fields; it may hold a "|".
      name = $1
      for (i = 2; i <= NF - 6; ++i) name = name "|" $i
      sub(/[ \t]+$/, "", name)
      gsub(/[ \t]/, "", section)
      if (section ~ /^\.data\.rel\.ro($|\.)/) next
      if (section ~ /^\.(data|bss|tdata|tbss|ldata|lbss|sdata|sbss)($|\.)/ || section == "*COM*")
        print member "\t" section "\t" name
    }'
}

check_data() {
  local allowed=$1 listing found offenders kept
  listing=$("$nm" -C -f sysv "$file") || die "$nm failed on $file"
  # A stripped file would pass by having no symbols at all.
  if ! awk -F'|' 'NF >= 7 && $NF !~ /\*UND\*/ && $(NF-4) ~ /[TtWi]/ { found = 1 } END { exit !found }' <<<"$listing"; then
    echo "FAIL: $file has no symbol table to check (stripped?)" >&2
    return 1
  fi
  found=$(writable_symbols <<<"$listing")
  local exclude
  exclude="^($(IFS='|'; echo "${toolchain_data[*]}"))$"
  # Patterns go through the environment: awk -v would eat their backslashes.
  offenders=$(X=$exclude awk -F'\t' '$3 !~ ENVIRON["X"]' <<<"$found" | sed '/^$/d')
  kept=""
  if [[ -n $allowed ]]; then
    kept=$(A=$allowed awk -F'\t' '$3 ~ ENVIRON["A"] { print $3 }' <<<"$offenders" | sort -u)
    offenders=$(A=$allowed awk -F'\t' '$3 !~ ENVIRON["A"]' <<<"$offenders" | sed '/^$/d')
    if [[ $(sed '/^$/d' <<<"$kept" | wc -l) -gt 1 ]]; then
      echo "FAIL: $file has more than one shared player instance:" >&2
      sed 's/^/  /' <<<"$kept" >&2
      return 1
    fi
  fi
  if [[ -n $offenders ]]; then
    echo "FAIL: writable static data in $file (member, section, symbol):" >&2
    sed 's/^/  /' <<<"$offenders" >&2
    return 1
  fi
  echo "ok: no writable static data in $file${kept:+ besides $kept}"
}

case $mode in
  exports) [[ -n ${4-} ]] || die "exports needs HEADER"; check_exports "$4" ;;
  engine) check_data "" ;;
  plugin) check_data "$allowed_plugin_state" ;;
  *) die "unknown mode $mode" ;;
esac
