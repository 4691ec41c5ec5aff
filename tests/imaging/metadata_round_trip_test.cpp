// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Every codec of the table, given EXIF, XMP and IPTC blocks as a frame
// encoder, hands the same blocks back as a frame decoder, or says that its
// format holds none of that kind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imaging/codec_kit/exif_tree.h"
#include "imaging/codec_registry.h"
#include "imaging/io/utf8.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;

// What each format holds, as a user would look it up; a codec missing
// here holds nothing.
struct Holds {
  // Matched character for character with the name in the registry. A codec listed here but renamed
  // there falls through to the nothing-held answer, and the test then fails as soon as it offers a
  // sink.
  const wchar_t* encoderName;
  // A false flag is checked too: the sink has to refuse that kind, and the decoder has to give
  // back no block for it. With all three false, neither a sink nor a source may be offered.
  bool exif, xmp, iptc;
};
constexpr Holds kHolds[] = {
    {L"TIFF Encoder", true, true, true},  {L"WMPhoto Encoder", true, true, true},
    {L"JPEG Encoder", true, true, true},  {L"PNG Encoder", true, true, false},
    {L"AVIF Encoder", true, true, false}, {L"JPEG XL Encoder", true, true, false},
};

// The std::wstring on one side makes == compare characters, where two plain wide pointers would
// compare addresses.
Holds HoldsOf(const CodecEntry& codec) {
  for (const Holds& h : kHolds) {
    if (std::wstring(h.encoderName) == codec.encoderName) return h;
  }
  return Holds{codec.encoderName, false, false, false};
}

// Puts entries in all four directories. There is no orientation among them, so the test can drop
// one that a format adds. ExpectSameIfd compares by position, and 0x4746 is set after 0x8298 here,
// so the comparison relies on the tree and the decoded block agreeing on the order of entries.
ExifTree CameraTree() {
  ExifTree tree;
  tree.primary.Set(ExifTextEntry(0x010F, "Canon"));
  tree.primary.Set(ExifTextEntry(0x013B, "Ann Example"));
  tree.primary.Set(ExifTextEntry(0x8298, "(c) 2026 Ann Example"));
  tree.primary.Set(ExifEntry{0x4746, 3, 1, {4, 0}});  // Rating: four stars
  // Type 5 is a rational, two little-endian 32-bit numbers: 1 over 125 takes eight bytes for a
  // count of one.
  tree.exif.Set(ExifEntry{0x829A, 5, 1, {1, 0, 0, 0, 125, 0, 0, 0}});
  tree.exif.Set(ExifTextEntry(0x9003, "2020:01:02 03:04:05"));
  // The bytes 0, 16, 0, 0 are 16 * 256 = 4096, which is neither 40 nor 16, the widths encoded
  // below. An encoder that passes the entry through unchanged therefore fails the comparison.
  tree.exif.Set(ExifEntry{exif_tag::kPixelXDimension, 4, 1, {0, 16, 0, 0}});  // the old size
  tree.interop.Set(ExifTextEntry(0x0001, "R98"));
  tree.gps.Set(ExifTextEntry(0x0001, "N"));
  tree.gps.Set(ExifEntry{0x0002, 5, 3, std::vector<BYTE>(24, 1)});
  return tree;
}

// The large-packet test cuts this text 22 characters before its end, ahead of the two closing tags
// (10 and 12 characters). Changing how it ends means changing that number as well.
const std::string kXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "dc:title=\"Cups\"/></rdf:RDF></x:xmpmeta>";
const std::vector<BYTE> kIptc = {0x1C, 2,  25, 0, 3,   'o', 'n', 'e', 0x1C,
                                 2,    90, 0,  5, 'P', 'a', 'r', 'i', 's'};

