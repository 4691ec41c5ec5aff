// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/property_bag.h"

#include <cwchar>
#include <optional>

#include "imaging/com/com_object.h"

namespace vexmora {
namespace {

// The numeric value of a VARIANT of the option types; none for others.
std::optional<double> NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_BOOL:
      // VARIANT_TRUE is -1, so it is mapped to 1.0; otherwise a true value would fail a range of 0
      // to 1.
      return v.boolVal != VARIANT_FALSE ? 1.0 : 0.0;
    case VT_I1:
      return v.cVal;
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return v.iVal;
    case VT_UI2:
      return v.uiVal;
    case VT_I4:
      return v.lVal;
    case VT_UI4:
      return v.ulVal;
    case VT_INT:
      return v.intVal;
    case VT_UINT:
      return v.uintVal;
    case VT_I8:
      // Integers beyond 2^53 may be rounded, since a double cannot hold them all exactly.
      return static_cast<double>(v.llVal);
    case VT_UI8:
      return static_cast<double>(v.ullVal);
    case VT_R4:
      return v.fltVal;
    case VT_R8:
      return v.dblVal;
    default:
      return std::nullopt;
  }
}

// Turns a table default into a VARIANT of the declared type. The integer casts drop the fraction,
// so 2.9 as VT_UI1 becomes 2, and the value must lie within the type's range because an
// out-of-range conversion is undefined in C++.
VARIANT VariantOf(VARTYPE type, double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  switch (type) {
    case VT_BOOL:
      v.boolVal = value != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_I1:
      v.cVal = static_cast<int8_t>(value);
      break;
    case VT_UI1:
      v.bVal = static_cast<uint8_t>(value);
      break;
    case VT_I2:
      v.iVal = static_cast<int16_t>(value);
      break;
    case VT_UI2:
      v.uiVal = static_cast<uint16_t>(value);
      break;
    case VT_I4:
      v.lVal = static_cast<int32_t>(value);
      break;
    case VT_UI4:
      v.ulVal = static_cast<uint32_t>(value);
      break;
    case VT_INT:
      v.intVal = static_cast<int32_t>(value);
      break;
    case VT_UINT:
      v.uintVal = static_cast<uint32_t>(value);
      break;
    case VT_I8:
      v.llVal = static_cast<int64_t>(value);
      break;
    case VT_UI8:
      v.ullVal = static_cast<uint64_t>(value);
      break;
    case VT_R4:
      v.fltVal = static_cast<float>(value);
      break;
    case VT_R8:
      v.dblVal = value;
      break;
    default:
      // A type not handled above yields an empty VARIANT, so vt never claims a member that was not
      // set.
      v.vt = VT_EMPTY;
      break;
  }
  return v;
}

// The match is case-sensitive, and a null name matches nothing, not even another null.
bool SameName(const wchar_t* a, const wchar_t* b) { return a && b && std::wcscmp(a, b) == 0; }

// A named, typed slot of a bag.
struct Entry {
  std::wstring name;
  VARTYPE type;
  VARIANT value;
};

// What both bags share: lookup, Read and the property descriptions. The
// derived bag decides what a Write accepts.
class BagBase : public ComObject<IPropertyBag2> {
 public:
  // Goes through the whole request even after a miss: a name not found gets an empty VARIANT and
  // its own error, and the rest are still filled in. The return value is the first failure, so
  // callers that need to know which item failed must pass errors.
  HRESULT Read(ULONG count, PROPBAG2* bag, VARIANT* values, HRESULT* errors) override {
    if (count && (!bag || !values)) return E_INVALIDARG;
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
      const Entry* entry = Find(bag[i].pstrName);
      HRESULT hr = S_OK;
      if (entry) {
        values[i] = entry->value;
      } else {
        VariantInit(&values[i]);
        hr = WINCODEC_ERR_PROPERTYNOTFOUND;
      }
      if (errors) errors[i] = hr;
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }

  HRESULT Write(ULONG count, PROPBAG2* bag, VARIANT* values) override {
    if (count && (!bag || !values)) return E_INVALIDARG;
    // Every acceptable value is written, even after a refusal.
    HRESULT result = S_OK;
    for (ULONG i = 0; i < count; ++i) {
      Entry* entry = Find(bag[i].pstrName);
      const HRESULT hr = entry ? Accept(*entry, values[i]) : WINCODEC_ERR_PROPERTYNOTSUPPORTED;
      // A refused value leaves the slot with what it held before.
      if (SUCCEEDED(hr)) entry->value = values[i];
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }

  HRESULT CountProperties(ULONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(entries_.size());
    return S_OK;
  }

  HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* bag, ULONG* fetched) override {
    if (!bag || !fetched) return E_POINTER;
    *fetched = 0;
    // A start equal to the number of entries is already out of range, so an empty bag answers this
    // even for 0.
    if (first >= entries_.size()) return WINCODEC_ERR_VALUEOUTOFRANGE;
    // Stops at whichever ends first: with 5 entries, first 3 and count 10, two descriptions are
    // written and fetched is 2.
    for (ULONG i = first; i < entries_.size() && *fetched < count; ++i) {
      PROPBAG2& out = bag[(*fetched)++];
      out = PROPBAG2{};
      out.dwType = PROPBAG2_TYPE_DATA;
      out.vt = entries_[i].type;
      out.pstrName = entries_[i].name.c_str();
    }
    return S_OK;
  }

