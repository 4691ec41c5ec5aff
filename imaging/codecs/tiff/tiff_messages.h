// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Why a TIFF decoder refused: the last message libtiff, or the decoder's own
// checks, gave about its file. For tests and diagnostics.
//
// References: libtiff 4.5, TIFFOpenOptionsSetErrorHandlerExtR.
#pragma once

#include <string>

#include "imaging/com/interfaces.h"

namespace vexmora::tiff {

// Empty for a decoder of another format, or when nothing went wrong.
std::string LastTiffMessage(IWICBitmapDecoder* decoder);

}  // namespace vexmora::tiff
