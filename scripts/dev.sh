#!/usr/bin/env bash
# Developer entry point: setup | build | run | test | tsan | gui | package | screenshots | bench | fuzz
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# Debian 12 packages the build, the tests and the benchmarks need.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libavcodec-dev libavformat-dev libavfilter-dev libswscale-dev libswresample-dev
  libavdevice-dev libavutil-dev libopencore-amrnb-dev
  libsqlite3-dev libpugixml-dev libsimpleini-dev libdvdnav-dev libdvdread-dev
  libcli11-dev libfmt-dev nlohmann-json3-dev libpulse-dev
  libgtest-dev libgmock-dev
  ffmpeg dvdauthor lsdvd xorriso genisoimage
  fonts-dejavu-core fonts-noto-cjk
  time
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libqt6svg6 qt6-multimedia-dev
  qt6-translations-l10n
  dpkg-dev
  xvfb xauth xdotool x11-utils imagemagick openbox sqlite3
  x264
  lame flac
  pulseaudio pulseaudio-utils
  clang-14 libclang-rt-14-dev
)

jobs() { nproc 2>/dev/null || echo 2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "dev.sh: need root to run: $*" >&2; return 1; fi
}

cmd_setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "dev.sh: installing ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

configure() { # dir type extra-args...
  local dir="$1" type="$2"; shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTIDEFIN_WERROR=ON "$@" >/dev/null
}

cmd_build() {
  cmd_setup
  configure build/release Release -DTIDEFIN_TESTS=OFF
  cmake --build build/release -j "$(jobs)"
}

