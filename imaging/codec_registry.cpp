// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_registry.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "imaging/codec_kit/frame_encode_base.h"
#include "imaging/codecs/bmp/bmp_codec.h"
#include "imaging/codecs/gif/gif_codec.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/png/png_codec.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/com/com_object.h"

namespace vexmora {
namespace {

// One codec, one row; the class identifiers are the platform's published ones.
// clang-format off
const std::vector<CodecEntry>& Table() {
  static const std::vector<CodecEntry> codecs = {
      {L"BMP Encoder", L"BMP Decoder", GUID_ContainerFormatBmp,
       {0x69be8bb4, 0xd66d, 0x47c8, {0x86, 0x5a, 0xed, 0x15, 0x89, 0x43, 0x37, 0x82}},
       {0x6b462062, 0x7cbf, 0x400d, {0x9f, 0xdb, 0x81, 0x3d, 0xd1, 0x0f, 0x27, 0x78}},
       L".bmp,.dib,.rle", L"image/bmp", LooksLikeBmp, CreateBmpDecoder, CreateBmpEncoder},
      {L"TIFF Encoder", L"TIFF Decoder", GUID_ContainerFormatTiff,
       {0x0131be10, 0x2001, 0x4c5f, {0xa9, 0xb0, 0xcc, 0x88, 0xfa, 0xb6, 0x4c, 0xe8}},
       {0xb54e85d9, 0xfe23, 0x499f, {0x8b, 0x88, 0x6a, 0xce, 0xa7, 0x13, 0x75, 0x2b}},
       L".tiff,.tif", L"image/tiff", LooksLikeTiff, CreateTiffDecoder, CreateTiffEncoder},
      {L"WMPhoto Encoder", L"WMPhoto Decoder", GUID_ContainerFormatWmp,
       {0xac4ce3cb, 0xe1c1, 0x44cd, {0x82, 0x15, 0x5a, 0x16, 0x65, 0x50, 0x9e, 0xc2}},
       {0xa26cec36, 0x234c, 0x4950, {0xae, 0x16, 0xe3, 0x4a, 0xac, 0xe7, 0x1d, 0x0d}},
       L".hdp,.wdp,.jxr", L"image/vnd.ms-photo", LooksLikeJxr, CreateJxrDecoder, CreateJxrEncoder},
      {L"PNG Encoder", L"PNG Decoder", GUID_ContainerFormatPng,
       {0x27949969, 0x876a, 0x41d7, {0x94, 0x47, 0x56, 0x8f, 0x6a, 0x35, 0xa4, 0xdc}},
       {0x389ea17b, 0x5078, 0x4cde, {0xb6, 0xef, 0x25, 0xc1, 0x51, 0x75, 0xc7, 0x51}},
       L".png", L"image/png", LooksLikePng, CreatePngDecoder, CreatePngEncoder},
      {L"JPEG Encoder", L"JPEG Decoder", GUID_ContainerFormatJpeg,
       {0x1a34f5c1, 0x4a5a, 0x46dc, {0xb6, 0x44, 0x1f, 0x45, 0x67, 0xe7, 0xa6, 0x76}},
       {0x9456a480, 0xe88b, 0x43ea, {0x9e, 0x73, 0x0b, 0x2d, 0x9b, 0x71, 0xb1, 0xca}},
       L".jpeg,.jpe,.jpg,.jfif", L"image/jpeg", LooksLikeJpeg, CreateJpegDecoder, CreateJpegEncoder},
      {L"GIF Encoder", L"GIF Decoder", GUID_ContainerFormatGif,
       {0x114f5598, 0x0b22, 0x40a0, {0x86, 0xa1, 0xc8, 0x3e, 0xa4, 0x95, 0xad, 0xbd}},
       {0x381dda3c, 0x9ce9, 0x4834, {0xa2, 0x3e, 0x1f, 0x98, 0xf8, 0xfc, 0x52, 0xbe}},
       L".gif", L"image/gif", LooksLikeGif, CreateGifDecoder, CreateGifEncoder},
  };
  return codecs;
}
// clang-format on

// The two-call protocol of the information strings: size 0 and no buffer
// asks for the length, terminating null included.
HRESULT CopyText(const wchar_t* text, UINT size, wchar_t* buffer, UINT* actual) {
  if (!actual || (size && !buffer)) return E_INVALIDARG;
  const UINT length = static_cast<UINT>(std::wcslen(text)) + 1;
  *actual = length;
  if (size == 0 && !buffer) return S_OK;
  if (size < length) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  std::wmemcpy(buffer, text, length);
  return S_OK;
}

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
    return codec_.createEncoder ? codec_.createEncoder(encoder) : WINCODEC_ERR_COMPONENTNOTFOUND;
  }

 private:
  CodecEntry codec_;
};

HRESULT EncoderInfoByContainer(const GUID& containerFormat, IWICBitmapEncoderInfo** info) {
  const CodecEntry* codec = FindCodecByContainer(containerFormat);
  if (!codec || !codec->createEncoder) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return CreateEncoderInfo(*codec, info);
}

// Encoders reach their information through the core, which cannot see this table.
[[maybe_unused]] const bool kEncoderInfoInstalled = (SetEncoderInfoSource(EncoderInfoByContainer), true);

}  // namespace

std::span<const CodecEntry> RegisteredCodecs() { return Table(); }

const CodecEntry* FindCodecByContainer(const GUID& containerFormat) {
  for (const CodecEntry& codec : Table()) {
    if (codec.containerFormat == containerFormat) return &codec;
  }
  return nullptr;
}

const CodecEntry* SniffCodec(const BYTE* head, size_t size) {
  if (!head || size == 0) return nullptr;
  for (const CodecEntry& codec : Table()) {
    if (codec.matches && codec.matches(head, size)) return &codec;
  }
  return nullptr;
}

std::vector<std::wstring> CodecExtensions(const CodecEntry& codec) {
  std::vector<std::wstring> extensions;
  const std::wstring_view list(codec.extensions);
  for (size_t start = 0; start < list.size();) {
    const size_t comma = std::min(list.find(L',', start), list.size());
    std::wstring_view extension = list.substr(start, comma - start);
    if (extension.starts_with(L'.')) extension.remove_prefix(1);
    if (!extension.empty()) extensions.emplace_back(extension);
    start = comma + 1;
  }
  return extensions;
}

const CodecEntry* FindCodecByExtension(std::wstring_view extension) {
  for (const CodecEntry& codec : Table()) {
    for (const std::wstring& listed : CodecExtensions(codec)) {
      if (listed == extension) return &codec;
    }
  }
  return nullptr;
}

HRESULT CreateEncoderInfo(const CodecEntry& codec, IWICBitmapEncoderInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (!codec.createEncoder) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return HandOut(MakeCom<EncoderInfo>(codec), info);
}

}  // namespace vexmora
