// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Recording fakes of the imaging interfaces. Their storage belongs to the
// test; they count references like imaging objects and, when destroyed,
// fail the test if the engine kept a count it took.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <utility>
#include <vector>

#include "imaging/com/interfaces.h"

namespace vexmora::test {

template <class Interface>
class Counted : public Interface {
 public:
  // Runs before the derived constructor, so each fake answers IUnknown first. Other interfaces are
  // answered only once named through Answer or AnswerAs, even if the class implements them.
  Counted() { Answer<IUnknown>(); }
  // answers_ holds pointers into this very object; a copied list would lead callers of the copy
  // back to the original.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  // The test's own storage is not counted, so 0 is the balanced state. Holders made by Ref must be
  // gone by now; declaring the fake before them ensures that, since locals are destroyed in
  // reverse order.
  ~Counted() { EXPECT_EQ(refs_, 0) << "a reference was never released"; }

  // Clears the out-parameter first, so a refused query leaves null behind. object itself must not
  // be null.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    // The first match wins, so a second entry for an iid already listed has no effect unless
    // Withhold removed the earlier one.
    for (const auto& [offered, pointer] : answers_) {
      if (offered == iid) {
        *object = pointer;
        // The caller owes one Release for each successful answer, whichever interface it asked
        // for, because all answers share one counter.
        AddRef();
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    // EXPECT does not return, so a surplus Release still counts down to -1, and the destructor
    // then reports the imbalance too.
    EXPECT_GT(refs_, 0) << "released more often than referenced";
    // Runs each time the count falls to 0, not just once: a fake that is referenced again and
    // released again calls it again. The count is read once more for the return value, so the
    // callback must leave the fake alive.
    if (--refs_ == 0 && onLastRelease) onLastRelease();
    return static_cast<ULONG>(refs_);
  }

  int refs() const { return refs_; }
  // A count handed out through a creating call's out-parameter.
  template <class Out>
  void HandOut(Out** out) {
    // The count belongs to whoever receives the pointer. Without it, the receiver's Release would
    // take the counter from 0 to -1 and fail the test.
    AddRef();
    *out = this;
  }
  // Makes QueryInterface answer Base, one of Interface's bases.
  template <class Base>
  void Answer() {
    // The list stores void*, and the caller of QueryInterface will use that address as a Base*.
    // The cast to Base must therefore happen before the type is lost; AnswerAs has no such check,
    // so its callers must pass a pointer already converted to the interface meant.
    answers_.emplace_back(IidOf<Base>(), static_cast<Base*>(static_cast<Interface*>(this)));
  }
  // Makes QueryInterface answer iid with another base of the fake's class.
  void AnswerAs(const IID& iid, void* pointer) { answers_.emplace_back(iid, pointer); }
  // Removes every entry for iid, after which QueryInterface returns E_NOINTERFACE for it. An iid
  // that is not listed changes nothing.
  void Withhold(const IID& iid) {
    std::erase_if(answers_, [&](const auto& answer) { return answer.first == iid; });
  }

  std::function<void()> onLastRelease;

 private:
  // Starts at 0, unlike an object born with its creator's count. It is a plain int, so only one
  // thread at a time may change it.
  int refs_ = 0;
  std::vector<std::pair<IID, void*>> answers_;
};

// Answers IWICImagingFactory and IWICComponentFactory.
class FakeFactory : public Counted<IWICComponentFactory> {
 public:
  // Both answers lead to the same object and counter. A test can Withhold one of them to see how
  // the engine manages without it.
  FakeFactory() {
    Answer<IWICImagingFactory>();
    Answer<IWICComponentFactory>();
  }
  // Here and in the other fakes, a call with no action set returns gmock's default of 0, which is
  // S_OK, and writes no out-parameter. A creating method therefore needs an action that calls
  // HandOut or returns a failure.
  MOCK_METHOD(HRESULT, CreateDecoderFromFilename,
              (const wchar_t*, const GUID*, DWORD, WICDecodeOptions, IWICBitmapDecoder**), (override));
  MOCK_METHOD(HRESULT, CreateDecoderFromStream,
              (IStream*, const GUID*, WICDecodeOptions, IWICBitmapDecoder**), (override));
  MOCK_METHOD(HRESULT, CreateDecoder, (REFGUID, const GUID*, IWICBitmapDecoder**), (override));
  MOCK_METHOD(HRESULT, CreateEncoder, (REFGUID, const GUID*, IWICBitmapEncoder**), (override));
  MOCK_METHOD(HRESULT, CreatePalette, (IWICPalette**), (override));
  MOCK_METHOD(HRESULT, CreateFormatConverter, (IWICFormatConverter**), (override));
  MOCK_METHOD(HRESULT, CreateBitmapFlipRotator, (IWICBitmapFlipRotator**), (override));
  MOCK_METHOD(HRESULT, CreateColorContext, (IWICColorContext**), (override));
  MOCK_METHOD(HRESULT, CreateComponentEnumerator, (DWORD, DWORD, IEnumUnknown**), (override));
  MOCK_METHOD(HRESULT, CreateStream, (IWICStream**), (override));
  MOCK_METHOD(HRESULT, CreateBitmap, (UINT, UINT, REFWICPixelFormatGUID, DWORD, IWICBitmap**), (override));
  MOCK_METHOD(HRESULT, CreateBitmapFromMemory,
              (UINT, UINT, REFWICPixelFormatGUID, UINT, UINT, const BYTE*, IWICBitmap**), (override));
  MOCK_METHOD(HRESULT, CreateBitmapFromSource, (IWICBitmapSource*, DWORD, IWICBitmap**), (override));
  MOCK_METHOD(HRESULT, CreateEncoderPropertyBag, (PROPBAG2*, UINT, IPropertyBag2**), (override));
};

class FakeStream : public Counted<IWICStream> {
 public:
  FakeStream() {
    Answer<IStream>();
    Answer<IWICStream>();
  }
  MOCK_METHOD(HRESULT, Read, (void*, ULONG, ULONG*), (override));
  MOCK_METHOD(HRESULT, Write, (const void*, ULONG, ULONG*), (override));
  MOCK_METHOD(HRESULT, Seek, (LONGLONG, DWORD, ULONGLONG*), (override));
  MOCK_METHOD(HRESULT, SetSize, (ULONGLONG), (override));
  MOCK_METHOD(HRESULT, GetSize, (ULONGLONG*), (override));
  MOCK_METHOD(HRESULT, Commit, (DWORD), (override));
  MOCK_METHOD(HRESULT, InitializeFromIStream, (IStream*), (override));
  MOCK_METHOD(HRESULT, InitializeFromFilename, (const wchar_t*, DWORD), (override));
  MOCK_METHOD(HRESULT, InitializeFromMemory, (BYTE*, DWORD), (override));
};

// The mocks accept Initialize, CreateNewFrame and Commit in any order; a test that cares about the
// order must state it, for instance with InSequence.
class FakeEncoder : public Counted<IWICBitmapEncoder> {
 public:
  FakeEncoder() { Answer<IWICBitmapEncoder>(); }
  MOCK_METHOD(HRESULT, Initialize, (IStream*, WICBitmapEncoderCacheOption), (override));
  MOCK_METHOD(HRESULT, GetContainerFormat, (GUID*), (override));
  MOCK_METHOD(HRESULT, GetEncoderInfo, (IWICBitmapEncoderInfo**), (override));
  MOCK_METHOD(HRESULT, SetColorContexts, (UINT, IWICColorContext**), (override));
  MOCK_METHOD(HRESULT, SetPalette, (IWICPalette*), (override));
  MOCK_METHOD(HRESULT, SetThumbnail, (IWICBitmapSource*), (override));
  MOCK_METHOD(HRESULT, SetPreview, (IWICBitmapSource*), (override));
  // Can hand out two objects, each needing its own count. The second pointer may be null when the
  // caller wants no property bag.
  MOCK_METHOD(HRESULT, CreateNewFrame, (IWICBitmapFrameEncode**, IPropertyBag2**), (override));
  MOCK_METHOD(HRESULT, Commit, (), (override));
};

class FakeFrameEncode : public Counted<IWICBitmapFrameEncode> {
 public:
  FakeFrameEncode() { Answer<IWICBitmapFrameEncode>(); }
  MOCK_METHOD(HRESULT, Initialize, (IPropertyBag2*), (override));
  MOCK_METHOD(HRESULT, SetSize, (UINT, UINT), (override));
  MOCK_METHOD(HRESULT, SetResolution, (double, double), (override));
  // The format goes both ways: a codec may replace the requested one with one it supports, so an
  // action can write another GUID here to make the engine convert.
  MOCK_METHOD(HRESULT, SetPixelFormat, (WICPixelFormatGUID*), (override));
  MOCK_METHOD(HRESULT, SetColorContexts, (UINT, IWICColorContext**), (override));
  MOCK_METHOD(HRESULT, SetPalette, (IWICPalette*), (override));
  MOCK_METHOD(HRESULT, SetThumbnail, (IWICBitmapSource*), (override));
  MOCK_METHOD(HRESULT, WritePixels, (UINT, UINT, UINT, const BYTE*), (override));
  MOCK_METHOD(HRESULT, WriteSource, (IWICBitmapSource*, WICRect*), (override));
  MOCK_METHOD(HRESULT, Commit, (), (override));
};

class FakePropertyBag : public Counted<IPropertyBag2> {
 public:
  FakePropertyBag() { Answer<IPropertyBag2>(); }
  MOCK_METHOD(HRESULT, Read, (ULONG, PROPBAG2*, VARIANT*, HRESULT*), (override));
  MOCK_METHOD(HRESULT, Write, (ULONG, PROPBAG2*, VARIANT*), (override));
  MOCK_METHOD(HRESULT, CountProperties, (ULONG*), (override));
  MOCK_METHOD(HRESULT, GetPropertyInfo, (ULONG, ULONG, PROPBAG2*, ULONG*), (override));
};

class FakePalette : public Counted<IWICPalette> {
 public:
  FakePalette() { Answer<IWICPalette>(); }
  MOCK_METHOD(HRESULT, InitializeCustom, (const WICColor*, UINT), (override));
  MOCK_METHOD(HRESULT, InitializeFromBitmap, (IWICBitmapSource*, UINT, BOOL), (override));
  MOCK_METHOD(HRESULT, InitializeFromPalette, (IWICPalette*), (override));
  MOCK_METHOD(HRESULT, GetType, (WICBitmapPaletteType*), (override));
  MOCK_METHOD(HRESULT, GetColorCount, (UINT*), (override));
  MOCK_METHOD(HRESULT, GetColors, (UINT, WICColor*, UINT*), (override));
  MOCK_METHOD(HRESULT, IsBlackWhite, (BOOL*), (override));
  MOCK_METHOD(HRESULT, IsGrayscale, (BOOL*), (override));
  MOCK_METHOD(HRESULT, HasAlpha, (BOOL*), (override));
};

class FakeColorContext : public Counted<IWICColorContext> {
 public:
  FakeColorContext() { Answer<IWICColorContext>(); }
  MOCK_METHOD(HRESULT, InitializeFromMemory, (const BYTE*, UINT), (override));
  MOCK_METHOD(HRESULT, InitializeFromExifColorSpace, (UINT), (override));
  MOCK_METHOD(HRESULT, GetType, (WICColorContextType*), (override));
  MOCK_METHOD(HRESULT, GetProfileBytes, (UINT, BYTE*, UINT*), (override));
  MOCK_METHOD(HRESULT, GetExifColorSpace, (UINT*), (override));
};

// A decoded frame; with AsPlainSource() any other bitmap source, since the
// engine reaches the frame's own operations only through QueryInterface.
class FakeSource : public Counted<IWICBitmapFrameDecode> {
 public:
  FakeSource() {
    Answer<IWICBitmapSource>();
    Answer<IWICBitmapFrameDecode>();
  }
  // Only the answer goes; the fake's C++ type stays the same. Call it before the engine queries
  // the fake, as pointers already given out keep working.
  FakeSource& AsPlainSource() {
    Withhold(IID_IWICBitmapFrameDecode);
    return *this;
  }
  MOCK_METHOD(HRESULT, GetSize, (UINT*, UINT*), (override));
  MOCK_METHOD(HRESULT, GetPixelFormat, (WICPixelFormatGUID*), (override));
  MOCK_METHOD(HRESULT, GetResolution, (double*, double*), (override));
  MOCK_METHOD(HRESULT, CopyPalette, (IWICPalette*), (override));
  MOCK_METHOD(HRESULT, CopyPixels, (const WICRect*, UINT, UINT, BYTE*), (override));
  MOCK_METHOD(HRESULT, GetColorContexts, (UINT, IWICColorContext**, UINT*), (override));
  MOCK_METHOD(HRESULT, GetThumbnail, (IWICBitmapSource**), (override));
};

class FakeDecoder : public Counted<IWICBitmapDecoder> {
 public:
  FakeDecoder() { Answer<IWICBitmapDecoder>(); }
  MOCK_METHOD(HRESULT, Initialize, (IStream*, WICDecodeOptions), (override));
  MOCK_METHOD(HRESULT, GetContainerFormat, (GUID*), (override));
  MOCK_METHOD(HRESULT, CopyPalette, (IWICPalette*), (override));
  MOCK_METHOD(HRESULT, GetColorContexts, (UINT, IWICColorContext**, UINT*), (override));
  MOCK_METHOD(HRESULT, GetPreview, (IWICBitmapSource**), (override));
  MOCK_METHOD(HRESULT, GetThumbnail, (IWICBitmapSource**), (override));
  MOCK_METHOD(HRESULT, GetFrameCount, (UINT*), (override));
  // Nothing ties this to GetFrameCount, so a test must keep the two consistent itself.
  MOCK_METHOD(HRESULT, GetFrame, (UINT, IWICBitmapFrameDecode**), (override));
};

class FakeEnumerator : public Counted<IEnumUnknown> {
 public:
  FakeEnumerator() { Answer<IEnumUnknown>(); }
  // With no action set, this reports S_OK and delivers nothing, which a loop waiting for S_FALSE
  // takes for another element. Script the end of the list.
  MOCK_METHOD(HRESULT, Next, (ULONG, IUnknown**, ULONG*), (override));
  MOCK_METHOD(HRESULT, Skip, (ULONG), (override));
  MOCK_METHOD(HRESULT, Reset, (), (override));
};

class FakeEncoderInfo : public Counted<IWICBitmapEncoderInfo> {
 public:
  // The three interfaces build on one another, and each needs its own entry, since the list knows
  // nothing of inheritance.
  FakeEncoderInfo() {
    Answer<IWICComponentInfo>();
    Answer<IWICBitmapCodecInfo>();
    Answer<IWICBitmapEncoderInfo>();
  }
  MOCK_METHOD(HRESULT, GetComponentType, (WICComponentType*), (override));
  MOCK_METHOD(HRESULT, GetCLSID, (CLSID*), (override));
  MOCK_METHOD(HRESULT, GetFriendlyName, (UINT, wchar_t*, UINT*), (override));
  MOCK_METHOD(HRESULT, GetContainerFormat, (GUID*), (override));
  MOCK_METHOD(HRESULT, GetFileExtensions, (UINT, wchar_t*, UINT*), (override));
  MOCK_METHOD(HRESULT, GetMimeTypes, (UINT, wchar_t*, UINT*), (override));
  MOCK_METHOD(HRESULT, CreateInstance, (IWICBitmapEncoder**), (override));
};

// A holder with a count of its own on a fake, as callers pass them.
template <class I, class T>
ComPtr<I> Ref(T& fake) {
  // While the holder lives, refs() is one higher, which a test comparing counts must allow for.
  return ComPtr<I>::Share(&fake);
}

}  // namespace vexmora::test
