# Quorbellane: a PKCS #11 test token.
#   make demo   build the module and walk through the token
#   make test   install what is missing, build, run every test
#   make install   install the module and its headers (PREFIX, DESTDIR)
#   make package   build the Debian package in $(BUILD)
#   make readme    render the client commands of tests/clients/checks.txt into README.md

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build demo test install package readme clean

all: build

deps:
	tools/install-deps.sh build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/examples/tour $(BUILD)/src/libquorbellane.so

test: build
	tools/install-deps.sh clients package
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	tools/install-deps.sh package
	cd $(BUILD) && cpack -G DEB

readme:
	python3 tests/clients/checks.py readme tests/clients/checks.txt README.md --write

clean:
	rm -rf $(BUILD)
