// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

// The imaging factory (an IWICComponentFactory); CoCreateInstance makes one.
HRESULT CreateImagingFactory(IWICImagingFactory** factory);

}  // namespace vexmora
