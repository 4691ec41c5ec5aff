// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The command line's HDR options: how HDR images become SDR ones, or stay HDR.
#pragma once

#include <string>

#include "imaging/pixels/hdr_adapter.h"

namespace vexmora::cli {

// Each reads one option's value into options; answers a usage error, or "" for none.
std::string SetToneMapOperator(const std::string& value, HdrOptions& options);
std::string SetSdrWhite(const std::string& value, HdrOptions& options);
std::string SetPeak(const std::string& value, HdrOptions& options);
std::string SetExposure(const std::string& value, HdrOptions& options);
std::string SetGamut(const std::string& value, HdrOptions& options);
std::string SetDepth(const std::string& value, HdrOptions& options);

// "bt2390, reinhard, hable, aces, clip"
std::string ToneMapOperatorList();

// "HDR scRGB, peak 1017 nits, 17.5 % above SDR white 203 nits: tone mapped (bt2390)",
// and whether the frame's transparency was flattened.
std::string DescribeHdrFrame(const HdrFrameReport& report);

}  // namespace vexmora::cli
