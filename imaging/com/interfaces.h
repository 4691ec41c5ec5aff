// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The imaging layer's interfaces, by the names the engine calls them.
#pragma once

#include "imaging/com/com.h"

struct WICRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;
using WICColor = uint32_t;  // 0xAARRGGBB

enum WICDecodeOptions : DWORD {
  WICDecodeMetadataCacheOnDemand = 0,
  WICDecodeMetadataCacheOnLoad = 1,
};
enum WICBitmapEncoderCacheOption : DWORD {
  WICBitmapEncoderCacheInMemory = 0,
  WICBitmapEncoderCacheTempFile = 1,
  WICBitmapEncoderNoCache = 2,
};
enum WICComponentType : DWORD {
  WICDecoder = 0x1,
  WICEncoder = 0x2,
  WICPixelFormatConverter = 0x4,
  WICAllComponents = 0x3F,
};
enum WICComponentEnumerateOptions : DWORD {
  WICComponentEnumerateDefault = 0x0,
  WICComponentEnumerateRefresh = 0x1,
};
enum WICBitmapTransformOptions : uint8_t {
  WICBitmapTransformRotate0 = 0,
  WICBitmapTransformRotate90 = 0x1,
  WICBitmapTransformRotate180 = 0x2,
  WICBitmapTransformRotate270 = 0x3,
  WICBitmapTransformFlipHorizontal = 0x8,
  WICBitmapTransformFlipVertical = 0x10,
};
// The TIFF encoder's TiffCompressionMethod option; Deflate and LZW strips
// carry a predictor.
enum TiffCompressionMethod : uint8_t {
  TiffCompressionDefault = 0,  // Deflate
  TiffCompressionNone = 1,
  TiffCompressionLzw = 2,
  TiffCompressionDeflate = 3,
  TiffCompressionPackBits = 4,
};
enum WICBitmapDitherType : DWORD {
  WICBitmapDitherTypeNone = 0,
};
enum WICBitmapPaletteType : DWORD {
  WICBitmapPaletteTypeCustom = 0,
  WICBitmapPaletteTypeMedianCut = 1,
};
enum WICColorContextType : DWORD {
  WICColorContextUninitialized = 0,
  WICColorContextProfile = 1,
  WICColorContextExifColorSpace = 2,
};
enum STREAM_SEEK : DWORD {
  STREAM_SEEK_SET = 0,
  STREAM_SEEK_CUR = 1,
  STREAM_SEEK_END = 2,
};
constexpr DWORD STGC_DEFAULT = 0;

struct IWICBitmapSource;

// A byte stream. Commit finishes a stream that writes a file: until it
// succeeds, nothing is visible at the target path.
struct IStream : IUnknown {
  static constexpr IID kIid{0x0000000c, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
  virtual HRESULT SetSize(ULONGLONG size) = 0;
  virtual HRESULT GetSize(ULONGLONG* size) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;

 protected:
  ~IStream() = default;
};

struct IWICStream : IStream {
  static constexpr IID kIid{0x135ff860, 0x22b7, 0x4ddf, {0xb0, 0xf6, 0x21, 0x8f, 0x4f, 0x29, 0x9a, 0x43}};
  virtual HRESULT InitializeFromIStream(IStream* stream) = 0;
  // GENERIC_READ opens an existing file; GENERIC_WRITE creates or replaces
  // the file, safely: a temporary file in the same folder is moved over the
  // target on Commit, and removed if the stream is released uncommitted.
  virtual HRESULT InitializeFromFilename(const wchar_t* fileName, DWORD desiredAccess) = 0;
  virtual HRESULT InitializeFromMemory(BYTE* buffer, DWORD size) = 0;

