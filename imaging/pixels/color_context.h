// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora {

using IccProfile = std::vector<uint8_t>;

HRESULT CreateColorContext(IWICColorContext** context);

// GetColorContexts for a decoder that holds its profiles: with count 0 and
// no array actual receives profiles.size(); otherwise the caller's contexts
// are initialised from the profiles in order.
HRESULT FillColorContexts(const std::vector<IccProfile>& profiles, UINT count, IWICColorContext** contexts,
                          UINT* actual);

// The ICC profiles among the contexts an encoder is given (EXIF colour
// spaces carry none).
std::vector<IccProfile> ProfilesOf(UINT count, IWICColorContext** contexts);

}  // namespace vexmora
