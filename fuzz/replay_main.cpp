// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Runs a fuzz harness over files or folders given on the command line, so
// the targets also run under g++ (and valgrind) without libFuzzer. Finding
// nothing to replay exits with 77, which CTest reports as skipped.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunOne(const std::filesystem::path& path, int* count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ++*count;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) RunOne(entry.path(), &count);
      }
    } else if (std::filesystem::exists(arg)) {
      RunOne(arg, &count);
    }
  }
  if (count == 0) {
    std::printf("no inputs to replay in the folders given\n");
    return 77;
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