 protected:
  ~IWICStream() = default;
};

struct IWICPalette : IUnknown {
  static constexpr IID kIid{0x00000040, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT InitializeCustom(const WICColor* colors, UINT count) = 0;
  // A palette of at most count colours computed from the source's pixels;
  // with addTransparentColor, one of the count entries is 0x00000000.
  virtual HRESULT InitializeFromBitmap(IWICBitmapSource* source, UINT count, BOOL addTransparentColor) = 0;
  virtual HRESULT InitializeFromPalette(IWICPalette* palette) = 0;
  virtual HRESULT GetType(WICBitmapPaletteType* type) = 0;
  virtual HRESULT GetColorCount(UINT* count) = 0;
  virtual HRESULT GetColors(UINT count, WICColor* colors, UINT* actual) = 0;
  virtual HRESULT IsBlackWhite(BOOL* result) = 0;
  virtual HRESULT IsGrayscale(BOOL* result) = 0;
  virtual HRESULT HasAlpha(BOOL* result) = 0;

 protected:
  ~IWICPalette() = default;
};

struct IWICBitmapSource : IUnknown {
  static constexpr IID kIid{0x00000120, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT GetResolution(double* dpiX, double* dpiY) = 0;
  virtual HRESULT CopyPalette(IWICPalette* palette) = 0;
  // Copies the rectangle (the whole image when rect is null) in the source's
  // pixel format, rows stride bytes apart, into a buffer of bufferSize bytes.
  virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) = 0;

 protected:
  ~IWICBitmapSource() = default;
};

struct IWICFormatConverter : IWICBitmapSource {
  static constexpr IID kIid{0x00000301, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat,
                             WICBitmapDitherType dither, IWICPalette* palette, double alphaThresholdPercent,
                             WICBitmapPaletteType paletteTranslate) = 0;
  virtual HRESULT CanConvert(REFWICPixelFormatGUID sourceFormat, REFWICPixelFormatGUID destinationFormat,
                             BOOL* canConvert) = 0;

 protected:
  ~IWICFormatConverter() = default;
};

// The source turned and mirrored: rotated clockwise, then flipped.
struct IWICBitmapFlipRotator : IWICBitmapSource {
  static constexpr IID kIid{0x5009834f, 0x2d6a, 0x41ce, {0x9e, 0x1b, 0x17, 0xc5, 0xaf, 0xf7, 0xa7, 0x82}};
  virtual HRESULT Initialize(IWICBitmapSource* source, WICBitmapTransformOptions options) = 0;

 protected:
  ~IWICBitmapFlipRotator() = default;
};

// An in-memory bitmap.
struct IWICBitmap : IWICBitmapSource {
  static constexpr IID kIid{0x00000121, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT SetPalette(IWICPalette* palette) = 0;
  virtual HRESULT SetResolution(double dpiX, double dpiY) = 0;

 protected:
  ~IWICBitmap() = default;
};

struct IWICColorContext : IUnknown {
  static constexpr IID kIid{0x3c613a02, 0x34b2, 0x44ea, {0x9a, 0x7c, 0x45, 0xae, 0xa9, 0xc6, 0xfd, 0x6d}};
  virtual HRESULT InitializeFromMemory(const BYTE* buffer, UINT size) = 0;
  virtual HRESULT InitializeFromExifColorSpace(UINT value) = 0;
  virtual HRESULT GetType(WICColorContextType* type) = 0;
  // Two-call protocol: with size 0 and no buffer, actual receives the size.
  virtual HRESULT GetProfileBytes(UINT size, BYTE* buffer, UINT* actual) = 0;
  virtual HRESULT GetExifColorSpace(UINT* value) = 0;

 protected:
  ~IWICColorContext() = default;
};

struct IWICBitmapFrameDecode : IWICBitmapSource {
  static constexpr IID kIid{0x3b16811b, 0x6a43, 0x4ec9, {0xa8, 0x13, 0x3d, 0x93, 0x0c, 0x13, 0xb9, 0x40}};
  // With count 0 and no array, actual receives the number of contexts;
  // otherwise fills up to count caller-created contexts.
  virtual HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) = 0;
  // WINCODEC_ERR_CODECNOTHUMBNAIL when the frame has none.
  virtual HRESULT GetThumbnail(IWICBitmapSource** thumbnail) = 0;

