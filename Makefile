# Quorbellane: a PKCS #11 test token.
#   make demo   build the module and the tour alone, and walk through the token
#   make test   install what is missing, build, run the suite and the client
#               checks (the fast path: a few minutes): a line per test
#               program, the failures in full, "N passed, N failed" last
#   make ci     make test, then every slower check of CI_STEPS: the suite
#               under the sanitizers and the thread sanitizer, each fuzzer for
#               CI_FUZZ_SECONDS, the suite on the other platforms (Windows x86
#               and x64 under Wine, Linux arm64 under qemu, Linux i386), and
#               the platform table against what the suites measured;
#               SKIP="STEP ..." leaves steps out
#   make modules   build just the module and the bridge
#   make sanitize   the tests against a build with AddressSanitizer and UBSan
#   make tsan   every bridge test under ThreadSanitizer: threads, the waits
#               that C_Finalize ends, fork, the 64-thread host load, and the
#               load and lifecycle tests for TSAN_LOAD_SECONDS (default 5) a
#               case
#   make fuzz   build the libFuzzer targets with clang and run each for
#               FUZZ_SECONDS (default 60)
#   make windows-x86, make windows-x64   cross-compile quorbellane.dll and the
#                  bridge for 32-bit Windows in $(WINDOWS_X86_BUILD), for 64-bit
#                  Windows in $(WINDOWS_X64_BUILD); make windows builds both
#   make test-windows-x86, make test-windows-x64   the suite built for that
#                  Windows, run under Wine against its DLLs; make test-windows
#                  runs both
#   make linux-arm64, make linux-i386   cross-compile everything for Linux on
#                  arm64 in $(ARM64_BUILD), on 32-bit x86 in $(I386_BUILD)
#   make test-linux-arm64, make test-linux-i386   the suite of that build,
#                  under qemu-user for arm64, natively for i386
#   make platform-figures   write the figures that the suites measured into
#                  docs/figures/platforms.txt and render the documents
#   make image   the container image that serves the token, with podman
#   make test-image   build the image in a scratch store, run it, and use the
#                  token through its socket from the host; make image-figures
#                  writes what it measured into docs/figures/image.txt
#   make test-recipes   the Linux CI jobs of docs/ci.md, in clean containers
#   make dist   the release files in dist/: the packages for amd64, arm64 and
#               i386, the Windows DLLs in a zip, the image, SHA256SUMS
#   make coverage   line and branch coverage of src/ by the tests (gcovr)
#   make valgrind   every test of the suite under valgrind's memcheck
#   make install   install the module, its headers and documents (PREFIX,
#                  DESTDIR); it, uninstall and package build no tests
#   make uninstall   remove what make install installs (the same PREFIX, DESTDIR)
#   make package   build the Debian package in $(BUILD)
#   make docs      fill the generated parts of README.md and docs/ from their
#                  sources: the client checks, bench/results.md, docs/figures/
#   make bench     measure the module against SoftHSMv2, p11-kit's trust module,
#                  OpenSSL, memcpy and getenv, and the bridge and SoftHSMv2 at
#                  1 to 8 threads; writes bench/results.md, bench/throughput.png
#                  and bench/scaling.png (BENCH_BASELINE=<commit> adds the module
#                  of that commit; BENCH_FLAGS="--only scaling" runs the thread
#                  rows alone)

# Recursive makes (CMake's) do not announce every directory they enter.
MAKEFLAGS += --no-print-directory

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
SANITIZE_BUILD ?= $(BUILD)-asan
FUZZ_BUILD ?= $(BUILD)-fuzz
COVERAGE_BUILD ?= $(BUILD)-coverage
TSAN_BUILD ?= $(BUILD)-tsan
TSAN_FLAGS = -fsanitize=thread -g
TSAN_LOAD_SECONDS ?= 5
FUZZ_SECONDS ?= 60
CI_FUZZ_SECONDS ?= 5
PREFIX ?= /usr/local
DESTDIR ?=
WINDOWS_X86_BUILD ?= $(BUILD)-windows-x86
WINDOWS_X64_BUILD ?= $(BUILD)-windows-x64
ARM64_BUILD ?= $(BUILD)-linux-arm64
I386_BUILD ?= $(BUILD)-linux-i386
PLATFORM_BUILDS = $(BUILD) $(WINDOWS_X86_BUILD) $(WINDOWS_X64_BUILD) $(ARM64_BUILD) $(I386_BUILD)
# CTest's limit for one test of an emulated build, in seconds: emulated
# programs run 10 to 50 times slower, so the limit grows, not the work.
EMULATED_TIMEOUT ?= 600

