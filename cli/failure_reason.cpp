// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/failure_reason.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "imaging/io/utf8.h"
#include "imaging/pixels/limits.h"

namespace vexmora::cli {

namespace fs = std::filesystem;

namespace {

// Finds a message for a file by probing it afresh: its path, readability, decoder and frames, then
// the output folder. The first probe that fails supplies the text, so their order decides which
// cause is reported. When all pass, the answer is a general one, chosen by the frame count.
std::string TooLarge() {
  const ImageLimits& limits = GetImageLimits();
  return "the image is larger than the size limit of " + std::to_string(limits.maxPixels) + " pixels and " +
         std::to_string(limits.maxDimension) + " a side (VEXMORA_MAX_PIXELS sets the pixels)";
}

}  // namespace

std::string FailureReason(IWICImagingFactory* factory, const fs::path& input, const fs::path& output) {
  std::error_code ec;
  const fs::file_status status = fs::status(input, ec);
  // Comes before the existence test, which counts an unknown status as absent and would report "no
  // such file".
  if (ec == std::errc::filename_too_long) return "the file name is too long";
  if (!fs::exists(status)) return "no such file";
  if (!std::ifstream(input, std::ios::binary))
    return std::string("cannot read the file: ") + std::strerror(errno);

  ComPtr<IWICBitmapDecoder> decoder;
  const HRESULT opened =
      factory->CreateDecoderFromFilename(Utf8ToWide(input.string()).c_str(), nullptr, GENERIC_READ,
                                         WICDecodeMetadataCacheOnDemand, decoder.put());
  UINT frames = 0;
  // Comes before the null test, so that a refusal for size is not reported as an unknown format.
  if (opened == WINCODEC_ERR_IMAGESIZEOUTOFRANGE) return TooLarge();
  if (!decoder) return "not an image we decode";
  if (FAILED(decoder->GetFrameCount(&frames)) || frames == 0) return "the image has no frames";
  for (UINT i = 0; i < frames; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    // Other errors from a frame are passed over here and left to the general messages at the end.
    if (decoder->GetFrame(i, frame.put()) == WINCODEC_ERR_IMAGESIZEOUTOFRANGE) return TooLarge();
  }

  // A bare name such as "a.png" has an empty parent, which stands for the current folder.
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  // Creating a file in a folder takes both write and search permission.
  if (!fs::is_directory(folder, ec) || access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot write the output folder " + folder.string();
  }
  // A page that fails fails the file; so does one the output format has no room for.
  if (frames > 1) {
    return "not every one of its " + std::to_string(frames) +
           " pages could be decoded and written (HD Photo, PNG, JPEG and BMP hold one)";
  }
  return "the image could not be decoded or encoded in full";
}

}  // namespace vexmora::cli
