# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
#
# make run    install what is missing, build, start the dialog
# make test   install what is missing, build, run every test

BUILD ?= build
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
# make test builds with warnings as errors; make run does not stop on one.
WERROR ?= OFF
# The last commit's time stamps the manual and the package, so two builds of
# one commit give the same bytes.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
export SOURCE_DATE_EPOCH

# Debian packages the project builds, tests and benchmarks with (the fonts
# give the offscreen dialog in the tests real font metrics).
PACKAGES = cmake make g++ pkg-config \
  libtiff-dev libdeflate-dev libjxr-dev libpng-dev libjpeg62-turbo-dev libgif-dev libopenexr-dev liblcms2-dev qt6-base-dev qt6-svg-dev \
  libgtest-dev libgmock-dev \
  clang clang-format clang-tidy libclang-rt-14-dev \
  libjxr-tools libtiff-tools libimage-exiftool-perl locales python3-pil python3-numpy fonts-dejavu-core blender-data \
  desktop-file-utils appstream mandoc xdg-utils \
  dpkg-dev lintian shared-mime-info libglib2.0-bin libfile-mimeinfo-perl file

.PHONY: deps configure build run deb test unit-test tidy fuzz-build fuzz-smoke fuzz-long format-check install clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  echo "Installing:$$missing"; \
	  $$sudo apt-get update && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMORA_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/vexmora

# The Debian package of this build, in $(BUILD)/package/ (make test builds
# and checks it too: tests/packaging/).
deb: build
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package

unit-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Each decoder's libFuzzer target under ASan and UBSan.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMORA_WERROR=$(WERROR) \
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

# Every C++ source as .clang-format has it.
format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# .clang-tidy's checks over the product's own sources (not the tests).
TIDY_ROOMS = imaging|engine|conversion|ui|app|cli|thumbnailer|docs|res|viewers
tidy: build
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option '^$(CURDIR)/($(TIDY_ROOMS))/'

test: WERROR = ON
test: format-check unit-test tidy fuzz-smoke

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
