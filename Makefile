# Top-level entry points. `make test` and `make bench` install what is missing,
# configure, build and run; nothing else needs to be done by hand.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# The tests spend much of their time waiting for servers and child processes: twice as
# many run at once as there are processors.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench fuzz deb check-package format check-format clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The desktop application in the demo workspace (./workspace, made on the first run and
# kept afterwards): a configuration, a small library of clips and pictures made with
# ffmpeg, and two programs.
WORKSPACE ?= $(CURDIR)/workspace
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target clipvane clipvane-cli
	./scripts/demo-workspace.sh "$(WORKSPACE)" "$(BUILD_DIR)/src/clipvane-cli"
	cd "$(WORKSPACE)" && "$(abspath $(BUILD_DIR))/src/clipvane"

# The SFTP tests talk to real servers on 127.0.0.1, OpenSSH and dropbear (which serves
# the OpenSSH server's account, so it starts second and stops first): started before CTest
# and stopped after it, whatever CTest's result, which stays the target's result.
test: build
	@./scripts/test-sshd.sh start || echo "make test: the SFTP test server did not start"
	@./scripts/test-dropbear.sh start || echo "make test: the dropbear test server did not start"
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS); status=$$?; \
		cd $(CURDIR) && ./scripts/test-dropbear.sh stop; ./scripts/test-sshd.sh stop; exit $$status

# Every benchmark runs even when one before it fails (a transfer that failed, a feature
# not there yet); the target fails at the end, naming them.
bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@failed=""; for b in $(BUILD_DIR)/bench/bench_*; do \
		[ -f "$$b" ] && [ -x "$$b" ] || continue; \
		echo "== $$(basename $$b)"; \
		CLIPVANE_METAFILE_HELPER="$(abspath $(BUILD_DIR))/src/clipvane-metafile" "$$b" || \
			failed="$$failed $$(basename $$b)"; \
	done; \
	if [ -n "$$failed" ]; then echo "make bench: failed:$$failed"; exit 1; fi

# Short fuzz run of every fuzz target (seconds per target: FUZZ_SECONDS).
FUZZ_SECONDS ?= 60
fuzz: deps
	./scripts/fuzz.sh $(FUZZ_SECONDS)

# The Debian package, built from the working tree with Debian's tools; the .deb is left
# in dist/. check-package also runs lintian and the validators, installs the package on
# this machine, starts it and removes it again.
deb:
	./scripts/build-deb.sh

check-package:
	./scripts/check-package.sh

format:
	find src tests bench -name '*.h' -o -name '*.cpp' | xargs clang-format -i

check-format:
	find src tests bench -name '*.h' -o -name '*.cpp' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) build-deb
