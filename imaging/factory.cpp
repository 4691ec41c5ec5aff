// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/factory.h"

#include <algorithm>
#include <vector>

#include "imaging/codec_kit/property_bag.h"
#include "imaging/codec_registry.h"
#include "imaging/com/com_object.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/color_context.h"
#include "imaging/pixels/flip_rotator.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/hdr_adapter.h"
#include "imaging/pixels/palette.h"

namespace vexmora {
namespace {

// Builds the imaging objects behind the factory interface, choosing codecs from a registry table.
// A decoder for a stream is found by sniffing its first bytes, then created and initialised on
// that same stream; decoders and encoders asked for by container GUID are looked up directly. The
// factory also answers an HDR adapter interface, whose calls pass on the container's keepsHdrAsPq
// flag, false for a container that is not registered. Bitmaps, palettes, converters and streams
// come from free functions.
bool KeepsHdrAsPq(REFGUID container) {
  const CodecEntry* codec = FindCodecByContainer(container);
  return codec && codec->keepsHdrAsPq;
}

// Walks a fixed list with a cursor, next_, that stays between 0 and items_.size(); the list holds
// a reference to each item for as long as the enumerator lives.
class ComponentEnumerator final : public ComObject<IEnumUnknown> {
 public:
  explicit ComponentEnumerator(std::vector<ComPtr<IUnknown>> items) : items_(std::move(items)) {}

  HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) override {
    // Without fetched the caller could not learn how many items a short result holds, so it may be
    // null only for a single item.
    if (!objects || (!fetched && count != 1)) return E_INVALIDARG;
    ULONG n = 0;
    for (; n < count && next_ < items_.size(); ++n, ++next_) {
      // The copy adds a reference and detach passes it to the caller, so items_ keeps its own.
      // With 3 items and next_ at 2, asking for 2 hands out one and answers S_FALSE.
      objects[n] = ComPtr<IUnknown>(items_[next_]).detach();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

  HRESULT Skip(ULONG count) override {
    const size_t left = items_.size() - next_;
    // Clamped to what is left: from position 1 of 3 items, skipping 5 stops at 3 and answers
    // S_FALSE.
    next_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }

  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IUnknown>> items_;
  size_t next_ = 0;
};

// Reads what sniffing needs and rewinds, so the decoder starts at the first byte.
HRESULT SniffStream(IStream* stream, const CodecEntry** codec) {
  BYTE head[kSniffBytes];
  ULONG size = 0;
  if (HRESULT hr = SeekTo(stream, 0); FAILED(hr)) return hr;
  // A read may return fewer bytes than asked for, so this goes on until the buffer is full or a
  // read brings nothing; a stream shorter than kSniffBytes is sniffed with the size it has.
  while (size < kSniffBytes) {
    ULONG n = 0;
    if (HRESULT hr = stream->Read(head + size, static_cast<ULONG>(kSniffBytes) - size, &n); FAILED(hr))
      return hr;
    if (n == 0) break;
    size += n;
  }
  if (HRESULT hr = SeekTo(stream, 0); FAILED(hr)) return hr;
  *codec = SniffCodec(head, size);
  return *codec ? S_OK : WINCODEC_ERR_COMPONENTNOTFOUND;
}

class ImagingFactory final : public ComObject<IWICComponentFactory, IWICImagingFactory>,
                             public IHdrFrameAdapter {
 public:
  // Answers IHdrFrameAdapter besides the factory's own interfaces.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // ComObject is not given this interface as a template argument, so it is answered here. The
    // cast must come first: a void pointer can no longer be adjusted to the right base.
    if (object && iid == IHdrFrameAdapter::kIid) {
      *object = static_cast<IHdrFrameAdapter*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(iid, object);
  }
  // One count serves references taken through either base.
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  HRESULT RequestFormat(IWICBitmapSource* source, REFGUID container, const HdrOptions& options,
                        WICPixelFormatGUID* requested) override {
    return RequestHdrFormat(source, container, KeepsHdrAsPq(container), options, requested);
  }
  HRESULT AdaptFrame(IWICBitmapSource* source, REFGUID container, REFGUID negotiated,
                     const HdrOptions& options, IWICBitmapSource** adapted, HdrFrameReport* report) override {
    return AdaptHdrFrame(source, container, KeepsHdrAsPq(container), negotiated, options, adapted, report);
  }

  HRESULT CreateDecoderFromFilename(const wchar_t* fileName, const GUID* vendor, DWORD,
                                    WICDecodeOptions options, IWICBitmapDecoder** decoder) override {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    if (!fileName) return E_INVALIDARG;
    ComPtr<IWICStream> stream;
    if (HRESULT hr = CreateWicStream(stream.put()); FAILED(hr)) return hr;
    // Decoding only reads, whatever access was asked for.
    if (HRESULT hr = stream->InitializeFromFilename(fileName, GENERIC_READ); FAILED(hr)) return hr;
    return CreateDecoderFromStream(stream.get(), vendor, options, decoder);
  }

  HRESULT CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions options,
                                  IWICBitmapDecoder** decoder) override {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    if (!stream) return E_INVALIDARG;
    const CodecEntry* codec = nullptr;
    if (HRESULT hr = SniffStream(stream, &codec); FAILED(hr)) return hr;
    ComPtr<IWICBitmapDecoder> created;
    if (HRESULT hr = codec->createDecoder(created.put()); FAILED(hr)) return hr;
    // The caller's pointer is set only after Initialize succeeds; on failure created releases the
    // new decoder and the caller is left with null.
    if (HRESULT hr = created->Initialize(stream, options); FAILED(hr)) return hr;
    *decoder = created.detach();
    return S_OK;
  }

  HRESULT CreateDecoder(REFGUID containerFormat, const GUID*, IWICBitmapDecoder** decoder) override {
    if (!decoder) return E_INVALIDARG;
    *decoder = nullptr;
    const CodecEntry* codec = FindCodecByContainer(containerFormat);
    // This decoder is handed out with no stream attached: initialising it is left to the caller.
    return codec ? codec->createDecoder(decoder) : WINCODEC_ERR_COMPONENTNOTFOUND;
  }

  HRESULT CreateEncoder(REFGUID containerFormat, const GUID*, IWICBitmapEncoder** encoder) override {
    if (!encoder) return E_INVALIDARG;
    *encoder = nullptr;
    const CodecEntry* codec = FindCodecByContainer(containerFormat);
    // A codec with no createEncoder can only decode, and is reported like an unknown container.
    if (!codec || !codec->createEncoder) return WINCODEC_ERR_COMPONENTNOTFOUND;
    return codec->createEncoder(encoder);
  }

  // The qualifier is needed: the bare name would find this member, not the free function.
  HRESULT CreatePalette(IWICPalette** palette) override { return vexmora::CreatePalette(palette); }

  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    return vexmora::CreateFormatConverter(converter);
  }

  HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) override {
    return vexmora::CreateFlipRotator(flipRotator);
  }

  HRESULT CreateColorContext(IWICColorContext** context) override {
    return vexmora::CreateColorContext(context);
  }

  // Only encoders carry information objects here; the table is fixed at
  // build time, so a refresh finds nothing new.
  HRESULT CreateComponentEnumerator(DWORD componentTypes, DWORD, IEnumUnknown** enumerator) override {
    if (!enumerator) return E_INVALIDARG;
    *enumerator = nullptr;
    // Other type bits set beside WICEncoder are ignored; a request without it is refused rather
    // than answered with an empty list.
    if (!(componentTypes & WICEncoder)) return E_NOTIMPL;
    std::vector<ComPtr<IUnknown>> items;
    for (const CodecEntry& codec : RegisteredCodecs()) {
      if (!codec.createEncoder) continue;
      ComPtr<IWICBitmapEncoderInfo> info;
      // One failure abandons the whole enumeration; the infos gathered so far are released with
      // items.
      if (HRESULT hr = CreateEncoderInfo(codec, info.put()); FAILED(hr)) return hr;
      items.emplace_back(std::move(info));
    }
    return HandOut(MakeCom<ComponentEnumerator>(std::move(items)), enumerator);
  }

  HRESULT CreateStream(IWICStream** stream) override { return CreateWicStream(stream); }

  HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format, DWORD,
                       IWICBitmap** bitmap) override {
    return vexmora::CreateBitmap(width, height, format, bitmap);
  }

  HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                 UINT bufferSize, const BYTE* buffer, IWICBitmap** bitmap) override {
    return vexmora::CreateBitmapFromMemory(width, height, format, stride, bufferSize, buffer, bitmap);
  }

  HRESULT CreateBitmapFromSource(IWICBitmapSource* source, DWORD, IWICBitmap** bitmap) override {
    return vexmora::CreateBitmapFromSource(source, bitmap);
  }

  HRESULT CreateEncoderPropertyBag(PROPBAG2* options, UINT count, IPropertyBag2** bag) override {
    return CreateScratchBag(options, count, bag);
  }
};

}  // namespace

HRESULT CreateImagingFactory(IWICImagingFactory** factory) {
  if (!factory) return E_POINTER;
  // Each call makes a separate factory rather than sharing one.
  return HandOut(MakeCom<ImagingFactory>(), factory);
}

}  // namespace vexmora
