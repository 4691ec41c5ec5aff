// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The pixel formats by their published GUIDs, which are also what HD Photo
// files store; imaging/pixels/pixel_formats.h describes each one's layout.
#pragma once

#include "imaging/com/com.h"

// Defines the pixel format identifiers as compile-time GUID constants. The first group shares its
// leading fifteen bytes and differs only in the last one, so a short macro spells out the common
// part and takes the final byte as its argument; 0x0f, for instance, gives
// 6fddc324-4e03-4bfe-b185-3d77768dc90f. The second group has unrelated GUIDs, written out in full.
// Being inline, each constant is one object however many sources include the header. The values
// are an external contract: a changed digit compiles but no longer matches the format that files
// and other components mean.
#define VEXMORA_WIC_FORMAT(name, last)                                             \
  inline constexpr GUID name {                                                     \
    0x6fddc324, 0x4e03, 0x4bfe, { 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, last } \
  }

// Ends in zero but is not the null GUID, since the shared fifteen bytes are still there; a
// zero-initialised GUID does not compare equal to it.
VEXMORA_WIC_FORMAT(GUID_WICPixelFormatDontCare, 0x00);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat1bppIndexed, 0x01);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat2bppIndexed, 0x02);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat4bppIndexed, 0x03);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat8bppIndexed, 0x04);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormatBlackWhite, 0x05);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat2bppGray, 0x06);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat4bppGray, 0x07);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat8bppGray, 0x08);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat16bppBGR555, 0x09);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat16bppBGR565, 0x0a);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat16bppGray, 0x0b);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat24bppBGR, 0x0c);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat24bppRGB, 0x0d);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppBGR, 0x0e);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppBGRA, 0x0f);
// The P marks colour already multiplied by alpha. It has the same pixel size as 0x0f, so mixing
// the two up passes every size check and shows only as wrong colour at translucent pixels.
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppPBGRA, 0x10);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppGrayFloat, 0x11);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat48bppRGBFixedPoint, 0x12);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat16bppGrayFixedPoint, 0x13);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppBGR101010, 0x14);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat48bppRGB, 0x15);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat64bppRGBA, 0x16);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat64bppPRGBA, 0x17);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat96bppRGBFixedPoint, 0x18);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat128bppRGBAFloat, 0x19);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat128bppPRGBAFloat, 0x1a);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat128bppRGBFloat, 0x1b);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppCMYK, 0x1c);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat64bppRGBAFixedPoint, 0x1d);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat128bppRGBAFixedPoint, 0x1e);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat64bppCMYK, 0x1f);
// The last bytes are not contiguous: they jump from 0x1f to 0x2c here and from 0x2d to 0x3a below,
// so they can't serve as a dense table index.
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat40bppCMYKAlpha, 0x2c);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat80bppCMYKAlpha, 0x2d);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat64bppRGBAHalf, 0x3a);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat48bppRGBHalf, 0x3b);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppRGBE, 0x3d);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat16bppGrayHalf, 0x3e);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat32bppGrayFixedPoint, 0x3f);
// Three 16-bit channels in a 64-bit pixel, the last 16 bits being padding, unlike 0x1d, where they
// hold alpha.
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat64bppRGBFixedPoint, 0x40);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat128bppRGBFixedPoint, 0x41);
VEXMORA_WIC_FORMAT(GUID_WICPixelFormat64bppRGBHalf, 0x42);
#undef VEXMORA_WIC_FORMAT

// From here on the whole GUID has to be compared, as the last byte alone identifies nothing
// outside the shared family.
inline constexpr GUID GUID_WICPixelFormat8bppAlpha{
    0xe6cd0116, 0xeeba, 0x4161, {0xaa, 0x85, 0x27, 0xdd, 0x9f, 0xb3, 0xa8, 0x95}};
inline constexpr GUID GUID_WICPixelFormat16bppBGRA5551{
    0x05ec7c2b, 0xf1e6, 0x4961, {0xad, 0x46, 0xe1, 0xcc, 0x81, 0x0a, 0x87, 0xd2}};
inline constexpr GUID GUID_WICPixelFormat32bppRGB{
    0xd98c6b95, 0x3efe, 0x47d6, {0xbb, 0x25, 0xeb, 0x17, 0x48, 0xab, 0x0c, 0xf1}};
inline constexpr GUID GUID_WICPixelFormat32bppRGBA{
    0xf5c7ad2d, 0x6a8d, 0x43dd, {0xa7, 0xa8, 0xa2, 0x99, 0x35, 0x26, 0x1a, 0xe9}};
inline constexpr GUID GUID_WICPixelFormat32bppPRGBA{
    0x3cc4a650, 0xa527, 0x4d37, {0xa9, 0x16, 0x31, 0x42, 0xc7, 0xeb, 0xed, 0xba}};
inline constexpr GUID GUID_WICPixelFormat48bppBGR{
    0xe605a384, 0xb468, 0x46ce, {0xbb, 0x2e, 0x36, 0xf1, 0x80, 0xe6, 0x43, 0x13}};
inline constexpr GUID GUID_WICPixelFormat64bppRGB{
    0xa1182111, 0x186d, 0x4d42, {0xbc, 0x6a, 0x9c, 0x83, 0x03, 0xa8, 0xdf, 0xf9}};
inline constexpr GUID GUID_WICPixelFormat64bppBGRA{
    0x1562ff7c, 0xd352, 0x46f9, {0x97, 0x9e, 0x42, 0x97, 0x6b, 0x79, 0x22, 0x46}};
inline constexpr GUID GUID_WICPixelFormat64bppPBGRA{
    0x8c518e8e, 0xa4ec, 0x468b, {0xae, 0x70, 0xc9, 0xa3, 0x5a, 0x9c, 0x55, 0x30}};
inline constexpr GUID GUID_WICPixelFormat64bppPRGBAHalf{
    0x58ad26c2, 0xc623, 0x4d9d, {0xb3, 0x20, 0x38, 0x7e, 0x49, 0xf8, 0xc4, 0x42}};
// Three packed 32-bit floats, 12 bytes a pixel, where 128bppRGBFloat pads the same channels to 16.
inline constexpr GUID GUID_WICPixelFormat96bppRGBFloat{
    0xe3fed78f, 0xe8db, 0x4acf, {0x84, 0xc1, 0xe9, 0x7f, 0x61, 0x36, 0xb3, 0x27}};