 protected:
  // Write passes an element of entries_ itself, not a copy; OptionBag relies on this to find the
  // entry's position.
  virtual HRESULT Accept(const Entry& entry, const VARIANT& value) const = 0;

  // With duplicate names the first entry wins. The pointer is good only until entries_ grows.
  Entry* Find(const wchar_t* name) {
    for (Entry& entry : entries_) {
      if (SameName(entry.name.c_str(), name)) return &entry;
    }
    return nullptr;
  }

  std::vector<Entry> entries_;
};

class OptionBag final : public BagBase {
 public:
  // Keeps a view of the table, not a copy, so the table must outlive the bag. Entries are added in
  // table order, so entry i always belongs to specs_[i].
  explicit OptionBag(std::span<const OptionSpec> specs) : specs_(specs) {
    for (const OptionSpec& option : specs)
      entries_.push_back({option.name, option.type, VariantOf(option.type, option.defaultValue)});
  }

 private:
  HRESULT Accept(const Entry& entry, const VARIANT& value) const override {
    // The type must match exactly, with no conversion: a VT_I4 of 1 is refused for a VT_UI1
    // option.
    if (value.vt != entry.type) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
    // The entry's distance from the start of entries_ is its index in the table. Adding, removing
    // or reordering entries after construction would check values against the wrong limits.
    const OptionSpec& option = specs_[static_cast<size_t>(&entry - entries_.data())];
    const std::optional<double> number = NumberOf(value);
    if (!number) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
    // NaN fails both comparisons, so it is refused too.
    if (!(*number >= option.minimum && *number <= option.maximum)) return WINCODEC_ERR_VALUEOUTOFRANGE;
    return S_OK;
  }

  std::span<const OptionSpec> specs_;
};

class ScratchBag final : public BagBase {
 public:
  // Names are copied, so the caller's strings need not outlive the call. The slot starts empty:
  // reading it before a write succeeds with VT_EMPTY.
  HRESULT Add(const PROPBAG2& option) {
    if (!option.pstrName) return E_INVALIDARG;
    VARIANT empty;
    VariantInit(&empty);
    entries_.push_back({option.pstrName, option.vt, empty});
    return S_OK;
  }

 private:
  // Any value of the described type; a description without a type takes any.
  HRESULT Accept(const Entry& entry, const VARIANT& value) const override {
    if (entry.type != VT_EMPTY && value.vt != entry.type) return WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE;
    return S_OK;
  }
};

}  // namespace

HRESULT CreateOptionBag(std::span<const OptionSpec> specs, IPropertyBag2** bag) {
  if (!bag) return E_POINTER;
  *bag = nullptr;
  // Building the entries allocates and can throw; the exception is turned into an HRESULT here
  // rather than leaving through the COM-style interface.
  try {
    return HandOut(MakeCom<OptionBag>(specs), bag);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CreateScratchBag(const PROPBAG2* options, UINT count, IPropertyBag2** bag) {
  if (!bag) return E_POINTER;
  *bag = nullptr;
  if (count && !options) return E_INVALIDARG;
  try {
    auto scratch = MakeCom<ScratchBag>();
    if (!scratch) return E_OUTOFMEMORY;
    for (UINT i = 0; i < count; ++i) {
      // One option without a name fails the whole call; the half-built bag is dropped and the
      // caller's pointer stays null.
      if (HRESULT hr = scratch->Add(options[i]); FAILED(hr)) return hr;
    }
    return HandOut(std::move(scratch), bag);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

// Asks the bag for one option at a time, so a missing or unusable value costs only that option its
// setting. Each option ends up with exactly one stored value.
EncoderOptions::EncoderOptions(std::span<const OptionSpec> specs, IPropertyBag2* bag) {
  for (const OptionSpec& option : specs) {
    double value = option.defaultValue;
    if (bag) {
      PROPBAG2 description{};
      description.dwType = PROPBAG2_TYPE_DATA;
      description.vt = option.type;
      description.pstrName = option.name;
      VARIANT read;
      VariantInit(&read);
      HRESULT error = S_OK;
      // A value the table would refuse (another bag's) leaves the default.
      if (SUCCEEDED(bag->Read(1, &description, &read, &error)) && SUCCEEDED(error)) {
        const std::optional<double> number = NumberOf(read);
        // Only the number and its range count here, not the type: a VT_R8 of 0.5 from another bag
        // serves a VT_R4 option ranging from 0 to 1. NaN fails the comparisons and leaves the
        // default.
        if (number && *number >= option.minimum && *number <= option.maximum) value = *number;
      }
      // A foreign bag may have returned something that owns memory, such as a string, so it is
      // cleared even when unused.
      VariantClear(&read);
    }
    values_.emplace_back(option.name, value);
  }
}

double EncoderOptions::Number(const wchar_t* name) const {
  for (const auto& [key, value] : values_) {
    if (SameName(key.c_str(), name)) return value;
  }
  // A name that was not in the table reads as 0, and so as false through Flag; the caller cannot
  // tell it from a stored zero.
  return 0.0;
}

}  // namespace vexmora
