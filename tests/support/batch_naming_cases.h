// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The naming rule's table, shared by the dialog's tests and the command
// line's, so both are held to the same cases.
#pragma once

#include <string>

#include "tests/support/test_support.h"

namespace vexmora::test {

struct NamingCase {
  const wchar_t* input;
  float quality;
  const wchar_t* output;  // nullptr: skipped
};

inline constexpr NamingCase kBatchNamingCases[] = {
    {L"C:\\img\\photo.tif", 0.4f, L"C:\\img\\photo-40.hdp"},
    {L"C:\\img\\photo.hdp", 0.4f, L"C:\\img\\photo.tif"},
    {L"/home/u/photo.bmp", 0.35f, L"/home/u/photo-35.hdp"},
    {L"photo.TIF", 0.4f, L"photo-40.hdp"},
    {L"photo.Bmp", 0.4f, L"photo-40.hdp"},
    {L"photo.HDP", 0.4f, L"photo.tif"},
    // Every name the codec table gives TIFF, BMP and HD Photo files.
    {L"photo.tiff", 0.4f, L"photo-40.hdp"},
    {L"photo.TIFF", 0.35f, L"photo-35.hdp"},
    {L"photo.dib", 0.4f, L"photo-40.hdp"},
    {L"photo.rle", 0.4f, L"photo-40.hdp"},
    {L"photo.wdp", 0.4f, L"photo.tif"},
    {L"photo.JXR", 0.4f, L"photo.tif"},
    {L"photo.jpg", 0.4f, nullptr},
    {L"photo.png", 0.4f, nullptr},
    {L"photo.txt", 0.4f, nullptr},
    {L"archive.old.bmp", 0.4f, L"archive.old-40.hdp"},
    {L"C:\\my.dir\\photo", 0.4f, nullptr},
    {L"/my.dir/photo", 0.4f, nullptr},
    {L"photo.", 0.4f, nullptr},
    {L"photo", 0.4f, nullptr},
    {L"", 0.4f, nullptr},
    {L"TIF", 0.4f, L"-40.hdp"},
    {L"hDp", 0.4f, L".tif"},
    {L"jxr", 0.4f, L".tif"},
    {L"a.tif", 5.0f, L"a-500.hdp"},
    {L"a.tif", -0.3f, L"a--29.hdp"},
    {L"a.tif", 1.0f, L"a-100.hdp"},
    // Only ASCII letters are lowered: a fullwidth or accented extension is
    // not one of ours.
    {L"a.t\u0130f", 0.4f, nullptr},
    {L"\u00e9t\u00e9.TIF", 0.4f, L"\u00e9t\u00e9-40.hdp"},
};

// "C__img_photo_tif_at_0_4": the input and the quality.
inline std::string NamingCaseName(const NamingCase& row) {
  return CaseName(std::wstring(row.input)) + "_at_" + NumberName(row.quality);
}

}  // namespace vexmora::test
