// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/failure_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "conversion/batch_naming.h"
#include "imaging/codec_registry.h"
#include "imaging/com/orientation.h"
#include "imaging/io/utf8.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora {

namespace fs = std::filesystem;

namespace {

std::string BudgetText() {
  const uint64_t budget = GetImageLimits().maxMemory;
  return budget >= (1u << 20) ? std::to_string(budget >> 20) + " MiB" : std::to_string(budget) + " bytes";
}

std::string TooLarge() {
  const ImageLimits limits = GetImageLimits();
  const std::string budgetText = BudgetText();
  return "the image is larger than the size limit of " + std::to_string(limits.maxPixels) + " pixels and " +
         std::to_string(limits.maxDimension) + " a side (VEXMORA_MAX_PIXELS sets the pixels), or too large " +
         "for the memory budget of " + budgetText +
         " or for what the file holds (VEXMORA_MAX_MEMORY sets the " + "budget in bytes)";
}

// A codec that needs more than its library (HD Photo's helper program)
// says what is missing.
std::string MissingPart(IWICBitmapDecoder* decoder) {
  GUID container{};
  if (FAILED(decoder->GetContainerFormat(&container))) return {};
  const CodecEntry* codec = FindCodecByContainer(container);
  return codec && codec->missingPart ? codec->missingPart() : std::string();
}

// Why the input cannot be read as a file; empty when it can. The open never
// waits, so a FIFO does not hold the run.
std::string UnreadableInput(const fs::path& input) {
  const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return "not a regular file but a socket";
    return std::string("cannot read the file: ") + std::strerror(errno);
  }
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  const int error = errno;
  ::close(fd);
  if (!statted) return std::string("cannot read the file: ") + std::strerror(error);
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file but ") + KindOfOther(st.st_mode);
  return {};
}

// A frame turned upright for a format that cannot state its orientation is
// held whole, unless it is only mirrored; empty when that fits the budget.
std::string TooLargeToTurn(IWICBitmapDecoder* decoder, UINT index) {
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
  WICPixelFormatGUID format{};
  if (FAILED(decoder->GetFrame(index, frame.put())) || FAILED(frame->GetSize(&width, &height)) ||
      FAILED(frame->GetPixelFormat(&format)))
    return {};
  const WICBitmapTransformOptions turn = TransformForOrientation(OrientationOf(frame.get()));
  const PixelFormatInfo* info = FindPixelFormat(format);
  if ((turn & ~WICBitmapTransformFlipHorizontal) == 0 || !info ||
      SUCCEEDED(CheckImageMemory(RowBytes(*info, width), height)))
    return {};
  return "turned upright for a format that cannot state its orientation (BMP, GIF, PNG, OpenEXR), the "
         "image is held whole, more than the memory budget of " +
         BudgetText() + " (VEXMORA_MAX_MEMORY sets the budget in bytes)";
}

// Why writing the output failed, where failure says; empty where it does not.
std::string WriteFailure(HRESULT failure, const fs::path& output) {
  if (failure == HresultFromWin32(ERROR_FILENAME_EXCED_RANGE))
    return "the output's name " + output.filename().string() + " is too long for its folder";
  if (failure != HresultFromWin32(ERROR_DISK_FULL)) return {};
  const CodecEntry* codec = FindCodecByExtension(LoweredExtension(Utf8ToWide(output.string())));
  // HD Photo keeps planar alpha in the temporary folder while it writes.
  const bool scratch = codec && codec->containerFormat == GUID_ContainerFormatWmp;
  return std::string("the disk is full") +
         (scratch ? " (the output's, or that of the temporary folder HD Photo uses while it writes)" : "") +
         ": " + output.string() + " was not written";
}

