#!/usr/bin/env bash
# kb.sh run   - install what is missing, build and start the application
# kb.sh test  - install what is missing, build with the sanitizers and run every test
# kb.sh bench - install what is missing and build the benchmarks (optimised)
# kb.sh deps  - only install the Debian packages the build needs
# kb.sh format - apply .clang-format to every C++ source and header
# kb.sh format-check - check that the sources follow .clang-format
# kb.sh fuzz  - build the fuzz targets with clang and run each for a while
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KB_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(build-essential cmake qtbase5-dev libqt5sql5-sqlite
          libsqlite3-dev sqlite3 libssl-dev zlib1g-dev python3 tzdata strace
          qttranslations5-l10n)

deps() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

configure() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

case "${1:-}" in
    deps)
        deps ;;
    run)
        deps
        configure -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=OFF
        cmake --build "$build" --target kestbook kb_encipher kb_login -j "$jobs"
        exec "$build/shell/kestbook" "${@:2}" ;;
    test)
        # Every suite, window suites included (offscreen), in a Debug build
        # under AddressSanitizer and UBSan with leak detection on (the options
        # come with each test, see kb_add_test); tests/sanitizers/lsan.supp
        # suppresses leaks inside Qt and the system libraries, nothing else.
        # -O1 shortens the runs; -g1 keeps the file and line of every report
        # at a fraction of the size of full debug information.
        deps
        build="${KB_TEST_DIR:-$here/build-test}"
        # The build is warning-free; under the sanitizers a warning fails it.
        configure -DKB_SANITIZE=ON -DKB_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
            -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
        cmake --build "$build" -j "$jobs"
        cd "$build"
        status=0
        ctest --output-on-failure -j "$jobs" || status=$?
        log=Testing/Temporary/LastTest.log
        # The guards against inputs that claim more than memory holds, by
        # name: they run under the sanitizers too.
        for guard in payloadClaimReservesNothing entryLargerThanMemoryIsWrittenInChunks; do
            grep -h "^PASS   : .*::$guard()" "$log" || { echo "guard $guard did not pass" >&2; status=1; }
        done
        # Under CI no test may skip: what a skipped test guards never runs.
        if [ "${CI:-}" = true ] && grep -h "^SKIP   :" "$log"; then
            echo "tests skipped under CI (above)" >&2
            status=1
        fi
        exit $status ;;
    bench)
        # The benchmarks, optimised and without the sanitizers, in build/bench.
        deps
        configure -DKB_BUILD_TESTS=ON -DKB_BUILD_BENCH=ON
        cmake --build "$build" --target kb_benches -j "$jobs" ;;
    format)
        # Every C++ source and header rewritten in the form of .clang-format.
        command -v clang-format >/dev/null || { deps; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-format; }
        cd "$here"
        git ls-files '*.cpp' '*.h' | grep -v '^tests/data/' | xargs clang-format -i ;;
    format-check)
        # Every C++ source and header follows .clang-format.
        command -v clang-format >/dev/null || { deps; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-format; }
        cd "$here"
        git ls-files '*.cpp' '*.h' | grep -v '^tests/data/' | xargs clang-format --dry-run --Werror ;;
    fuzz)
        # The fuzz targets of fuzz/, all at once, each for KB_FUZZ_SECONDS
        # (60) from the seeds in tests/data/fuzz/<target>. A crash, a hang, an
        # out-of-memory or a sanitizer report fails the step.
        packages+=(clang libclang-rt-dev)
        deps
        build="${KB_FUZZ_DIR:-$here/build-fuzz}"
        configure -DKB_FUZZ=ON -DKB_BUILD_GUI=OFF -DKB_BUILD_TESTS=OFF -DKB_BUILD_BENCH=OFF \
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
        cmake --build "$build" --target kb_fuzz -j "$jobs"
        seconds="${KB_FUZZ_SECONDS:-60}"
        runs="$build/fuzz/runs"
        rm -rf "$runs"
        targets=(frame relay archive engine)
        pids=()
        for target in "${targets[@]}"; do
            mkdir -p "$runs/$target/corpus"
            ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
                "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
                -print_final_stats=1 -artifact_prefix="$runs/$target/" \
                "$runs/$target/corpus" "$here/tests/data/fuzz/$target" >"$runs/$target/log" 2>&1 &
            pids+=($!)
        done
        failed=0
        for i in "${!pids[@]}"; do
            if wait "${pids[$i]}"; then
                echo "fuzz_${targets[$i]}: $(grep -h 'stat::number_of_executed_units' "$runs/${targets[$i]}/log" || true)"
            else
                failed=1
                echo "fuzz_${targets[$i]} failed; the end of its log ($runs/${targets[$i]}/log):" >&2
                tail -n 60 "$runs/${targets[$i]}/log" >&2
            fi
        done
        exit $failed ;;
    *)
        echo "usage: $0 run|test|bench|fuzz|format|format-check|deps" >&2
        exit 2 ;;
esac
