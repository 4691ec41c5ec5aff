# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
#
# make run     install what the programs need, build them, start the dialog
# make test    install the rest, build everything, run every test
# make format  reformat the C++ sources as make format-check wants them

# Each has a build folder of its own, so going from one to the other
# rebuilds only what changed: make run builds the programs alone and does
# not stop on a warning; make test builds the tests and benchmarks too,
# with warnings as errors.
BUILD ?= build
TEST_BUILD ?= build-test
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
# The last commit's time stamps the manual and the package, so two builds of
# one commit give the same bytes.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
export SOURCE_DATE_EPOCH

# Debian packages that building and running the programs need (the fonts
# set the manual and the dialog; xdg-utils opens the manual from Help).
RUN_PACKAGES = cmake make g++ pkg-config \
  libtiff-dev libdeflate-dev libjxr-dev libpng-dev libjpeg62-turbo-dev libgif-dev libopenexr-dev libavif-dev libjxl-dev liblcms2-dev qt6-base-dev qt6-svg-dev \
  libgdk-pixbuf-2.0-dev qtbase5-dev fonts-dejavu-core xdg-utils

# Debian packages the project builds, tests and benchmarks with: the above
# and what the tests, fuzzing, benchmarks and the package check use (the
# line after tumbler's: the desktop's viewers the viewer test drives under
# an X server of its own, its screenshots and window sizing, and the
# accessibility bus it reads their messages from; the last line: the
# scale-out test's hosts and the notification test's bus).
PACKAGES = $(RUN_PACKAGES) \
  libgdk-pixbuf2.0-bin tumbler dbus-daemon \
  xvfb x11-apps xdotool eog ristretto gwenview at-spi2-core python3-gi gir1.2-atspi-2.0 \
  libgtest-dev libgmock-dev \
  clang clang-format clang-tidy libclang-rt-14-dev \
  libjxr-tools libtiff-tools libavif-bin libjxl-tools imagemagick libimage-exiftool-perl locales python3-pil python3-numpy python3-tifffile blender-data \
  openimageio-tools chromium \
  gdk-pixbuf-tests libjxl-testdata libsdl2-image-tests \
  desktop-file-utils appstream mandoc \
  dpkg-dev lintian shared-mime-info libglib2.0-bin libfile-mimeinfo-perl file \
  parallel openssh-server openssh-client rsync

.PHONY: deps deps-run configure configure-run build build-run run deb test unit-test bench-convert tidy fuzz-build \
  fuzz-smoke fuzz-long format format-check install clean

# Installs those of the packages given that are missing, with sudo when not root.
define install-missing
@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  echo "Installing:$$missing"; \
	  $$sudo apt-get update && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps-run:
	$(call install-missing,$(RUN_PACKAGES))

deps:
	$(call install-missing,$(PACKAGES))

# The programs, their helper, the manual and the desktop files: no tests, no benchmarks.
configure-run: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMORA_WERROR=OFF \
	  -DVEXMORA_BUILD_TESTS=OFF -DVEXMORA_BUILD_BENCH=OFF

build-run: configure-run
	cmake --build $(BUILD) -j $(JOBS)

run: build-run
	$(BUILD)/bin/vexmora

# Everything, tests and benchmarks included, with warnings as errors.
configure: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMORA_WERROR=ON

build: configure
	cmake --build $(TEST_BUILD) -j $(JOBS)

# The Debian package of the programs' build, in $(BUILD)/package/ (make test
# builds and checks it too: tests/packaging/).
deb: build-run
	$(call install-missing,dpkg-dev file)
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package

unit-test: build
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

# vexmora-convert next to JxrEncApp, JxrDecApp and tiffcp, side by side on
# two cores, eight and all (BENCH_ARGS=--repeat 3, --small-only, ...).
bench-convert: configure
	cmake --build $(TEST_BUILD) -j $(JOBS) --target vexmora-convert vexmora-jxr-decode
	/usr/bin/python3 bench/convert/convert_bench.py --converter $(TEST_BUILD)/bin/vexmora-convert \
	  --corpus $(CURDIR)/../shared/corpus $(BENCH_ARGS)

# Each decoder's libFuzzer target under ASan and UBSan.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMORA_WERROR=ON \
	  -DVEXMORA_BUILD_FUZZERS=ON -DVEXMORA_BUILD_TESTS=OFF -DVEXMORA_BUILD_UI=OFF -DVEXMORA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# Every target briefly.
fuzz-smoke: fuzz-build
	fuzz/run_all.sh $(FUZZ_BUILD)/bin

# Every target in turn on all cores for FUZZ_SECONDS each; the grown corpus,
# minimised, is kept in fuzz/corpus/ (commit it).
FUZZ_SECONDS ?= 600
fuzz-long: fuzz-build
	fuzz/grow_corpus.sh $(FUZZ_BUILD)/bin $(FUZZ_SECONDS) $(JOBS)

# Every C++ source as .clang-format has it: format-check says where one is
# not, format rewrites it so.
format-check:
	$(call install-missing,clang-format)
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

format:
	$(call install-missing,clang-format)
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# .clang-tidy's checks over the product's own sources (not the tests), in
# make test's build.
TIDY_ROOMS = imaging|engine|conversion|ui|app|cli|thumbnailer|docs|res|viewers
tidy: build
	run-clang-tidy -p $(TEST_BUILD) -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option '^$(CURDIR)/($(TIDY_ROOMS))/'

test: format-check unit-test tidy fuzz-smoke

install: build-run
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD)
