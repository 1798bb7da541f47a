#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The npm package velmo as a user installs it.
#   npm_test.sh pack  ROOT WORK        builds the engine, packs the package into WORK and
#                                      installs the tarball offline into the empty WORK/project
#   npm_test.sh node  ROOT WORK REF    runs node.test.mjs there (REF: the native reference)
#   npm_test.sh types ROOT WORK        type-checks a program using every entry with tsc
# Exit code 77: a program the check needs is missing (reported as skipped).
set -euo pipefail
check=$1 root=$2 work=$3
project=$work/project
skip() { echo "skipped: $*"; exit 77; }
need() { for p in "$@"; do command -v "$p" >/dev/null || skip "$p not found (scripts/setup.sh --tests installs it)"; done; }
# The checks of the installed package: skipped with pack's reason when pack was.
installed() {
  [[ ! -f $work/skipped ]] || skip "$(cat "$work/skipped")"
  [[ -d $project/node_modules/velmo ]] || { echo "the package is not installed (npm.pack failed?)"; exit 1; }
}

case $check in
  pack)
    # Nothing of an earlier run is left for the other checks to find.
    rm -rf "$work" && mkdir -p "$work"
    for p in emcc node npm; do
      command -v $p >/dev/null || { echo "$p not found (scripts/setup.sh --tests installs it)" > "$work/skipped"; skip "$(cat "$work/skipped")"; }
    done
    "$root/scripts/web.sh" package "$work" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
    version=$(node -p "require('$root/packages/velmo/package.json').version")
    header=$(sed -nE 's/^#define VELMO_VERSION_(MAJOR|MINOR|PATCH) ([0-9]+).*/\2/p' "$root/include/velmo/velmo.h" | paste -sd.)
    [[ $version == "$header" ]] || { echo "package version $version, library version $header"; exit 1; }
    tarball=$work/velmo-$version.tgz
    # What a user gets: the module, its types and the engine, nothing else.
    listed=$(tar -tzf "$tarball" | sort | paste -sd' ')
    expected="package/README.md package/dist/velmo-core.mjs package/dist/velmo-core.wasm package/package.json package/velmo.d.ts package/velmo.mjs"
    [[ $listed == "$expected" ]] || { echo "tarball holds: $listed"; echo "expected:      $expected"; exit 1; }
    # An empty project, no registry: the package must have no dependencies.
    mkdir -p "$project"
    echo '{ "name": "velmo-user", "version": "1.0.0", "private": true, "type": "module" }' > "$project/package.json"
    (cd "$project" && npm install --offline --no-audit --no-fund "$tarball")
    [[ -f $project/node_modules/velmo/dist/velmo-core.wasm ]] || { echo "not installed"; exit 1; }
    extra=$(ls "$project/node_modules" | grep -v '^velmo$' | grep -v '^\.' || true)
    [[ -z $extra ]] || { echo "installed beside velmo: $extra"; exit 1; } ;;
  node)
    installed
    cp "$root/tests/npm/node.test.mjs" "$project/"
    cd "$project" && VELMO_REFERENCE=$4 VELMO_TUNES=$root/tunes node --test node.test.mjs ;;
  types)
    installed
    need tsc
    cp "$root/tests/npm/types.ts" "$root/tests/npm/types_wrong.ts" "$project/"
    cd "$project"
    # As a project of ES modules resolves the package: through its "exports".
    flags=(--noEmit --strict --target es2022 --module nodenext --moduleResolution nodenext)
    tsc "${flags[@]}" types.ts
    # The declarations reject misuse: each marked line of types_wrong.ts is an error.
    out=$(tsc "${flags[@]}" types_wrong.ts 2>&1) && { echo "types_wrong.ts type-checked"; exit 1; }
    want=$(grep -n '// wrong' types_wrong.ts | cut -d: -f1 | sort -n | paste -sd' ')
    got=$(echo "$out" | sed -nE 's/^types_wrong\.ts\(([0-9]+),.*/\1/p' | sort -nu | paste -sd' ')
    [[ $got == "$want" ]] || { echo "$out"; echo "errors on lines: $got; expected on: $want"; exit 1; } ;;
  *) echo "usage: npm_test.sh pack|node|types ROOT WORK [REFERENCE]" >&2; exit 2 ;;
esac