# What `make ci` runs, in this order: the fast path first, then each slower
# check. A new platform or check is one more word here.
CI_STEPS = test sanitize tsan fuzz test-windows-x86 test-windows-x64 test-linux-arm64 test-linux-i386 \
  check-platform-figures test-image test-recipes
SKIP ?=

.PHONY: all deps build modules installed demo test ci sanitize tsan fuzz coverage valgrind install uninstall package docs readme \
  bench clean windows windows-x86 windows-x64 test-windows test-windows-x86 test-windows-x64 \
  linux-arm64 linux-i386 test-linux-arm64 test-linux-i386 platform-figures check-platform-figures \
  image test-image image-figures test-recipes dist
# The steps of ci each build in parallel themselves; taken one at a time,
# they run in the order of CI_STEPS and their output stays readable.
.NOTPARALLEL:

all: build

deps:
	tools/install-deps.sh build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The two modules alone, without the tests and the tour.
modules: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quorbellane quorbellane-bridge

# What the install and the packages hold: the modules and the changelog,
# none of the tests.
installed: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quorbellane quorbellane-bridge changelog

# The tour and the module it loads, nothing else.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tour
	$(BUILD)/examples/tour $(BUILD)/src/libquorbellane.so

# The fast path: the suite, the install and package checks and the real
# clients, all under CTest, a line for each test program and every failure
# in full (`ctest --test-dir $(BUILD) --output-on-failure` shows every test).
# The build's output is shown where it fails.
test: deps $(BUILD)/CMakeCache.txt
	@echo "cmake --build $(BUILD) -j $(JOBS) > $(BUILD)/build.log"
	@cmake --build $(BUILD) -j $(JOBS) >$(BUILD)/build.log 2>&1 || { cat $(BUILD)/build.log; exit 1; }
	tools/install-deps.sh clients package
	python3 tools/test_summary.py $(BUILD) -j $(JOBS)

# A target-specific setting reaches the prerequisites: the fuzzers run
# briefly here unless FUZZ_SECONDS is given on the command line.
ci: FUZZ_SECONDS = $(CI_FUZZ_SECONDS)
ci: $(filter-out $(SKIP),$(CI_STEPS))
	@echo "ci: passed $(filter-out $(SKIP),$(CI_STEPS))"

# The whole suite once more, with the module and the tests built under
# AddressSanitizer and UndefinedBehaviorSanitizer, in a build tree of its own.
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBELLANE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# libFuzzer targets under AddressSanitizer and UBSan, built with clang in a
# tree of their own; each runs for FUZZ_SECONDS from its seeds in fuzz/corpus.
fuzz:
	tools/install-deps.sh build fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORBELLANE_FUZZ=ON -DQUORBELLANE_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The bridge's tests under ThreadSanitizer, in a build of its own: every
# program of tests/bridge/ (the bridge_tests target) and every CTest test
# named bridge.*; the load and lifecycle tests' cases run TSAN_LOAD_SECONDS
# each.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target bridge_tests
	QUORBELLANE_LOAD_SECONDS=$(TSAN_LOAD_SECONDS) TSAN_OPTIONS=halt_on_error=1 \
	  ctest --test-dir $(TSAN_BUILD) -R '^bridge\.' --output-on-failure -j $(JOBS)

# The other platforms' build trees, each configured once with its toolchain
# file (cmake/): cross_tree TREE TOOLCHAIN.
define cross_tree
$(1)/CMakeCache.txt:
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/$(2).cmake -DCMAKE_BUILD_TYPE=Release $$(CMAKE_FLAGS)
endef
$(eval $(call cross_tree,$(WINDOWS_X86_BUILD),mingw-i686))
$(eval $(call cross_tree,$(WINDOWS_X64_BUILD),mingw-x86_64))
$(eval $(call cross_tree,$(ARM64_BUILD),linux-aarch64))
$(eval $(call cross_tree,$(I386_BUILD),linux-i686))

# The two Windows builds, in trees of their own: both DLLs are called
# quorbellane.dll and quorbellane-bridge.dll.
windows: windows-x86 windows-x64

windows-x86:
	tools/install-deps.sh build windows
	$(MAKE) $(WINDOWS_X86_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_X86_BUILD) -j $(JOBS) --target quorbellane quorbellane-bridge

windows-x64:
	tools/install-deps.sh build win64
	$(MAKE) $(WINDOWS_X64_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_X64_BUILD) -j $(JOBS) --target quorbellane quorbellane-bridge

# The same tests, built for Windows and run under Wine against the DLLs.
test-windows: test-windows-x86 test-windows-x64

test-windows-x86: windows-x86
	tests/run_windows_tests.sh $(WINDOWS_X86_BUILD) $(JOBS)

test-windows-x64: windows-x64
	tests/run_windows_tests.sh $(WINDOWS_X64_BUILD) $(JOBS)

