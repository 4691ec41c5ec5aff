// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The encoders the platform offers, by friendly name, and the choice of one
// by the output path's extension.
#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/wic_transcoder.h"

namespace {

constexpr ExtensionEncoder kExtensionEncoders[] = {
    {L".hdp", L"WMPhoto Encoder"}, {L".jpeg", L"JPEG Encoder"}, {L".jpg", L"JPEG Encoder"},
    {L".tiff", L"TIFF Encoder"},   {L".tif", L"TIFF Encoder"},  {L".bmp", L"BMP Encoder"},
    {L".png", L"PNG Encoder"},     {L".gif", L"GIF Encoder"},   {L".exr", L"OpenEXR Encoder"},
    {L".jxl", L"JPEG XL Encoder"}, {L".avif", L"AVIF Encoder"},
};

}  // namespace

std::span<const ExtensionEncoder> ExtensionEncoders() { return kExtensionEncoders; }

namespace {

const wchar_t* EncoderNameFor(std::wstring_view extension) {
  for (const ExtensionEncoder& row : kExtensionEncoders) {
    if (row.extension == extension) return row.encoderName;
  }
  return nullptr;
}

// False when the name could not be read: such an encoder is left out rather
// than listed under a name nobody asks for.
bool ReadFriendlyName(IWICBitmapEncoderInfo* info, std::wstring& name) {
  name.clear();
  UINT length = 0;
  if (FAILED(info->GetFriendlyName(0, nullptr, &length))) return true;
  std::vector<wchar_t> buffer(length);
  UINT actual = 0;
  if (FAILED(info->GetFriendlyName(length, buffer.data(), &actual))) return false;
  name.assign(buffer.begin(), std::find(buffer.begin(), buffer.end(), L'\0'));
  return true;
}

}  // namespace

HRESULT CWicTranscoder::ListEncoders(ComPtr<IWICImagingFactory> factory, CodecNameMap& catalogue) {
  catalogue.clear();
  if (!factory) return E_FAIL;
  ComPtr<IEnumUnknown> enumerator;
  if (SUCCEEDED(
          factory->CreateComponentEnumerator(WICEncoder, WICComponentEnumerateRefresh, enumerator.put()))) {
    for (;;) {
      ComPtr<IUnknown> object;
      ULONG fetched = 0;
      if (enumerator->Next(1, object.put(), &fetched) != S_OK || fetched != 1) break;
      ComPtr<IWICBitmapEncoderInfo> info;
      object.As(info);
      std::wstring name;
      if (!info || !ReadFriendlyName(info.get(), name)) continue;
      GUID containerFormat = GUID_NULL;
      info->GetContainerFormat(&containerFormat);
      catalogue[name] = containerFormat;  // among equal names the last one enumerated decides
    }
  }
  return catalogue.empty() ? E_FAIL : S_OK;
}

bool CWicTranscoder::TranscodeFile(ComPtr<IWICImagingFactory> factory, const wchar_t* inputPath,
                                   const wchar_t* outputPath) {
  // An empty or partial catalogue is not fatal: a missing name gives GUID_NULL.
  CodecNameMap catalogue;
  ListEncoders(factory, catalogue);
  // The last '.' of the whole path, folders included.
  const std::wstring_view output(outputPath);
  const size_t dot = output.rfind(L'.');
  std::wstring extension(dot == std::wstring_view::npos ? std::wstring_view() : output.substr(dot));
  LowercaseAscii(extension);
  const wchar_t* encoderName = EncoderNameFor(extension);
  if (!encoderName) return false;
  return Transcode(factory, inputPath, catalogue[encoderName], outputPath);
}

void CWicTranscoder::LowercaseAscii(std::wstring& text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 0x20);
  }
}
