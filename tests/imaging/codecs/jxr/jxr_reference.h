// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The peer decoder: JxrDecApp from libjxr-tools, whose TIFF output the
// tests read with libtiff.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/codec_harness.h"

namespace vexmora::test {

bool HaveJxrDecApp();

// Decodes with JxrDecApp into a TIFF in folder (options: more of its
// command line, such as "-T 4") and reads that back. False, with the
// reason in *why, when either step fails.
struct Reference {
  UINT width = 0;
  UINT height = 0;
  UINT samples = 0;
  UINT bitsPerSample = 0;
  std::vector<uint8_t> pixels;  // rows packed, as TIFF stores them
};
bool DecodeWithJxrDecApp(const std::filesystem::path& input, const std::filesystem::path& folder,
                         const std::string& options, Reference* reference, std::string* why);

// Whether JxrDecApp decodes the file into a BMP, for formats its TIFF
// writer mishandles (565).
bool JxrDecAppDecodesToBmp(const std::filesystem::path& input, const std::filesystem::path& folder);

// PSNR over the first `channels` 8-bit samples of each pixel.
double Psnr8(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, UINT pixelBytes, UINT channels);

// The frame of a decoder over the bytes, ready for CopyPixels.
HRESULT OpenJxrFrame(std::vector<uint8_t> bytes, ComPtr<IWICBitmapFrameDecode>* frame);

}  // namespace vexmora::test
