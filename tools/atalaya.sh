#!/usr/bin/env bash
# Atalaya TCP on a Debian 12 machine:
#   tools/atalaya.sh run    install what is missing, build, start the program
#   tools/atalaya.sh test   install what is missing, build, run every test (as root; see README)
#
# The test command builds twice and fails on any failed or skipped test or fuzzer finding:
#   build/       g++, warnings as errors: every test
#   build-asan/  clang with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
#                errors: every test again, then each fuzzer over its committed corpus and
#                for a fixed number of runs from a fixed seed (the same answer every time)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
mode=${1:-run}

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev
  qt6-base-dev qt6-multimedia-dev libxkbcommon-dev libgl-dev libxcb1-dev fonts-dejavu-core
  libcurl4-openssl-dev openssl
)
test_packages=(
  python3 python3-aiosmtpd socat iproute2 nftables libcap2-bin iputils-ping gdb
  postfix sasl2-bin libsasl2-modules strace acl attr
  xvfb xauth x11-utils imagemagick trayer
  pulseaudio pulseaudio-utils
  clang libclang-rt-14-dev
  locales
)
# The window's figures are tested under the locales of the sites it is written for, each
# installed in the C library as on a desktop of that language.
test_locales=(es_ES ca_ES de_DE en_US)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    # Without root and without sudo there is no way to install: say what to do, in one line.
    if [ ${#sudo_cmd[@]} -gt 0 ] && ! command -v sudo >/dev/null 2>&1; then
      echo "Atalaya TCP: missing packages and no sudo: run $0 $mode as root, or have root run: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    echo "Installing: ${missing[*]}"
    # The e-mail tests run Postfix with a configuration of their own: the machine's own
    # mail system is left unconfigured, and so never started.
    echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

generate_missing_locales() {
  local have
  have=$(locale -a 2>/dev/null || true)
  for l in "${test_locales[@]}"; do
    grep -qix "$l.utf-\?8" <<<"$have" || "${sudo_cmd[@]}" localedef -i "$l" -f UTF-8 "$l.UTF-8"
  done
}

# A build folder keeps the generator it was made with (the README's by-hand line makes one
# with CMake's default): reuse it, and make new folders with Ninja.
configure() {
  local generator=Ninja
  if [ -f "$build/CMakeCache.txt" ]; then
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
  fi
  cmake -S "$here" -B "$build" -G "${generator:-Ninja}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Runs ctest in a build folder with the given arguments. A test program that skips a test
# (GTEST_SKIP, e.g. one that needs root) shows as "Skipped" (tests/CMakeLists.txt) but
# leaves ctest's exit code at 0, so the skips are counted from its JUnit report.
run_tests() {
  local dir=$1
  shift
  local report="$dir/ctest-report.xml"
  rm -f "$report"
  (cd "$dir" && ctest --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 900 \
    --output-junit "$report" "$@")
  local skipped
  skipped=$(grep -o -m1 'skipped="[0-9]*"' "$report" 2>/dev/null | tr -dc '0-9' || true)
  if [ "${skipped:-unknown}" != 0 ]; then
    echo "FAILED: ${skipped:-an unknown number of} test program(s) skipped tests (listed above as not run)" >&2
    return 1
  fi
}

stage_start=$SECONDS
stage_done() {
  echo "== $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

case "$mode" in
  run)
    install_missing "${packages[@]}"
    configure
    cmake --build "$build" --parallel "$(nproc)" --target AtalayaTCPPingRS232
    cd "$here"   # the sound files are looked up in the folder the program is started from
    exec "$build/AtalayaTCPPingRS232"
    ;;
  test)
    if [ "$(id -u)" -ne 0 ]; then
      echo "The tests need root (network namespaces, raw ICMP sockets, host names, mounts):" >&2
      echo "run sudo $0 test" >&2
      exit 1
    fi
    install_missing "${packages[@]}" "${test_packages[@]}"
    generate_missing_locales
    stage_done "install"

    configure -DATALAYA_WERROR=ON
    cmake --build "$build" --parallel "$(nproc)"
    stage_done "build (g++)"
    run_tests "$build"
    stage_done "tests"

    build="$here/build-asan"
    configure -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DATALAYA_WERROR=ON \
      -DATALAYA_SANITIZE=ON -DATALAYA_BUILD_FUZZERS=ON -DATALAYA_BUILD_BENCH=OFF
    cmake --build "$build" --parallel "$(nproc)"
    stage_done "build (clang, sanitizers)"
    # use_tls=0: clang 14's leak check crashes on glibc's dynamic thread-local storage. No
    # strict string checks: libxkbcommon's strndup of a shorter string (the X11 tray test)
    # would pass for an overflow.
    export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
    # Some tests run the program as another user, who may not reach into this checkout (a
    # clone in a private folder): the suppressions go where every user can read them.
    suppressions=$(mktemp /tmp/atalaya-lsan-suppressions.XXXXXX)
    trap 'rm -f "$suppressions"' EXIT
    cp "$here/tools/lsan-suppressions.txt" "$suppressions"
    chmod 644 "$suppressions"
    export LSAN_OPTIONS="use_tls=0:print_suppressions=0:suppressions=$suppressions"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_tests "$build"
    stage_done "tests (sanitizers)"

    # Reproducible: the committed corpus, then fixed runs from a fixed seed. Long fuzzing
    # stays a by-hand run of the same script.
    FUZZ_OUT="$build/fuzz-run" bash "$here/fuzz/run_fuzzers.sh" --check "$build"
    stage_done "fuzzers"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
