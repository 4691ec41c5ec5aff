// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/codec_entry.h"

#include <cwchar>

#include "imaging/com/com_object.h"

namespace vexmora {
namespace {

// The two-call protocol of the information strings: size 0 and no buffer
// asks for the length, terminating null included.
HRESULT CopyText(const wchar_t* text, UINT size, wchar_t* buffer, UINT* actual) {
  // A size of 0 with a buffer passes this check but is refused below as too small, since length is
  // at least 1.
  if (!actual || (size && !buffer)) return E_INVALIDARG;
  // For "TIFF Encoder", 12 characters, this gives 13.
  const UINT length = static_cast<UINT>(std::wcslen(text)) + 1;
  *actual = length;
  if (size == 0 && !buffer) return S_OK;
  // The needed length is already in actual, so the caller can retry with a larger buffer; this one
  // is left untouched rather than filled with cut-off text.
  if (size < length) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  std::wmemcpy(buffer, text, length);
  return S_OK;
}

// Answers from its own copy of a codec row, so the row passed in may go away first. The copy holds
// only pointers to the texts, which must outlive this object.
class EncoderInfo final : public ComObject<IWICBitmapEncoderInfo, IWICBitmapCodecInfo, IWICComponentInfo> {
 public:
  explicit EncoderInfo(const CodecEntry& codec) : codec_(codec) {}

  HRESULT GetComponentType(WICComponentType* type) override {
    if (!type) return E_INVALIDARG;
    *type = WICEncoder;
    return S_OK;
  }
  HRESULT GetCLSID(CLSID* clsid) override {
    if (!clsid) return E_INVALIDARG;
    *clsid = codec_.encoderClsid;
    return S_OK;
  }
  HRESULT GetFriendlyName(UINT size, wchar_t* name, UINT* actual) override {
    return CopyText(codec_.encoderName, size, name, actual);
  }
  HRESULT GetContainerFormat(GUID* containerFormat) override {
    if (!containerFormat) return E_INVALIDARG;
    *containerFormat = codec_.containerFormat;
    return S_OK;
  }
  HRESULT GetFileExtensions(UINT size, wchar_t* extensions, UINT* actual) override {
    return CopyText(codec_.extensions, size, extensions, actual);
  }
  HRESULT GetMimeTypes(UINT size, wchar_t* mimeTypes, UINT* actual) override {
    return CopyText(codec_.mimeTypes, size, mimeTypes, actual);
  }
  HRESULT CreateInstance(IWICBitmapEncoder** encoder) override {
    if (!encoder) return E_INVALIDARG;
    *encoder = nullptr;
    // CreateEncoderInfo already turns away rows with a null factory; testing again keeps this
    // method from calling a null pointer however the object was made.
    return codec_.createEncoder ? codec_.createEncoder(encoder) : WINCODEC_ERR_COMPONENTNOTFOUND;
  }

 private:
  CodecEntry codec_;
};

}  // namespace

HRESULT CreateEncoderInfo(const CodecEntry& codec, IWICBitmapEncoderInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // A codec that only decodes gets no information object, and info stays null.
  if (!codec.createEncoder) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return HandOut(MakeCom<EncoderInfo>(codec), info);
}

}  // namespace vexmora
