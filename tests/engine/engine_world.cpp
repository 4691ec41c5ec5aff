// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/engine/engine_world.h"

#include "imaging/pixels/pixel_formats.h"

namespace vexmora::test {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SetArgPointee;

// Width and height differ, as do the two resolutions, so swapped values show up in a test. These
// are defaults only: a later ON_CALL on the same source takes precedence.
void GiveSourceDefaults(FakeSource& source) {
  ON_CALL(source, GetSize).WillByDefault(DoAll(SetArgPointee<0>(7u), SetArgPointee<1>(5u), Return(S_OK)));
  ON_CALL(source, GetResolution)
      .WillByDefault(DoAll(SetArgPointee<0>(72.0), SetArgPointee<1>(150.0), Return(S_OK)));
  ON_CALL(source, GetPixelFormat)
      .WillByDefault(DoAll(SetArgPointee<0>(GUID_WICPixelFormat24bppBGR), Return(S_OK)));
  ON_CALL(source, CopyPalette).WillByDefault(Return(WINCODEC_ERR_PALETTEUNAVAILABLE));
  ON_CALL(source, GetColorContexts).WillByDefault(DoAll(SetArgPointee<2>(0u), Return(S_OK)));
  ON_CALL(source, GetThumbnail).WillByDefault(Return(WINCODEC_ERR_CODECNOTHUMBNAIL));
}

// The lambdas hand out the members of this fixture, so repeated calls return the same stream,
// encoder or palette. Only colour contexts are new on each call.
EngineWorld::EngineWorld() {
  // GiveFactory relies on this failure; GiveInput replaces it with a decoder.
  ON_CALL(factory, CreateDecoderFromFilename).WillByDefault(Return(HresultFromWin32(ERROR_FILE_NOT_FOUND)));
  ON_CALL(factory, CreateStream).WillByDefault(Invoke([this](IWICStream** out) {
    stream.HandOut(out);
    return S_OK;
  }));
  ON_CALL(factory, CreateEncoder).WillByDefault(Invoke([this](REFGUID, const GUID*, IWICBitmapEncoder** out) {
    encoder.HandOut(out);
    return S_OK;
  }));
  ON_CALL(factory, CreatePalette).WillByDefault(Invoke([this](IWICPalette** out) {
    palette.HandOut(out);
    return S_OK;
  }));
  ON_CALL(factory, CreateColorContext).WillByDefault(Invoke([this](IWICColorContext** out) {
    // A deque keeps the contexts already handed out at their addresses while it grows; a vector
    // would move them under the engine's pointers.
    colorContexts.emplace_back().HandOut(out);
    return S_OK;
  }));
  ON_CALL(factory, CreateEncoderPropertyBag)
      .WillByDefault(Invoke([this](PROPBAG2*, UINT, IPropertyBag2** out) {
        scratchBag.HandOut(out);
        return S_OK;
      }));
  ON_CALL(factory, CreateComponentEnumerator).WillByDefault(Return(E_NOTIMPL));
  ON_CALL(encoder, CreateNewFrame)
      .WillByDefault(Invoke([this](IWICBitmapFrameEncode** frame, IPropertyBag2** bag) {
        // The frame's options go to a bag of their own, apart from scratchBag, so a test can tell
        // which of the two was written.
        frameEncoder.HandOut(frame);
        optionsBag.HandOut(bag);
        return S_OK;
      }));
  GiveSourceDefaults(source);
  GiveSourceDefaults(thumbnail);
  thumbnail.AsPlainSource();
  ON_CALL(decoder, GetFrameCount).WillByDefault(Invoke([this](UINT* count) {
    *count = static_cast<UINT>(frames.size());
    return S_OK;
  }));
  ON_CALL(decoder, GetFrame).WillByDefault(Invoke([this](UINT index, IWICBitmapFrameDecode** out) {
    // Indexes start at 0: with one frame, index 1 is already missing.
    if (index >= frames.size()) return WINCODEC_ERR_FRAMEMISSING;
    frames[index].HandOut(out);
    return S_OK;
  }));
  ON_CALL(decoder, GetThumbnail).WillByDefault(Return(WINCODEC_ERR_CODECNOTHUMBNAIL));
  ON_CALL(decoder, GetPreview).WillByDefault(Return(WINCODEC_ERR_UNSUPPORTEDOPERATION));
}

// Call this before GiveInput. With a decoder in place the transcode would go on past the input
// instead of stopping there.
void EngineWorld::GiveFactory() {
  ASSERT_FALSE(transcoder.Transcode(Ref<IWICImagingFactory>(factory), L"missing.tif", GUID_ContainerFormatWmp,
                                    L"out.hdp"));
}

// InitializeEncoder takes no factory, so the one stored by GiveFactory has to be there first.
void EngineWorld::OpenSession() {
  GiveFactory();
  ASSERT_EQ(transcoder.InitializeEncoder(GUID_ContainerFormatWmp, L"out.hdp"), S_OK);
  ASSERT_TRUE(transcoder.IsEncoderReady());
}

// The lambda keeps a reference to writes, so the vector must outlive every write to the bag. Each
// call to Write adds one entry, which shows whether options came together or one by one.
void EngineWorld::RecordWrites(FakePropertyBag& bag, std::vector<OptionWrite>& writes) {
  ON_CALL(bag, Write).WillByDefault(Invoke([&writes](ULONG count, PROPBAG2* descriptions, VARIANT* values) {
    OptionWrite& write = writes.emplace_back();
    for (ULONG i = 0; i < count; ++i) {
      const PROPBAG2& d = descriptions[i];
      EXPECT_EQ(d.cfType, 0);
      EXPECT_EQ(d.dwHint, 0u);
      EXPECT_EQ(d.clsid, GUID_NULL);
      write.push_back({d.pstrName ? d.pstrName : L"(null)", d.dwType, d.vt, values[i]});
    }
    return S_OK;
  }));
}

// Frames are added to those already there: calls with 1 and then 2 leave three.
void EngineWorld::GiveInput(size_t frameCount) {
  for (size_t i = 0; i < frameCount; ++i) GiveSourceDefaults(frames.emplace_back());
  ON_CALL(factory, CreateDecoderFromFilename)
      .WillByDefault(
          Invoke([this](const wchar_t*, const GUID*, DWORD, WICDecodeOptions, IWICBitmapDecoder** out) {
            decoder.HandOut(out);
            return S_OK;
          }));
}

void EngineWorld::HandOutColorContexts(UINT count) {
  ON_CALL(source, GetColorContexts)
      .WillByDefault(Invoke([count](UINT size, IWICColorContext** array, UINT* actual) {
        // The first call, with no array, asks for the count. A later call reports what fits: for a
        // count of 3 and room for 2 it reports 2. The array entries are left as the caller made
        // them.
        if (size == 0 && !array) {
          *actual = count;
          return S_OK;
        }
        *actual = std::min(size, count);
        return S_OK;
      }));
}

}  // namespace vexmora::test
