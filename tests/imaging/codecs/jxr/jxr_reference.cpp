// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/imaging/codecs/jxr/jxr_reference.h"

#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "imaging/codecs/jxr/jxr_codec.h"

namespace vexmora::test {

// Checks the same fixed path that the commands below run, without searching PATH. Tests call this
// first and skip when it is false.
bool HaveJxrDecApp() { return access("/usr/bin/JxrDecApp", X_OK) == 0; }

// Runs the tool to get a TIFF in folder and reads that back with libtiff. Use reference only when
// this returns true: a failed row leaves it partly filled. The reason goes to why, which success
// leaves untouched.
bool DecodeWithJxrDecApp(const std::filesystem::path& input, const std::filesystem::path& folder,
                         const std::string& options, Reference* reference, std::string* why) {
  const std::filesystem::path output = folder / (input.stem().string() + "-reference.tif");
  // The single quotes let paths contain spaces, but not a single quote. The options go in
  // unquoted, so the shell splits them into separate arguments.
  std::string command = "/usr/bin/JxrDecApp -i '" + input.string() + "' -o '" + output.string() + "'";
  if (!options.empty()) command += " " + options;
  command += " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    *why = "JxrDecApp failed: " + command;
    return false;
  }
  TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(output.c_str(), "r");
  if (!tiff) {
    *why = "libtiff cannot open " + output.string();
    return false;
  }
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // The defaulted call supplies the TIFF default of 1 when the file omits the tag.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  const tmsize_t rowBytes = TIFFScanlineSize(tiff);
  reference->width = width;
  reference->height = height;
  reference->samples = samples;
  reference->bitsPerSample = bits;
  reference->pixels.assign(static_cast<size_t>(rowBytes) * height, 0);
  bool ok = rowBytes > 0;
  for (uint32_t y = 0; ok && y < height; ++y)
    ok = TIFFReadScanline(tiff, reference->pixels.data() + static_cast<size_t>(rowBytes) * y, y) >= 0;
  TIFFClose(tiff);
  if (!ok) *why = "libtiff cannot read " + output.string();
  return ok;
}

bool JxrDecAppDecodesToBmp(const std::filesystem::path& input, const std::filesystem::path& folder) {
  const std::string command = "/usr/bin/JxrDecApp -i '" + input.string() + "' -o '" +
                              (folder / (input.stem().string() + "-reference.bmp")).string() +
                              "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Compares the first channels bytes of each pixel, up to the end of the shorter buffer. A
// difference of 1 everywhere gives about 48.1 dB; equal buffers give infinity, and empty ones 0.
double Psnr8(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, UINT pixelBytes, UINT channels) {
  double sum = 0;
  size_t count = 0;
  for (size_t p = 0; p + pixelBytes <= a.size() && p + pixelBytes <= b.size(); p += pixelBytes) {
    for (UINT c = 0; c < channels; ++c) {
      const double d = double(a[p + c]) - double(b[p + c]);
      sum += d * d;
      ++count;
    }
  }
  if (count == 0) return 0;
  const double mse = sum / double(count);
  return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A failure to open and a failure to get frame 0 come back alike. The local decoder reference is
// dropped on return.
HRESULT OpenJxrFrame(std::vector<uint8_t> bytes, ComPtr<IWICBitmapFrameDecode>* frame) {
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT hr = OpenDecoder(CreateJxrDecoder, std::move(bytes), &decoder); FAILED(hr)) return hr;
  return decoder->GetFrame(0, frame->put());
}

}  // namespace vexmora::test