# Linux on arm64 and on 32-bit x86: the module, the bridge and the tests,
# cross-compiled. The arm64 programs run under qemu-user (cmake/linux-aarch64.cmake),
# the i386 ones natively. `make package BUILD=$(ARM64_BUILD)` packages a tree.
linux-arm64:
	tools/install-deps.sh build package arm64
	$(MAKE) $(ARM64_BUILD)/CMakeCache.txt
	cmake --build $(ARM64_BUILD) -j $(JOBS)

linux-i386:
	tools/install-deps.sh build package i386
	$(MAKE) $(I386_BUILD)/CMakeCache.txt
	cmake --build $(I386_BUILD) -j $(JOBS)

test-linux-arm64: linux-arm64
	ctest --test-dir $(ARM64_BUILD) --output-on-failure -j $(JOBS) --timeout $(EMULATED_TIMEOUT)

test-linux-i386: linux-i386
	ctest --test-dir $(I386_BUILD) --output-on-failure -j $(JOBS)

# The platform table of the documents holds what the five suites measured
# (each writes TREE/platform-figures.txt): the check fails on any other
# figure, platform-figures writes the measured ones and renders them.
check-platform-figures:
	python3 tools/platform_figures.py check $(addsuffix /platform-figures.txt,$(PLATFORM_BUILDS))

platform-figures:
	python3 tools/platform_figures.py write $(addsuffix /platform-figures.txt,$(PLATFORM_BUILDS))
	$(MAKE) docs

# The unrolled SHA-1 rounds pick their function at compile time; gcov counts
# that choice once per round as a branch, so the second figure leaves the
# portable compressor out.
# The search is kept to the coverage build: gcovr replaces the file that -o
# names, and it would follow any link in the other build trees.
GCOVR = gcovr -r . --object-directory $(COVERAGE_BUILD) --filter src/ --exclude-unreachable-branches \
  --exclude-throw-branches $(COVERAGE_BUILD)

coverage: deps
	tools/install-deps.sh coverage
	cmake -S . -B $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORBELLANE_COVERAGE=ON $(CMAKE_FLAGS)
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	ctest --test-dir $(COVERAGE_BUILD) --output-on-failure -j $(JOBS)
	mkdir -p $(COVERAGE_BUILD)/coverage
	$(GCOVR) --print-summary --txt $(COVERAGE_BUILD)/coverage/summary.txt \
	  --html-details $(COVERAGE_BUILD)/coverage/index.html | tee $(COVERAGE_BUILD)/coverage/totals.txt
	@echo "without the unrolled SHA-1 rounds:"
	@$(GCOVR) --exclude src/engines/sha1_compress_portable.cpp --print-summary \
	  -o $(COVERAGE_BUILD)/coverage/without_sha1_rounds.txt | tee $(COVERAGE_BUILD)/coverage/totals_without_sha1_rounds.txt
	python3 tools/render_docs.py set docs/figures/coverage.txt \
	  lines=$$(sed -n 's/^lines: \([0-9.]*%\).*/\1/p' $(COVERAGE_BUILD)/coverage/totals.txt) \
	  branches=$$(sed -n 's/^branches: \([0-9.]*%\).*/\1/p' $(COVERAGE_BUILD)/coverage/totals.txt) \
	  branches_without_sha1_rounds=$$(sed -n 's/^branches: \([0-9.]*%\).*/\1/p' \
	    $(COVERAGE_BUILD)/coverage/totals_without_sha1_rounds.txt)
	$(MAKE) docs

# Each test in its own process under memcheck, as CTest runs them; any error
# fails the test. Too slow to be part of make ci (see docs/developing.md).
valgrind: build
	tools/install-deps.sh valgrind
	ctest --test-dir $(BUILD) -T memcheck -L gtest --output-on-failure -j $(JOBS) \
	  --overwrite MemoryCheckCommand=$$(command -v valgrind) \
	  --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite"

install: installed
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes the files that make install lays out for the same PREFIX and
# DESTDIR, and the project's own directories once they are empty.
uninstall: installed
	tools/uninstall.sh $(BUILD) "$(PREFIX)" "$(DESTDIR)"

# The Debian package, and beside it the opt-in p11-kit registration of the
# bridge (quorbellane-p11-kit-registration, for every architecture).
package: installed
	tools/install-deps.sh package
	cd $(BUILD) && cpack -G DEB
	cmake --build $(BUILD) --target registration_package

# The image that serves the token over p11-kit's remoting
# (packaging/image/Containerfile), quorbellane:VERSION and quorbellane:latest
# in podman's store, from the packages of $(BUILD).
image: package
	tools/install-deps.sh image
	tools/image.sh build $(BUILD)

