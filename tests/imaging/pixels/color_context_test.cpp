// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/color_context.h"

#include <gtest/gtest.h>

namespace {

using vexmora::IccProfile;

// Creates empty colour contexts and checks how ICC profiles go in and come out of them. One test
// follows a single context from uninitialised to filled, asking for the size first and the bytes
// second. The other moves a list of profiles into contexts and collects it again.
ComPtr<IWICColorContext> NewContext() {
  ComPtr<IWICColorContext> context;
  EXPECT_EQ(vexmora::CreateColorContext(context.put()), S_OK);
  return context;
}

TEST(ColorContext, ProfileBytesFollowTheTwoCallProtocol) {
  ComPtr<IWICColorContext> context = NewContext();
  UINT size = 0;
  EXPECT_EQ(context->GetProfileBytes(0, nullptr, &size), WINCODEC_ERR_NOTINITIALIZED);
  const BYTE profile[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(context->InitializeFromMemory(profile, sizeof profile), S_OK);
  EXPECT_EQ(context->InitializeFromMemory(profile, sizeof profile), WINCODEC_ERR_WRONGSTATE);
  ASSERT_EQ(context->GetProfileBytes(0, nullptr, &size), S_OK);
  EXPECT_EQ(size, 5u);
  BYTE small[4];
  // Four bytes cannot hold the five-byte profile, and the call fails rather than cutting it short.
  EXPECT_EQ(context->GetProfileBytes(4, small, &size), WINCODEC_ERR_INSUFFICIENTBUFFER);
  BYTE out[5] = {};
  ASSERT_EQ(context->GetProfileBytes(5, out, &size), S_OK);
  EXPECT_EQ(IccProfile(out, out + 5), IccProfile(profile, profile + 5));
}

// What a decoder hands out an encoder gets back: profiles in order, EXIF
// colour spaces (which carry no profile) left out.
TEST(ColorContext, ProfilesTravelFromDecoderToEncoder) {
  const std::vector<IccProfile> profiles = {{1, 2, 3}, {9}};
  UINT count = 0;
  // With no room given, the call only reports how many contexts are needed.
  ASSERT_EQ(vexmora::FillColorContexts(profiles, 0, nullptr, &count), S_OK);
  ASSERT_EQ(count, 2u);
  ComPtr<IWICColorContext> holders[3] = {NewContext(), NewContext(), NewContext()};
  // The third context is initialised but holds no profile, so ProfilesOf must skip it and return
  // two.
  ASSERT_EQ(holders[2]->InitializeFromExifColorSpace(1), S_OK);
  IWICColorContext* contexts[3] = {holders[0].get(), holders[1].get(), holders[2].get()};
  ASSERT_EQ(vexmora::FillColorContexts(profiles, 2, contexts, &count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(vexmora::ProfilesOf(3, contexts), profiles);
}

}  // namespace