// Asks twice: with no buffer to learn the size, then with a buffer of that size. A failure of the
// first call gives an empty vector, which is how callers recognise a kind that is not there. The
// second call is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::vector<BYTE> BlockOf(IMetadataBlockSource* source, MetadataBlockKind kind) {
  UINT size = 0;
  if (FAILED(source->GetMetadataBlock(kind, MetadataBlockAsRead, 0, nullptr, &size))) return {};
  std::vector<BYTE> block(size);
  EXPECT_EQ(source->GetMetadataBlock(kind, MetadataBlockAsRead, size, block.data(), &size), S_OK);
  return block;
}

// The size check must come first and must be an ASSERT, since the loop indexes both lists by the
// same i. It leaves only this helper, so the caller still goes on to compare the other
// directories.
void ExpectSameIfd(const ExifIfd& want, const ExifIfd& got, const std::string& where) {
  ASSERT_EQ(want.entries.size(), got.entries.size()) << where;
  for (size_t i = 0; i < want.entries.size(); ++i) {
    EXPECT_EQ(want.entries[i].tag, got.entries[i].tag) << where;
    EXPECT_EQ(want.entries[i].value, got.entries[i].value) << where << " tag " << want.entries[i].tag;
  }
}

class MetadataRoundTrip : public ::testing::TestWithParam<const CodecEntry*> {};