 protected:
  ~IWICBitmapFrameDecode() = default;
};

// Metadata travels as blocks, each as its format stores it; the engine
// carries them from a frame decoder to a frame encoder without reading them.
enum MetadataBlockKind : DWORD {
  // A little-endian TIFF structure: IFD0 holds the descriptive tags
  // (ImageDescription, Make, Model, DateTime, Artist, Copyright, ...) and
  // Orientation, and points to the Exif IFD (with its interoperability IFD)
  // and the GPS IFD. No thumbnail: that travels as the frame's own.
  MetadataBlockExif = 1,
  MetadataBlockXmp = 2,   // the XMP packet, UTF-8
  MetadataBlockIptc = 3,  // IPTC-IIM datasets
};
enum MetadataBlockOptions : DWORD {
  MetadataBlockAsRead = 0,
  MetadataBlockWithoutGps = 0x1,       // no GPS IFD, no GPS properties in XMP
  MetadataBlockOrientationOnly = 0x2,  // EXIF: nothing but Orientation; other kinds: none
};

enum MetadataOmissions : DWORD {
  MetadataOmittedNothing = 0,
  MetadataOmittedMakerNote = 0x1,  // a camera's notes, whose offsets point into the old file
};

// Offered by a frame decoder whose format holds metadata.
struct IMetadataBlockSource : IUnknown {
  static constexpr IID kIid{0x5b0e7c1a, 0x93d4, 0x4f6e, {0x8a, 0x21, 0x6c, 0x3f, 0x0d, 0x94, 0xb7, 0x1e}};
  // Two-call protocol as for profile bytes. WINCODEC_ERR_PROPERTYNOTFOUND
  // when the frame holds no such block (or none is left by the options).
  virtual HRESULT GetMetadataBlock(MetadataBlockKind kind, DWORD options, UINT size, BYTE* block,
                                   UINT* actual) = 0;
  // What the frame held but its blocks leave out (MetadataOmissions bits).
  virtual HRESULT GetOmissions(DWORD* omitted) = 0;

 protected:
  ~IMetadataBlockSource() = default;
};

// Offered by a frame encoder whose format holds metadata; a block set before
// the pixels is written with the frame, laid out anew for this format.
// WINCODEC_ERR_BADMETADATAHEADER for a malformed block,
// WINCODEC_ERR_UNSUPPORTEDOPERATION for a kind the format cannot hold.
struct IMetadataBlockSink : IUnknown {
  static constexpr IID kIid{0x2d6a4f90, 0x51b8, 0x4c3d, {0x9e, 0x07, 0xb4, 0x1a, 0x6e, 0x58, 0xc2, 0x33}};
  virtual HRESULT SetMetadataBlock(MetadataBlockKind kind, const BYTE* block, UINT size) = 0;

 protected:
  ~IMetadataBlockSink() = default;
};

struct IWICBitmapDecoder : IUnknown {
  static constexpr IID kIid{0x9edde9e7, 0x8dee, 0x47ea, {0x99, 0xdf, 0xe6, 0xfa, 0xf2, 0xed, 0x44, 0xbf}};
  // Reads the container's header from the stream, which the decoder keeps.
  virtual HRESULT Initialize(IStream* stream, WICDecodeOptions options) = 0;
  virtual HRESULT GetContainerFormat(GUID* containerFormat) = 0;
  virtual HRESULT CopyPalette(IWICPalette* palette) = 0;
  virtual HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actual) = 0;
  virtual HRESULT GetPreview(IWICBitmapSource** preview) = 0;
  virtual HRESULT GetThumbnail(IWICBitmapSource** thumbnail) = 0;
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;