# The image built and run in a scratch store, used from the host through its
# socket; it skips, saying why, where podman cannot run a container.
test-image: package
	tools/install-deps.sh image clients
	tests/image/image_test.sh . $(BUILD)

# The Linux CI jobs of docs/ci.md (docs/recipes/), each in a clean container,
# the GitLab job with the image as its service; skips where podman cannot run.
test-recipes: package
	tools/install-deps.sh image
	/usr/bin/python3 tests/image/recipes_test.py . $(BUILD)

# The release files in dist/: the packages of the three Linux architectures,
# the Windows DLLs in a zip, the image, SHA256SUMS (tools/dist.sh). The other
# platforms' modules are built in build-dist/; without a cross compiler the
# rest is built and the group to install is named. Slow: not a step of ci.
dist:
	tools/install-deps.sh build package dist
	tools/dist.sh $(BUILD) $(JOBS) $(CMAKE_FLAGS)

# The figures of docs/ci.md, from what the last make test-image measured.
image-figures:
	python3 tools/render_docs.py set docs/figures/image.txt $$(sed 's/ = /=/' $(BUILD)/image/figures.txt)
	$(MAKE) docs

# The parts of README.md and docs/*.md that come from the client checks,
# bench/results.md and the figures files in docs/figures/; the suite fails
# while one of them is stale.
docs:
	python3 tools/render_docs.py write

readme: docs

SOFTHSM_MODULE ?= /usr/lib/softhsm/libsofthsm2.so
# Found when the bench runs, after its packages are installed.
P11KIT_TRUST_MODULE ?= $$(ls /usr/lib/*/pkcs11/p11-kit-trust.so | head -n 1)
BENCH_FLAGS ?=
# A commit whose module the bench measures beside this one, in the same run.
BENCH_BASELINE ?=
# Debian's own interpreter, which sees Debian's matplotlib.
PLOT_PYTHON ?= /usr/bin/python3

# The module again with slower SHA-1 compressors only, as it runs on CPUs
# without the SHA extensions, without AVX2 and outside x86.
BENCH_SHA1_VARIANTS = avx2 vector portable

bench: build
	tools/install-deps.sh bench
	for variant in $(BENCH_SHA1_VARIANTS); do \
	  cmake -S . -B $(BUILD)/sha1-$$variant -DCMAKE_BUILD_TYPE=Release -DQUORBELLANE_TESTS=OFF \
	    -DQUORBELLANE_SHA1_COMPRESSOR=$$variant $(CMAKE_FLAGS) && \
	  cmake --build $(BUILD)/sha1-$$variant -j $(JOBS) --target quorbellane || exit 1; \
	done
ifneq ($(BENCH_BASELINE),)
	rm -rf $(BUILD)/baseline && mkdir -p $(BUILD)/baseline/source
	git archive $(BENCH_BASELINE) | tar -x -C $(BUILD)/baseline/source
	cmake -S $(BUILD)/baseline/source -B $(BUILD)/baseline/build -DCMAKE_BUILD_TYPE=Release -DQUORBELLANE_TESTS=OFF \
	  $(CMAKE_FLAGS)
	cmake --build $(BUILD)/baseline/build -j $(JOBS) --target quorbellane
endif
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS)
	env -u DEBUG $(BUILD)/bench/quorbellane-bench --quorbellane $(BUILD)/src/libquorbellane.so \
	  --without-sha-extensions $(BUILD)/sha1-avx2/src/libquorbellane.so \
	  --sse2-sha1 $(BUILD)/sha1-vector/src/libquorbellane.so \
	  --plain-c $(BUILD)/sha1-portable/src/libquorbellane.so \
	  --source-label "commit $$(git describe --always --dirty --abbrev=7 2>/dev/null || echo unknown)" \
	  $(if $(BENCH_BASELINE),--baseline $(BUILD)/baseline/build/src/libquorbellane.so \
	    --baseline-label "commit $$(git rev-parse --short=7 $(BENCH_BASELINE))") \
	  --softhsm $(SOFTHSM_MODULE) --p11-kit-trust "$(P11KIT_TRUST_MODULE)" \
	  --bridge $(BUILD)/src/libquorbellane-bridge.so \
	  --results bench/results.md --csv $(BUILD)/bench/throughput.csv --scaling-csv $(BUILD)/bench/scaling.csv \
	  $(BENCH_FLAGS)
	$(PLOT_PYTHON) bench/plot.py $(BUILD)/bench/throughput.csv bench/throughput.png
	$(PLOT_PYTHON) bench/plot.py --scaling $(BUILD)/bench/scaling.csv bench/scaling.png

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(COVERAGE_BUILD) $(TSAN_BUILD) $(WINDOWS_X86_BUILD) \
	  $(WINDOWS_X64_BUILD) $(ARM64_BUILD) $(I386_BUILD) build-dist dist