TEST_P(MetadataRoundTrip, GivesBackWhatItWasGiven) {
  const CodecEntry& codec = *GetParam();
  const Holds holds = HoldsOf(codec);
  constexpr UINT kWidth = 40, kHeight = 24;
  ComPtr<IWICBitmap> pixels = test::NoisyBgraBitmap(kWidth, kHeight, 7);
  ASSERT_TRUE(pixels);

  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ComPtr<IWICBitmapFrameEncode> frame;
  ASSERT_EQ(test::OpenEncoder(codec.createEncoder, &encoder, &stream), S_OK);
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  ComPtr<IMetadataBlockSink> sink;
  // The result is not asserted, because failing is the right answer for a format that holds
  // nothing. The pointer, still null in that case, is what gets judged.
  frame->QueryInterface(IMetadataBlockSink::kIid, sink.put_void());
  const bool holdsAny = holds.exif || holds.xmp || holds.iptc;
  ASSERT_EQ(sink != nullptr, holdsAny) << "a format that holds no metadata offers no sink";
  const std::vector<BYTE> exif = WriteExifBlock(CameraTree());
  if (sink) {
    // A sink is offered all three kinds, also those its format lacks: PNG has to take EXIF and XMP
    // and still refuse IPTC.
    const struct {
      MetadataBlockKind kind;
      std::vector<BYTE> block;
      bool held;
    } blocks[] = {{MetadataBlockExif, exif, holds.exif},
                  {MetadataBlockXmp, std::vector<BYTE>(kXmp.begin(), kXmp.end()), holds.xmp},
                  {MetadataBlockIptc, kIptc, holds.iptc}};
    for (const auto& b : blocks) {
      EXPECT_EQ(sink->SetMetadataBlock(b.kind, b.block.data(), static_cast<UINT>(b.block.size())),
                b.held ? S_OK : WINCODEC_ERR_UNSUPPORTEDOPERATION)
          << "kind " << b.kind;
    }
    // The first four bytes are a valid little-endian TIFF header, but the directory offset after
    // them is 0xFFFF, or 65535, in a block of eight bytes. So the refusal has to come from
    // following the offset and not from the signature.
    const BYTE garbage[] = {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0};
    if (holds.exif) {  // refused, and the good block stays
      EXPECT_EQ(sink->SetMetadataBlock(MetadataBlockExif, garbage, sizeof garbage),
                WINCODEC_ERR_BADMETADATAHEADER);
    }
  }
  ASSERT_EQ(frame->WriteSource(pixels.get(), nullptr), S_OK);
  ASSERT_EQ(frame->Commit(), S_OK);
  ASSERT_EQ(encoder->Commit(), S_OK);

  if (holds.exif) {  // stored once: a second copy after the pixels would contradict a rewritten first one
    // Searching the raw bytes requires the block to be stored uncompressed. The maker's name
    // stands once in CameraTree and in neither of the other blocks, so a second match means a
    // second copy.
    const std::string file(stream->bytes().begin(), stream->bytes().end());
    const size_t first = file.find("Canon");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(file.find("Canon", first + 1), std::string::npos);
  }
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(test::OpenDecoder(codec.createDecoder, stream->bytes(), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> decoded;
  ASSERT_EQ(decoder->GetFrame(0, decoded.put()), S_OK);
  ComPtr<IMetadataBlockSource> source;
  decoded->QueryInterface(IMetadataBlockSource::kIid, source.put_void());
  ASSERT_EQ(source != nullptr, holdsAny);
  if (!source) return;

  const std::vector<BYTE> exifBack = BlockOf(source.get(), MetadataBlockExif);
  ASSERT_EQ(!exifBack.empty(), holds.exif);
  if (holds.exif) {
    // Built afresh, then given the one change an encoder is expected to make: the stale pixel
    // dimensions become 40 x 24.
    ExifTree want = CameraTree();
    want.SetPixelDimensions(kWidth, kHeight);
    ExifTree got;
    ASSERT_EQ(ReadExifBlock(exifBack, &got), S_OK);
    // An orientation added by the codec would make the entry counts differ, and ExpectSameIfd
    // would stop before comparing a value.
    got.primary.Remove(exif_tag::kOrientation);  // the orientation is the format's business
    ExpectSameIfd(want.primary, got.primary, "IFD0");
    ExpectSameIfd(want.exif, got.exif, "Exif IFD");
    ExpectSameIfd(want.interop, got.interop, "interoperability IFD");
    ExpectSameIfd(want.gps, got.gps, "GPS IFD");
  }
  const std::vector<BYTE> xmpBack = BlockOf(source.get(), MetadataBlockXmp);
  EXPECT_EQ(std::string(xmpBack.begin(), xmpBack.end()), holds.xmp ? kXmp : "");
  EXPECT_EQ(BlockOf(source.get(), MetadataBlockIptc), holds.iptc ? kIptc : std::vector<BYTE>{});
}

// Reads from the highest byte down, so the bytes 0x10, 0x27 give 0x2710. at() throws on an offset
// past the end, which turns a bad pointer in the file into a test failure instead of a stray read.
uint32_t Le(const std::vector<uint8_t>& file, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | file.at(at + i);
  return v;
}

// The value of tag in the little-endian directory at ifd, if it has one.
std::optional<uint32_t> EntryValue(const std::vector<uint8_t>& file, uint32_t ifd, uint16_t tag) {
  // A directory is a 2-byte count followed by 12-byte entries, each with its tag at 0 and its
  // value field at 8. Entry 2 thus starts at ifd + 26 and its value at ifd + 34. The field is
  // returned raw, which for the pointer tags is a file offset.
  const uint32_t count = Le(file, ifd, 2);
  for (uint32_t i = 0; i < count; ++i) {
    if (Le(file, ifd + 2 + 12 * i, 2) == tag) return Le(file, ifd + 2 + 12 * i + 8, 4);
  }
  return std::nullopt;
}

// libjxr keeps where it puts the interoperability IFD's pointer in 16 bits:
// behind 64 KiB of XMP it wrote the pointer elsewhere, past its buffer, and
// left a pointer to nowhere in the file. The Exif IFD must stay whole, and
// any interoperability pointer left must lead to a directory.
TEST(HdPhotoMetadata, ALargeXmpPacketCostsNoPointerItsPlace) {
  const CodecEntry* codec = FindCodecByExtension(L"hdp");
  ASSERT_NE(codec, nullptr);
  ExifTree tree = CameraTree();
  // Splices a 70000-character XML comment in before the closing tags. The packet stays well formed
  // and is longer than the 65536 bytes that 16 bits can address.
  const std::string xmp = kXmp.substr(0, kXmp.size() - 22) + "<!--" + std::string(70000, 'x') + "-->" +
                          kXmp.substr(kXmp.size() - 22);
  ComPtr<IWICBitmap> pixels = test::NoisyBgraBitmap(16, 16, 5);
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ComPtr<IWICBitmapFrameEncode> frame;
  ASSERT_EQ(test::OpenEncoder(codec->createEncoder, &encoder, &stream), S_OK);
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  ComPtr<IMetadataBlockSink> sink;
  ASSERT_EQ(frame->QueryInterface(IMetadataBlockSink::kIid, sink.put_void()), S_OK);
  const std::vector<BYTE> exif = WriteExifBlock(tree);
  ASSERT_EQ(sink->SetMetadataBlock(MetadataBlockExif, exif.data(), static_cast<UINT>(exif.size())), S_OK);
  ASSERT_EQ(sink->SetMetadataBlock(MetadataBlockXmp, reinterpret_cast<const BYTE*>(xmp.data()),
                                   static_cast<UINT>(xmp.size())),
            S_OK);
  ASSERT_EQ(frame->WriteSource(pixels.get(), nullptr), S_OK);
  ASSERT_EQ(frame->Commit(), S_OK);
  ASSERT_EQ(encoder->Commit(), S_OK);

  const std::vector<uint8_t>& file = stream->bytes();
  const uint32_t exifIfd = EntryValue(file, Le(file, 4, 4), exif_tag::kExifIfd).value_or(0);
  // Shows that the directory really lies behind the packet, where offsets no longer fit 16 bits. A
  // missing pointer became 0 above and fails here too.
  ASSERT_GT(exifIfd, 70000u);
  // No pointer at all is accepted. One that is present must leave room for the 2-byte count read
  // below, and that count must match the directory that went in.
  if (const std::optional<uint32_t> interop = EntryValue(file, exifIfd, exif_tag::kInteropIfd)) {
    ASSERT_GT(*interop, 0u) << "the interoperability pointer leads nowhere";
    ASSERT_LT(*interop + 2u, file.size()) << "the interoperability pointer leads outside the file";
    EXPECT_EQ(Le(file, *interop, 2), tree.interop.entries.size());
  }
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> decoded;
  ComPtr<IMetadataBlockSource> source;
  ASSERT_EQ(test::OpenDecoder(codec->createDecoder, file, &decoder), S_OK);
  ASSERT_EQ(decoder->GetFrame(0, decoded.put()), S_OK);
  ASSERT_EQ(decoded->QueryInterface(IMetadataBlockSource::kIid, source.put_void()), S_OK);
  ExifTree back;
  ASSERT_EQ(ReadExifBlock(BlockOf(source.get(), MetadataBlockExif), &back), S_OK);
  // Done only now, so that the block given to the encoder still carried 4096. The interoperability
  // directory is left out of the comparison because its pointer may be gone.
  tree.SetPixelDimensions(16, 16);
  ExpectSameIfd(tree.exif, back.exif, "Exif IFD");
  ExpectSameIfd(tree.gps, back.gps, "GPS IFD");
  const std::vector<BYTE> xmpBack = BlockOf(source.get(), MetadataBlockXmp);
  EXPECT_EQ(std::string(xmpBack.begin(), xmpBack.end()), xmp);
}

// Entries without an encoder are skipped. The pointers lead into the registry itself, so the loop
// variable has to stay a reference: a copy would be gone after its pass. A newly registered
// encoder is tested without further work, and is expected to hold nothing until kHolds lists it.
std::vector<const CodecEntry*> Writers() {
  std::vector<const CodecEntry*> writers;
  for (const CodecEntry& codec : RegisteredCodecs()) {
    if (codec.createEncoder) writers.push_back(&codec);
  }
  return writers;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, MetadataRoundTrip, ::testing::ValuesIn(Writers()),
                         [](const auto& info) {
                           // "JPEG XL Encoder" and "JPEG Encoder" are two cases.
                           const std::string name = WideToUtf8(info.param->encoderName);
                           // Cutting at the last " Encoder" leaves "JPEG XL" and "JPEG". A name
                           // without that ending is kept whole, since substr takes npos as the
                           // full length.
                           return test::CaseName(name.substr(0, name.rfind(" Encoder")));
                         });

}  // namespace