 protected:
  ~IWICBitmapDecoder() = default;
};

struct IWICBitmapFrameEncode : IUnknown {
  static constexpr IID kIid{0x00000105, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT Initialize(IPropertyBag2* encoderOptions) = 0;
  virtual HRESULT SetSize(UINT width, UINT height) = 0;
  virtual HRESULT SetResolution(double dpiX, double dpiY) = 0;
  // In and out: replaced by the nearest format the encoder writes.
  virtual HRESULT SetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) = 0;
  virtual HRESULT SetPalette(IWICPalette* palette) = 0;
  virtual HRESULT SetThumbnail(IWICBitmapSource* thumbnail) = 0;
  // Appends lineCount rows in the negotiated format.
  virtual HRESULT WritePixels(UINT lineCount, UINT stride, UINT bufferSize, const BYTE* pixels) = 0;
  // Pulls the rectangle of the source (all of it when rect is null) in bands,
  // converting to the negotiated format where they differ.
  virtual HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) = 0;
  virtual HRESULT Commit() = 0;

 protected:
  ~IWICBitmapFrameEncode() = default;
};

struct IWICBitmapEncoderInfo;

struct IWICBitmapEncoder : IUnknown {
  static constexpr IID kIid{0x00000103, 0xa8f2, 0x4877, {0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94}};
  virtual HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption cacheOption) = 0;
  virtual HRESULT GetContainerFormat(GUID* containerFormat) = 0;
  virtual HRESULT GetEncoderInfo(IWICBitmapEncoderInfo** info) = 0;
  virtual HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) = 0;
  virtual HRESULT SetPalette(IWICPalette* palette) = 0;
  virtual HRESULT SetThumbnail(IWICBitmapSource* thumbnail) = 0;
  virtual HRESULT SetPreview(IWICBitmapSource* preview) = 0;
  // The new frame, and the bag of the options this encoder offers, to be
  // filled by the caller and handed to the frame's Initialize.
  virtual HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) = 0;
  // Finishes the container and commits the stream.
  virtual HRESULT Commit() = 0;

 protected:
  ~IWICBitmapEncoder() = default;
};

struct IWICComponentInfo : IUnknown {
  static constexpr IID kIid{0x23bc3f0a, 0x698b, 0x4357, {0x88, 0x6b, 0xf2, 0x4d, 0x50, 0x67, 0x13, 0x34}};
  virtual HRESULT GetComponentType(WICComponentType* type) = 0;
  virtual HRESULT GetCLSID(CLSID* clsid) = 0;
  // Two-call protocol: with size 0 and no buffer, actual receives the length
  // in characters, the terminating null included.
  virtual HRESULT GetFriendlyName(UINT size, wchar_t* name, UINT* actual) = 0;

 protected:
  ~IWICComponentInfo() = default;
};

struct IWICBitmapCodecInfo : IWICComponentInfo {
  static constexpr IID kIid{0xe87a44c4, 0xb76e, 0x4c47, {0x8b, 0x09, 0x29, 0x8e, 0xb1, 0x2a, 0x27, 0x14}};
  virtual HRESULT GetContainerFormat(GUID* containerFormat) = 0;
  // Comma-separated, two-call protocol as for the friendly name.
  virtual HRESULT GetFileExtensions(UINT size, wchar_t* extensions, UINT* actual) = 0;
  virtual HRESULT GetMimeTypes(UINT size, wchar_t* mimeTypes, UINT* actual) = 0;

 protected:
  ~IWICBitmapCodecInfo() = default;
};

struct IWICBitmapEncoderInfo : IWICBitmapCodecInfo {
  static constexpr IID kIid{0x94c9b4ee, 0xa09f, 0x4f92, {0x8a, 0x1e, 0x4a, 0x9b, 0xce, 0x7e, 0x76, 0xfb}};
  virtual HRESULT CreateInstance(IWICBitmapEncoder** encoder) = 0;

 protected:
  ~IWICBitmapEncoderInfo() = default;
};

