// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "engine/frame_orientation.h"

// Reads the value back from the bag, since EncodeFrame ignores whether its write succeeded; a null
// bag means the pixels get turned.
bool EncoderStatesTransform(IPropertyBag2* options, WICBitmapTransformOptions transform) {
  if (!options) return false;
  PROPBAG2 description{};
  description.dwType = PROPBAG2_TYPE_DATA;
  description.vt = VT_UI1;
  description.pstrName = L"BitmapTransform";
  VARIANT value;
  VariantInit(&value);
  // Starts as a failure, so a Read that leaves it untouched counts as not offered.
  HRESULT error = E_FAIL;
  return SUCCEEDED(options->Read(1, &description, &value, &error)) && SUCCEEDED(error) &&
         value.vt == VT_UI1 && value.bVal == transform;
}
