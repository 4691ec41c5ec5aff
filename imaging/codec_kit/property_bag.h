// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Option bags. An encoder declares what it offers once, as a table; the bag
// it hands out with each new frame validates writes against that table, and
// the frame reads typed values back.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora {

struct OptionSpec {
  const wchar_t* name;
  VARTYPE type;  // VT_R4, VT_BOOL, VT_UI1, ...
  double minimum;
  double maximum;
  double defaultValue;  // a VT_BOOL option: 0 false, otherwise true
};

// A bag offering exactly these options, holding their defaults. Write sets
// every offered value in range and answers WINCODEC_ERR_PROPERTYNOTSUPPORTED
// (not offered), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE (wrong type) or
// WINCODEC_ERR_VALUEOUTOFRANGE (out of range, NaN) if any was refused.
HRESULT CreateOptionBag(std::span<const OptionSpec> specs, IPropertyBag2** bag);

// The scratch bag of IWICComponentFactory::CreateEncoderPropertyBag: the
// described names and types, any value.
HRESULT CreateScratchBag(const PROPBAG2* options, UINT count, IPropertyBag2** bag);

// Typed values read back from any bag, falling back to the declared default
// for options the bag does not hold.
class EncoderOptions {
 public:
  EncoderOptions() = default;
  EncoderOptions(std::span<const OptionSpec> specs, IPropertyBag2* bag);
  double Number(const wchar_t* name) const;
  bool Flag(const wchar_t* name) const { return Number(name) != 0.0; }

 private:
  std::vector<std::pair<std::wstring, double>> values_;
};

}  // namespace vexmora