struct IEnumUnknown : IUnknown {
  static constexpr IID kIid{0x00000100, 0x0000, 0x0000, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
  // S_OK when all count objects were fetched, S_FALSE when fewer remained.
  virtual HRESULT Next(ULONG count, IUnknown** objects, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumUnknown() = default;
};

constexpr DWORD WICBitmapCacheOnLoad = 2;

struct IWICImagingFactory : IUnknown {
  static constexpr IID kIid{0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
  // The decoder is chosen by the file's content, never by its name.
  virtual HRESULT CreateDecoderFromFilename(const wchar_t* fileName, const GUID* vendor, DWORD desiredAccess,
                                            WICDecodeOptions options, IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                          IWICBitmapDecoder** decoder) = 0;
  virtual HRESULT CreateDecoder(REFGUID containerFormat, const GUID* vendor, IWICBitmapDecoder** decoder) = 0;
  // No encoder for the format: WINCODEC_ERR_COMPONENTNOTFOUND and an empty result.
  virtual HRESULT CreateEncoder(REFGUID containerFormat, const GUID* vendor, IWICBitmapEncoder** encoder) = 0;
  virtual HRESULT CreatePalette(IWICPalette** palette) = 0;
  virtual HRESULT CreateFormatConverter(IWICFormatConverter** converter) = 0;
  virtual HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) = 0;
  virtual HRESULT CreateColorContext(IWICColorContext** context) = 0;
  virtual HRESULT CreateComponentEnumerator(DWORD componentTypes, DWORD options,
                                            IEnumUnknown** enumerator) = 0;
  virtual HRESULT CreateStream(IWICStream** stream) = 0;
  virtual HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format, DWORD cacheOption,
                               IWICBitmap** bitmap) = 0;
  // Copies the pixels; stride and size describe the caller's buffer.
  virtual HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                         UINT bufferSize, const BYTE* buffer, IWICBitmap** bitmap) = 0;
  virtual HRESULT CreateBitmapFromSource(IWICBitmapSource* source, DWORD cacheOption,
                                         IWICBitmap** bitmap) = 0;

 protected:
  ~IWICImagingFactory() = default;
};

struct IWICComponentFactory : IWICImagingFactory {
  static constexpr IID kIid{0x412d0c3a, 0x9650, 0x44fa, {0xaf, 0x5b, 0xdd, 0x2a, 0x06, 0xc8, 0xe8, 0xfb}};
  // A scratch bag holding exactly the described options, of the described types.
  virtual HRESULT CreateEncoderPropertyBag(PROPBAG2* options, UINT count, IPropertyBag2** bag) = 0;

 protected:
  ~IWICComponentFactory() = default;
};

inline constexpr CLSID CLSID_WICImagingFactory{
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
inline constexpr const IID& IID_IWICImagingFactory = IWICImagingFactory::kIid;
inline constexpr const IID& IID_IWICComponentFactory = IWICComponentFactory::kIid;
inline constexpr const IID& IID_IWICBitmapSource = IWICBitmapSource::kIid;
inline constexpr const IID& IID_IWICBitmapFrameDecode = IWICBitmapFrameDecode::kIid;
inline constexpr const IID& IID_IWICBitmapEncoderInfo = IWICBitmapEncoderInfo::kIid;
inline constexpr const IID& IID_IWICBitmapCodecInfo = IWICBitmapCodecInfo::kIid;
inline constexpr const IID& IID_IWICComponentInfo = IWICComponentInfo::kIid;
inline constexpr const IID& IID_IPropertyBag2 = IPropertyBag2::kIid;

// Container formats (published values).
inline constexpr GUID GUID_ContainerFormatBmp{
    0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
inline constexpr GUID GUID_ContainerFormatPng{
    0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
inline constexpr GUID GUID_ContainerFormatJpeg{
    0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
inline constexpr GUID GUID_ContainerFormatTiff{
    0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
inline constexpr GUID GUID_ContainerFormatGif{
    0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
inline constexpr GUID GUID_ContainerFormatWmp{
    0x57a37caa, 0x367a, 0x4540, {0x91, 0x6b, 0xf1, 0x83, 0xc5, 0x09, 0x3a, 0x4b}};
// JPEG XL has no published container format here; this one is ours. It is
// here rather than in its codec because the HDR decision names it.
inline constexpr GUID GUID_ContainerFormatJxl{
    0x492449bd, 0xc336, 0x455a, {0x9c, 0x0b, 0xe5, 0xae, 0xa0, 0x4e, 0x73, 0x08}};
