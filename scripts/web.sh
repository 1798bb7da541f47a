#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web player.
#   scripts/web.sh build            compiles the engine to WebAssembly (Debian's emscripten)
#                                   and writes the page and its files into build/web/
#   scripts/web.sh serve [PORT]     builds if needed and serves build/web/ on 127.0.0.1
#                                   (default port 8000), cross-origin isolated
#   scripts/web.sh test             builds the page, the native tool and library, and runs the
#                                   browser tests (headless chromium); non-zero on failure
#   scripts/web.sh bench [SECONDS]  the wasm engine's speed in chromium beside the native one
#   scripts/web.sh package [DIR]    builds the engine and packs the npm package velmo
#                                   (packages/velmo) into DIR (default build/npm/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/web
package=$root/packages/velmo
export NODE_PATH=/usr/share/nodejs
unset EM_CACHE

build() {
  command -v emcc >/dev/null || { echo "web.sh: emcc not found (Debian: emscripten; scripts/setup.sh --tests)" >&2; exit 1; }
  mkdir -p "$out/obj"
  # One build at a time in build/web/ and packages/velmo/dist/ (the tests of
  # several ctest jobs may ask at once); the lock is held until the script ends.
  exec 9>"$out/.lock"
  flock 9
  # The library's sources as the native build takes them, without the
  # resampler: the page plays at 44100 Hz.
  local sources=(src/tune/*.cpp src/cpu/*.cpp src/pokey/*.cpp src/machine/*.cpp src/player/*.cpp src/api/*.cpp)
  [[ -f src/api/resample/none.cpp ]] && sources+=(src/api/resample/none.cpp)
  local objects=() src obj
  # Flags of the engine build; a change of them rebuilds every object.
  local cxxflags=${VELMO_WASM_FLAGS:--O3}
  if [[ "$(cat "$out/obj/flags" 2>/dev/null)" != "$cxxflags" ]]; then rm -f "$out"/obj/*.o; echo "$cxxflags" > "$out/obj/flags"; fi
  for src in "${sources[@]}"; do objects+=("$out/obj/$(echo "${src%.cpp}" | tr / _).o"); done
  for src in "${sources[@]}"; do
    obj=$out/obj/$(echo "${src%.cpp}" | tr / _).o
    if [[ ! -f $obj || $src -nt $obj || -n $(find src -name '*.h' -newer "$obj" -print -quit) ]]; then
      echo "em++ -std=c++20 $cxxflags -Isrc -Iinclude -c $src -o $obj"
    fi
  done | xargs -P 8 -I{} sh -c '{}'
  emcc -O3 -Wall -Wextra -Werror -Iinclude -c web/glue.c -o "$out/obj/glue.o"
  local exports
  exports=$(grep -o '^VELMO_API [^(]*(' include/velmo/velmo.h | sed -E 's/.*[ *]([a-z_0-9]+)\($/_\1/' | sort -u | paste -sd, -)
  # Two links of the same objects: velmo.js, a classic script for Node's
  # require and importScripts, and the package's ES module, which the page
  # itself loads (packages/velmo/dist/, found beside the package's velmo.mjs).
  # The module leaves out Node's branch (its require would fail in a module):
  # the package hands it the wasm bytes in Node.
  local link=(em++ $cxxflags "${objects[@]}" "$out/obj/glue.o" -sMODULARIZE=1 -sEXPORT_NAME=createVelmo
    -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0 -sWASM_BIGINT=1
    -sEXPORTED_FUNCTIONS="$exports,_vw_info_json,_vw_song_end_json,_vw_note_json,_vw_periods_json,_malloc,_free" -sEXPORTED_RUNTIME_METHODS=UTF8ToString)
  mkdir -p "$package/dist"
  "${link[@]}" -sENVIRONMENT=web,worker,node -o "$out/velmo.js" & local classic=$!
  "${link[@]}" -sENVIRONMENT=web,worker -sEXPORT_ES6=1 -o "$package/dist/velmo-core.mjs" & local module=$!
  wait $classic
  wait $module
  cp web/*.html web/*.css web/*.js "$out/"
  # The page's engine is the package's module.
  rm -rf "$out/velmo"; mkdir -p "$out/velmo/dist"
  cp "$package/velmo.mjs" "$out/velmo/"
  cp "$package"/dist/velmo-core.{mjs,wasm} "$out/velmo/dist/"
  mkdir -p "$out/tunes"
  cp tunes/*.qem "$out/tunes/"
  echo "web.sh: the page is in build/web/"
}

# The native tool and library from the same sources, and the tests' native
# reference (tests/web/reference.c) over the library's C interface.
native() {
  [[ -f build/default/CMakeCache.txt ]] || cmake --preset default >/dev/null
  cmake --build --preset default -j8 --target velmo velmo_static >/dev/null
  mkdir -p "$out/obj"
  cc -std=c11 -O2 -Wall -Wextra -Werror -Iinclude -c tests/web/reference.c -o "$out/obj/reference.o"
  c++ "$out/obj/reference.o" build/default/libvelmo.a -lsoxr -lpthread -o "$out/reference"
}

case "${1:-}" in
  build) build ;;
  serve)
    [[ -f $out/velmo.wasm ]] || build
    exec node scripts/web-serve.mjs "$out" "${2:-8000}" ;;
  test)
    build
    # The native references come from the tool built from the same sources.
    native
    [[ -d tests/web/node_modules/playwright-core ]] || (cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    cd tests/web && VELMO_ROOT=$root node --test --test-concurrency=1 run.test.mjs ;;
  bench)
    build
    native
    cd tests/web && VELMO_ROOT=$root node bench.mjs "${2:-600}" ;;
  package-files) build ;;
  package)
    dest=$(mkdir -p "${2:-build/npm}" && cd "${2:-build/npm}" && pwd)
    build
    (cd "$package" && npm pack --pack-destination "$dest")
    echo "web.sh: the package is in $dest/" ;;
  *) sed -n '2,11p' "$0" >&2; exit 2 ;;
esac
