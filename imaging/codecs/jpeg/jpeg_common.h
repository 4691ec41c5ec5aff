// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the JPEG decoder and encoder share: libjpeg's error manager, which
// keeps the library's last message and jumps back to the one function that
// called the library, and the pixel formats libjpeg reads and writes for us.
//
// References:
//   ITU-T T.81 | ISO/IEC 10918-1 (JPEG): https://www.w3.org/Graphics/JPEG/itu-t81.pdf
//   JFIF 1.02: https://www.w3.org/Graphics/JPEG/jfif3.pdf
//   libjpeg-turbo's libjpeg.txt: https://github.com/libjpeg-turbo/libjpeg-turbo/blob/main/libjpeg.txt
#pragma once

#include <csetjmp>
#include <cstdio>

#include "imaging/com/interfaces.h"

// jpeglib.h wants size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace vexmora::jpeg {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  HRESULT failure = S_OK;  // set by our own callbacks before they fail the library
};

// Installs the manager on a compress or decompress object, before its create call.
jpeg_error_mgr* UseJpegError(JpegError* error);

// Fails the library from inside one of our callbacks, with our code.
[[noreturn]] void FailJpeg(j_common_ptr cinfo, HRESULT failure);

// The failure a jump out of libjpeg stands for.
HRESULT JpegFailure(const JpegError& error, HRESULT otherwise);

constexpr double kCentimetresPerInch = 2.54;

}  // namespace vexmora::jpeg
