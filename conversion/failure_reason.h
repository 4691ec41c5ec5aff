// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Why a conversion failed, found out afterwards: the engine only says whether.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "imaging/com/interfaces.h"

namespace vexmora {

// Why nothing converts when no imaging factory could be made.
inline constexpr char kNoImagingComponent[] = "the imaging component is not available";

// What stands at a name that is neither a file nor a link ("a FIFO"); empty
// for those.
const char* KindOfOther(mode_t mode);

// failure: the code the conversion failed with, where it knows one; a full
// disk or a name too long is told by it. page: the one page (from 1) that
// was to be converted, if only one was.
std::string FailureReason(IWICImagingFactory* factory, const std::filesystem::path& input,
                          const std::filesystem::path& output, HRESULT failure = S_OK,
                          std::optional<unsigned> page = std::nullopt);

// Why a converted output, written in full, could not be made durable and
// named (hr, the commit's failure); the target stays as it was.
std::string CommitFailureReason(HRESULT hr, const std::filesystem::path& output);

}  // namespace vexmora