// HD Photo keeps float samples exactly only as far as its lossless mode
// reaches; the encoder refuses the others rather than round them.
std::string LosslessFloatLimit(HRESULT failure, const fs::path& output, IWICBitmapDecoder* decoder,
                               UINT index) {
  if (failure != WINCODEC_ERR_UNSUPPORTEDOPERATION) return {};
  const CodecEntry* codec = FindCodecByExtension(LoweredExtension(Utf8ToWide(output.string())));
  if (!codec || codec->containerFormat != GUID_ContainerFormatWmp) return {};
  ComPtr<IWICBitmapFrameDecode> frame;
  WICPixelFormatGUID format{};
  if (FAILED(decoder->GetFrame(index, frame.put())) || FAILED(frame->GetPixelFormat(&format))) return {};
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info || info->sample != SampleType::Float) return {};
  return "HD Photo keeps 32-bit float samples exactly only to 16 mantissa bits (and no negative zero), "
         "and this image has finer ones: convert it without --lossless, or to TIFF or OpenEXR";
}

}  // namespace

const char* KindOfOther(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "";
}

std::string FailureReason(IWICImagingFactory* factory, const fs::path& input, const fs::path& output,
                          HRESULT failure, std::optional<unsigned> page) {
  std::error_code ec;
  const fs::file_status status = fs::status(input, ec);
  if (ec == std::errc::filename_too_long) return "the file name is too long";
  if (!fs::exists(status)) return "no such file";
  if (std::string unreadable = UnreadableInput(input); !unreadable.empty()) return unreadable;

  ComPtr<IWICBitmapDecoder> decoder;
  const HRESULT opened =
      factory->CreateDecoderFromFilename(Utf8ToWide(input.string()).c_str(), nullptr, GENERIC_READ,
                                         WICDecodeMetadataCacheOnDemand, decoder.put());
  UINT frames = 0;
  if (opened == WINCODEC_ERR_IMAGESIZEOUTOFRANGE) return TooLarge();
  if (!decoder) return "not an image we decode";
  if (FAILED(decoder->GetFrameCount(&frames)) || frames == 0) return "the image has no frames";
  if (page && *page > frames) {
    return "--page " + std::to_string(*page) + " is beyond its " + std::to_string(frames) +
           (frames == 1 ? " page" : " pages");
  }
  for (UINT i = 0; i < frames; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    if (decoder->GetFrame(i, frame.put()) == WINCODEC_ERR_IMAGESIZEOUTOFRANGE) return TooLarge();
  }
  if (std::string missing = MissingPart(decoder.get()); !missing.empty()) return missing;

  struct stat st {};
  if (::lstat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return "the output " + output.string() + " is " + KindOfOther(st.st_mode) +
           ", not a file: it is left alone";
  }
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  if (!fs::is_directory(folder, ec) || access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot write the output folder " + folder.string();
  }
  if (std::string written = WriteFailure(failure, output); !written.empty()) return written;
  if (std::string turn = TooLargeToTurn(decoder.get(), page ? *page - 1 : 0); !turn.empty()) return turn;
  if (frames == 1 || page) {
    if (std::string limit = LosslessFloatLimit(failure, output, decoder.get(), page ? *page - 1 : 0);
        !limit.empty())
      return limit;
  }
  // What a decoder found only as it read the pixels (the JPEG XL helper's
  // libjxl wanting more than the budget for its frames).
  if (failure == WINCODEC_ERR_IMAGESIZEOUTOFRANGE) return TooLarge();
  // A page that fails fails the file; so do pages the output format has no room for.
  if (frames > 1 && !page) {
    return "not every one of its " + std::to_string(frames) +
           " pages could be written (HD Photo, PNG, JPEG, BMP and OpenEXR hold one image: convert one "
           "with --page N, or each to a file of its own with --pages each)";
  }
  return "the image could not be decoded or encoded in full";
}

std::string CommitFailureReason(HRESULT hr, const fs::path& output) {
  const char* why = "the disk could not store it";
  if (hr == HresultFromWin32(ERROR_DISK_FULL)) {
    why = "the disk is full";
  } else if (hr == E_ACCESSDENIED) {
    why = "access was denied";
  } else if (hr == HresultFromWin32(ERROR_PATH_NOT_FOUND)) {
    why = "its folder is gone";
  } else if (hr == HresultFromWin32(ERROR_FILENAME_EXCED_RANGE)) {
    why = "its name is too long";
  }
  return "the output " + output.string() + " could not be made safe on disk (" + why +
         "): it is left as it was";
}

}  // namespace vexmora
