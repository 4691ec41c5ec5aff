// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/com/com_object.h"

#include <gtest/gtest.h>

#include <functional>

#include "imaging/com/interfaces.h"

namespace {

// Counts without ever deleting, so a test can look after the last Release.
struct Probe final : IUnknown {
  // Clears the result before the check, so a refused interface leaves null behind; a granted one
  // costs one count, which the As cases rely on.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  // The count is unsigned, so one Release too many wraps from 0 to a huge number and fails the
  // comparison instead of passing unseen.
  ULONG Release() override { return --count; }
  ULONG count = 1;  // the count a creating call hands out
};

using Holder = ComPtr<IUnknown>;

// One row of the table. The case's return value is read while its holders are still alive, and
// they are destroyed right after, so countDuring and aAfter see the two sides of the holders'
// destructors.
struct HolderCase {
  const char* name;
  // Runs with a and b freshly created (count 1 each, handed to the case);
  // answers a's count at the case's key point.
  std::function<ULONG(Probe& a, Probe& b)> run;
  ULONG countDuring;
  ULONG aAfter;  // after every holder is gone
  // Stays 1 where a case leaves b alone, since nothing gives back its creating count.
  ULONG bAfter;
};

const HolderCase kHolderCases[] = {
    {"AdoptTakesTheCreatorsCount",
     [](Probe& a, Probe&) {
       Holder h = Holder::Adopt(&a);
       return a.count;
     },
     1, 0, 1},
    {"ShareAddsOne",
     [](Probe& a, Probe&) {
       // Share adds its own count to the creator's, 1 + 1 = 2, and gives back only that one, so a
       // ends at 1.
       Holder h = Holder::Share(&a);
       return a.count;
     },
     2, 1, 1},
    {"CopyAddsOne",
     [](Probe& a, Probe&) {
       Holder h = Holder::Adopt(&a);
       Holder copy = h;
       return a.count;
     },
     2, 0, 1},
    {"MoveTransfers",
     [](Probe& a, Probe&) {
       Holder h = Holder::Adopt(&a);
       // The emptied holder must not release too, or a would be released twice for its single
       // count.
       Holder moved = std::move(h);
       EXPECT_FALSE(h);
       return a.count;
     },
     1, 0, 1},
    {"CopyAssignReleasesTheOld",
     [](Probe& a, Probe& b) {
       Holder h = Holder::Adopt(&a);
       Holder other = Holder::Adopt(&b);
       // Takes a from 1 to 2 and drops b from 1 to 0 at once, not when other ends.
       other = h;
       EXPECT_EQ(b.count, 0u);
       return a.count;
     },
     2, 0, 0},
    {"SelfAssignKeepsTheCount",
     [](Probe& a, Probe&) {
       Holder h = Holder::Adopt(&a);
       Holder& same = h;
       h = same;
       return a.count;
     },
     1, 0, 1},
    {"PutReleasesTheOldAndAdoptsTheNew",
     [](Probe& a, Probe& b) {
       // The write through put() goes straight into the holder with no AddRef, so b's creating
       // count becomes the holder's and b ends at 0.
       Holder h = Holder::Adopt(&a);
       *h.put() = &b;
       EXPECT_EQ(h.get(), &b);
       return a.count;
     },
     0, 0, 0},
    {"DetachHandsTheCountOn",
     [](Probe& a, Probe&) {
       Holder h = Holder::Adopt(&a);
       // The count now belongs to raw, which never releases it, so a is still 1 after the case.
       IUnknown* raw = h.detach();
       EXPECT_FALSE(h);
       EXPECT_EQ(raw, &a);
       return a.count;
     },
     1, 1, 1},
    {"ResetAndNullReleaseOnce",
     [](Probe& a, Probe& b) {
       Holder h = Holder::Adopt(&a);
       h.reset();
       // The second reset finds an empty holder and must leave the count at 0.
       h.reset();
       Holder g = Holder::Adopt(&b);
       g = nullptr;
       return a.count;
     },
     0, 0, 0},
    {"AsAddsOneOnSuccess",
     [](Probe& a, Probe&) {
       Holder h = Holder::Adopt(&a);
       Holder asked;
       EXPECT_EQ(h.As(asked), S_OK);
       EXPECT_EQ(asked.get(), &a);
       return a.count;
     },
     2, 0, 1},
    {"AsFailureLeavesTheTargetEmpty",
     [](Probe& a, Probe&) {
       Holder h = Holder::Adopt(&a);
       ComPtr<IStream> stream;
       EXPECT_EQ(h.As(stream), E_NOINTERFACE);
       EXPECT_FALSE(stream);
       return a.count;
     },
     1, 0, 1},
};

class HolderCounting : public testing::TestWithParam<HolderCase> {};

TEST_P(HolderCounting, CountsAsDocumented) {
  Probe a, b;
  const HolderCase& c = GetParam();
  EXPECT_EQ(c.run(a, b), c.countDuring);
  EXPECT_EQ(a.count, c.aAfter);
  EXPECT_EQ(b.count, c.bAfter);
}

INSTANTIATE_TEST_SUITE_P(Operations, HolderCounting, testing::ValuesIn(kHolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counting base deletes at the last Release and answers only its interfaces.
class Watched final : public vexmora::ComObject<IWICPalette> {
 public:
  // The flag belongs to the caller and has to outlive the object, as the destructor writes to it.
  explicit Watched(bool* deleted) : deleted_(deleted) {}
  ~Watched() override { *deleted_ = true; }
  // These overrides exist only so that the class can be created; the test never calls them.
  HRESULT InitializeCustom(const WICColor*, UINT) override { return E_NOTIMPL; }
  HRESULT InitializeFromBitmap(IWICBitmapSource*, UINT, BOOL) override { return E_NOTIMPL; }
  HRESULT InitializeFromPalette(IWICPalette*) override { return E_NOTIMPL; }
  HRESULT GetType(WICBitmapPaletteType*) override { return E_NOTIMPL; }
  HRESULT GetColorCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetColors(UINT, WICColor*, UINT*) override { return E_NOTIMPL; }
  HRESULT IsBlackWhite(BOOL*) override { return E_NOTIMPL; }
  HRESULT IsGrayscale(BOOL*) override { return E_NOTIMPL; }
  HRESULT HasAlpha(BOOL*) override { return E_NOTIMPL; }

 private:
  bool* deleted_;
};

// Two holders share the object through different interfaces and the refused request adds no count,
// so the first reset leaves one count and only the second deletes.
TEST(ComObject, DeletesAtTheLastReleaseAndRefusesForeignInterfaces) {
  bool deleted = false;
  ComPtr<IWICPalette> palette = vexmora::MakeCom<Watched>(&deleted);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(palette.As(unknown), S_OK);
  ComPtr<IStream> stream;
  EXPECT_EQ(palette.As(stream), E_NOINTERFACE);
  EXPECT_FALSE(stream);
  palette.reset();
  EXPECT_FALSE(deleted);
  unknown.reset();
  EXPECT_TRUE(deleted);
}

}  // namespace