cmd_run() {
  cmd_build
  if [ $# -eq 0 ]; then set -- demo; fi
  exec build/release/src/cli/tidefin-cli "$@"
}

cmd_test() {
  cmd_setup
  configure build/test Debug -DTIDEFIN_SANITIZE=ON
  cmake --build build/test -j "$(jobs)"
  cd build/test
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$ROOT/tests/gui/lsan.supp:print_suppressions=0" \
    ctest --output-on-failure -j "$(jobs)" "$@"
  cd "$ROOT"
  # With ctest arguments only the chosen tests run; the thread sanitizer pass runs on a full test.
  if [ $# -eq 0 ]; then cmd_tsan; fi
}

# The tests where threads meet (conversions side by side, pause/resume/stop from the main thread,
# log routing, task completion, the preview's decoding thread, capture) under ThreadSanitizer.
TSAN_TESTS='Concurrency\.|EngineThreads|RunControl\.|TaskLifecycle\.|PreviewSource|CliSignal|Capture'
cmd_tsan() {
  cmd_setup
  configure build/tsan Debug -DTIDEFIN_TSAN=ON -DTIDEFIN_GUI=OFF
  cmake --build build/tsan -j "$(jobs)" --target integration-tests tidefin-cli
  cd build/tsan
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/tsan.supp" \
    ctest --output-on-failure -j "$(jobs)" -R "${1:-$TSAN_TESTS}"
}

cmd_gui() {
  cmd_build
  exec build/release/src/gui/tidefin "$@"
}

# Builds the Debian package (build/release/tidefin_VERSION_ARCH.deb) of the release build: both
# programs, the desktop entry, the icon and the translations, with the dependencies that
# dpkg-shlibdeps finds in the programs' shared libraries.
cmd_package() {
  cmd_build
  (cd build/release && cpack -G DEB)
  ls build/release/tidefin_*.deb
}

# Renders every window and dialog in Chinese and in English to build/screenshots/*.png.
cmd_screenshots() {
  build_bench_targets tidefin-screenshots
  rm -rf build/screenshots
  QT_QPA_PLATFORM=offscreen build/release/tests/gui/tidefin-screenshots build/screenshots
}

# Builds targets of the Release tree with its tests (the benchmark programs and the screenshot
# renderer live beside the tests).
build_bench_targets() {
  cmd_setup
  configure build/release Release -DTIDEFIN_TESTS=ON
  cmake --build build/release -j "$(jobs)" --target "$@"
}

# Installs the Debian package of an opponent only a benchmark needs (the benchmark copes without).
install_opponent() { # command package
  command -v "$1" >/dev/null && return 0
  as_root apt-get update && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$2" || true
}

cmd_bench() {
  if [ "${1:-}" = engine ]; then
    shift
    cmd_build
    install_opponent HandBrakeCLI handbrake-cli
    exec bash "$ROOT/bench/engine.sh" "$@"
  fi
  if [ "${1:-}" = preview ]; then
    shift
    build_bench_targets tidefin-preview-bench
    exec bash "$ROOT/bench/preview.sh" "$@"
  fi
  if [ "${1:-}" = gui ]; then
    shift
    build_bench_targets tidefin-cli tidefin-gui-bench
    exec bash "$ROOT/bench/gui.sh" "$@"
  fi
  if [ "${1:-}" = batch ]; then
    shift
    cmd_build
    # GNU parallel is one of the opponents; xargs -P stands in when it cannot be had.
    install_opponent parallel parallel
    exec bash "$ROOT/bench/batch.sh" "$@"
  fi
  if [ "${1:-}" = history ]; then
    shift
    build_bench_targets tidefin-cli tidefin-history-bench tidefin-gui-history-bench
    exec bash "$ROOT/bench/history.sh" "$@"
  fi
  if [ "${1:-}" = settings ]; then
    shift
    cmd_build
    exec bash "$ROOT/bench/settings.sh" "$@"
  fi
  cmd_build
  exec bash "$ROOT/bench/run.sh" "$@"
}

# Builds the libFuzzer targets with clang (build/fuzz) and runs each for its share of SECONDS
# (default 70), one after the other on one core. The corpus grows in build/fuzz/corpus/TARGET;
# inputs that crash are kept as build/fuzz/crashes/TARGET-*.
FUZZ_TARGETS=(object-xml config-xml profiles-ini filter-text option-lines stream-name dvd-info)
cmd_fuzz() {
  local total="${1:-70}"
  cmd_setup
  configure build/fuzz RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTIDEFIN_FUZZ=ON -DTIDEFIN_TESTS=OFF -DTIDEFIN_GUI=OFF -DTIDEFIN_WERROR=OFF
  local targets=() t
  for t in "${FUZZ_TARGETS[@]}"; do targets+=("fuzz-$t"); done
  cmake --build build/fuzz -j "$(jobs)" --target "${targets[@]}" tidefin-cli
  bash tests/fuzz/make-seeds.sh build/fuzz/seeds build/fuzz/src/cli/tidefin-cli
  local each=$(( total / ${#FUZZ_TARGETS[@]} )) failed=0
  [ "$each" -ge 1 ] || each=1
  mkdir -p build/fuzz/crashes
  for t in "${FUZZ_TARGETS[@]}"; do
    mkdir -p "build/fuzz/corpus/$t"
    echo "dev.sh: fuzzing $t for ${each}s"
    if ! ASAN_OPTIONS=detect_leaks=1 build/fuzz/tests/fuzz/"fuzz-$t" -max_total_time="$each" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$t-" \
        "build/fuzz/corpus/$t" "tests/fuzz/seeds/$t" "build/fuzz/seeds/$t" 2>"build/fuzz/$t.log"; then
      failed=1
      echo "dev.sh: $t found a failure; see build/fuzz/$t.log" >&2
    fi
    grep -E 'cov:' "build/fuzz/$t.log" | tail -n 1 || true
  done
  return "$failed"
}

case "${1:-}" in
  setup) shift; cmd_setup "$@" ;;
  build) shift; cmd_build "$@" ;;
  run) shift; cmd_run "$@" ;;
  test) shift; cmd_test "$@" ;;
  tsan) shift; cmd_tsan "$@" ;;
  gui) shift; cmd_gui "$@" ;;
  package) shift; cmd_package "$@" ;;
  screenshots) shift; cmd_screenshots "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  fuzz) shift; cmd_fuzz "$@" ;;
  *) echo "usage: scripts/dev.sh setup|build|run [ARGS]|test|tsan [REGEX]|gui|package|screenshots|bench [gui|preview|engine|settings|batch|history]|fuzz [SECONDS]" >&2; exit 2 ;;
esac
