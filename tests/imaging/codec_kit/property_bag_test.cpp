// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/property_bag.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using vexmora::OptionSpec;

// Exercises the option bag an encoder hands out, the looser scratch bag, and the reader that turns
// either back into plain numbers. A typical test makes a bag over this table, writes VARIANTs made
// by the small builders below, then builds EncoderOptions over the same table and checks what an
// encoder would see. Each row gives a name, the one accepted type, the lowest and highest value,
// and the default that stands when nothing valid was written.
const OptionSpec kSpecs[] = {
    {L"ImageQuality", VT_R4, 0.0, 1.0, 0.9},
    {L"Lossless", VT_BOOL, 0.0, 1.0, 0.0},
    {L"Level", VT_UI1, 0.0, 9.0, 6.0},
};

VARIANT Float(float value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R4;
  v.fltVal = value;
  return v;
}
VARIANT Double(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
VARIANT Bool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool must be mapped rather than assigned.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT Byte(uint8_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI1;
  v.bVal = value;
  return v;
}

// Keeps only the pointer to the name, so the string must outlive the result; the callers pass
// literals.
PROPBAG2 Named(const wchar_t* name, VARTYPE type) {
  PROPBAG2 p{};
  p.dwType = PROPBAG2_TYPE_DATA;
  p.vt = type;
  p.pstrName = name;
  return p;
}

ComPtr<IPropertyBag2> OptionBag() {
  ComPtr<IPropertyBag2> bag;
  // ASSERT_EQ cannot be used in a function that returns a value, so after a failure here the
  // caller still carries on with whatever the bag holds.
  EXPECT_EQ(vexmora::CreateOptionBag(kSpecs, bag.put()), S_OK);
  return bag;
}

// A refused write must leave the option alone, so its readBack is the default: quality 1.5 is
// refused and 0.9 is read.
struct WriteCase {
  const char* name;
  const wchar_t* option;
  VARIANT value;
  HRESULT expected;
  double readBack;  // through EncoderOptions afterwards
};

// Both ends of a range are inclusive: Level takes 9 and refuses 10. NaN has its own row because it
// compares false with both limits, so a test for below or above would let it through.
const WriteCase kWriteCases[] = {
    {"QualityInRange", L"ImageQuality", Float(0.25f), S_OK, 0.25},
    {"QualityTopOfRange", L"ImageQuality", Float(1.0f), S_OK, 1.0},
    {"QualityAboveRangeKeepsDefault", L"ImageQuality", Float(1.5f), WINCODEC_ERR_VALUEOUTOFRANGE, 0.9},
    {"QualityBelowRange", L"ImageQuality", Float(-0.01f), WINCODEC_ERR_VALUEOUTOFRANGE, 0.9},
    {"QualityNaN", L"ImageQuality", Float(std::numeric_limits<float>::quiet_NaN()),
     WINCODEC_ERR_VALUEOUTOFRANGE, 0.9},
    {"QualityAsDoubleIsTheWrongType", L"ImageQuality", Double(0.5), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE, 0.9},
    {"LosslessTrue", L"Lossless", Bool(true), S_OK, 1.0},
    {"LosslessAsByteIsTheWrongType", L"Lossless", Byte(1), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE, 0.0},
    {"LevelInRange", L"Level", Byte(9), S_OK, 9.0},
    {"LevelOutOfRange", L"Level", Byte(10), WINCODEC_ERR_VALUEOUTOFRANGE, 6.0},
    {"NotOffered", L"BitmapTransform", Byte(0), WINCODEC_ERR_PROPERTYNOTSUPPORTED, 0.0},
};

class OptionBagWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(OptionBagWrite, AcceptsOnlyOfferedInRangeValues) {
  const WriteCase& c = GetParam();
  ComPtr<IPropertyBag2> bag = OptionBag();
  // The description repeats the value's own type, so the wrong-type rows agree with themselves and
  // can only be refused by comparison with the table.
  PROPBAG2 description = Named(c.option, c.value.vt);
  VARIANT value = c.value;
  EXPECT_EQ(bag->Write(1, &description, &value), c.expected);
  const vexmora::EncoderOptions options(kSpecs, bag.get());
  // Compares as floats, since a VT_R4 value cannot hold 0.9 exactly as the table's double does.
  EXPECT_FLOAT_EQ(options.Number(c.option), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Values, OptionBagWrite, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine writes its four options into every encoder's bag at once.
TEST(OptionBag, WritesEveryAcceptedValueAndReportsTheFirstRefusal) {
  ComPtr<IPropertyBag2> bag = OptionBag();
  PROPBAG2 names[] = {Named(L"Unknown", VT_R4), Named(L"ImageQuality", VT_R4), Named(L"Level", VT_UI1),
                      Named(L"Lossless", VT_BOOL)};
  // Two of the four are refused: the unknown name, then Level 200, which is above 9. The result
  // must be the first error, while the quality and the flag, which follow it, are still stored.
  VARIANT values[] = {Float(0.5f), Float(0.4f), Byte(200), Bool(true)};
  EXPECT_EQ(bag->Write(4, names, values), WINCODEC_ERR_PROPERTYNOTSUPPORTED);
  const vexmora::EncoderOptions options(kSpecs, bag.get());
  EXPECT_FLOAT_EQ(options.Number(L"ImageQuality"), 0.4);
  EXPECT_EQ(options.Number(L"Level"), 6.0);
  EXPECT_TRUE(options.Flag(L"Lossless"));
}

TEST(OptionBag, DescribesItsOptions) {
  ComPtr<IPropertyBag2> bag = OptionBag();
  ULONG count = 0;
  ASSERT_EQ(bag->CountProperties(&count), S_OK);
  ASSERT_EQ(count, 3u);
  PROPBAG2 info[4]{};
  ULONG fetched = 0;
  // Starts at the second option and asks for four; only two remain, which is still S_OK with the
  // count telling how many were filled.
  ASSERT_EQ(bag->GetPropertyInfo(1, 4, info, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_STREQ(info[0].pstrName, L"Lossless");
  EXPECT_EQ(info[0].vt, VT_BOOL);
  EXPECT_STREQ(info[1].pstrName, L"Level");
}

TEST(OptionBag, ReadGivesValuesAndPerNameErrors) {
  ComPtr<IPropertyBag2> bag = OptionBag();
  PROPBAG2 names[] = {Named(L"Level", VT_UI1), Named(L"Missing", VT_UI1)};
  VARIANT values[2];
  // Each error starts as the opposite of what is expected, so a Read that leaves an entry
  // untouched fails the test.
  HRESULT errors[2] = {E_FAIL, S_OK};
  EXPECT_EQ(bag->Read(2, names, values, errors), WINCODEC_ERR_PROPERTYNOTFOUND);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(values[0].vt, VT_UI1);
  EXPECT_EQ(values[0].bVal, 6);
  EXPECT_EQ(errors[1], WINCODEC_ERR_PROPERTYNOTFOUND);
  EXPECT_EQ(values[1].vt, VT_EMPTY);
}

TEST(ScratchBag, HoldsAnyValueOfTheDescribedNamesAndTypes) {
  PROPBAG2 described[] = {Named(L"ImageQuality", VT_R4), Named(L"Lossless", VT_BOOL)};
  ComPtr<IPropertyBag2> bag;
  ASSERT_EQ(vexmora::CreateScratchBag(described, 2, bag.put()), S_OK);

  VARIANT far = Float(7.5f);  // out of every encoder's range, still held
  EXPECT_EQ(bag->Write(1, &described[0], &far), S_OK);
  VARIANT wrongType = Byte(1);
  EXPECT_EQ(bag->Write(1, &described[1], &wrongType), WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
  PROPBAG2 other = Named(L"Level", VT_UI1);
  VARIANT level = Byte(3);
  EXPECT_EQ(bag->Write(1, &other, &level), WINCODEC_ERR_PROPERTYNOTSUPPORTED);

  VARIANT read;
  HRESULT error = E_FAIL;
  ASSERT_EQ(bag->Read(1, &described[0], &read, &error), S_OK);
  EXPECT_EQ(read.vt, VT_R4);
  EXPECT_EQ(read.fltVal, 7.5f);

  // An encoder reading such a bag keeps its defaults for what its table refuses.
  const vexmora::EncoderOptions options(kSpecs, bag.get());
  EXPECT_FLOAT_EQ(options.Number(L"ImageQuality"), 0.9);
  // The bag was never told of Level, so this default comes from a missing name, not from a refused
  // value.
  EXPECT_EQ(options.Number(L"Level"), 6.0);
}

TEST(EncoderOptions, NullBagGivesTheDefaults) {
  const vexmora::EncoderOptions options(kSpecs, nullptr);
  EXPECT_FLOAT_EQ(options.Number(L"ImageQuality"), 0.9);
  EXPECT_FALSE(options.Flag(L"Lossless"));
  EXPECT_EQ(options.Number(L"Level"), 6.0);
}

}  // namespace
