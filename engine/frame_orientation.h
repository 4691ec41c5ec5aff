// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Whether the target states a frame's orientation itself; where it does
// not, the pixels are turned (TurnUpright).
#pragma once

#include "imaging/com/interfaces.h"

// True when the frame's options bag offers BitmapTransform and holds
// transform: the encoder records how its pixels are shown.
bool EncoderStatesTransform(IPropertyBag2* options, WICBitmapTransformOptions transform);
