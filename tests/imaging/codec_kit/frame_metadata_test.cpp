// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/frame_metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vexmora::FrameMetadata;

// The span only borrows text's bytes, so whatever backs it must live until the call that takes it
// returns. A literal passed here becomes a string_view that stops at its first NUL: "\x1c\x02"
// gives 2 bytes.
std::span<const BYTE> Bytes(std::string_view text) {
  return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

// kHead binds the prefixes x and rdf but not exif, so each description has to declare the
// namespace of its own properties.
constexpr std::string_view kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
constexpr std::string_view kTail = "</rdf:RDF></x:xmpmeta>";

std::string Packet(std::string_view description) {
  return std::string(kHead) + std::string(description) + std::string(kTail);
}

// The GPS properties go, however the packet writes them; nothing else does.
TEST(XmpGps, RemovesThePositionAndNothingElse) {
  // Output is compared byte for byte, so the space before a removed attribute must go with it. The
  // second row binds the Exif namespace to ex and the third puts GPSLatitude under urn:mine: a
  // property is matched by its namespace URI, not by its prefix or local name alone.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } kCases[] = {
      {"attributes",
       Packet("<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"48,30.0N\" "
              "exif:GPSLongitude='2,15.0E' exif:FNumber=\"28/10\"/>"),
       Packet("<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:FNumber=\"28/10\"/>")},
      {"elements, nested and empty",
       Packet("<rdf:Description "
              "xmlns:ex=\"http://ns.adobe.com/exif/1.0/\"><ex:GPSLatitude>48,30.0N</ex:GPSLatitude>"
              "<ex:GPSVersionID/><ex:GPSTimeStamp><rdf:Seq><rdf:li>x</rdf:li></rdf:Seq></ex:GPSTimeStamp>"
              "<ex:ISOSpeedRatings>200</ex:ISOSpeedRatings></rdf:Description>"),
       Packet("<rdf:Description xmlns:ex=\"http://ns.adobe.com/exif/1.0/\">"
              "<ex:ISOSpeedRatings>200</ex:ISOSpeedRatings></rdf:Description>")},
      {"a GPS name of another namespace stays",
       Packet("<rdf:Description xmlns:my=\"urn:mine\" my:GPSLatitude=\"1\"/>"),
       Packet("<rdf:Description xmlns:my=\"urn:mine\" my:GPSLatitude=\"1\"/>")},
  };
  for (const auto& c : kCases) {
    std::string out;
    // True is also the answer for the third row, where nothing is removed, so it means the packet
    // could be processed, not that it held a position.
    ASSERT_TRUE(vexmora::RemoveXmpGps(c.in, &out)) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST(XmpGps, RefusesAPacketItCannotEditSafely) {
  // Packet still appends kTail, so the first packet meets </rdf:RDF> while exif:GPSLatitude is
  // open, and in the second the quoted value runs on to the end of the text.
  for (const std::string& broken :
       {Packet("<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"><exif:GPSLatitude>48"),
        Packet("<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"48")}) {
    std::string out;
    EXPECT_FALSE(vexmora::RemoveXmpGps(broken, &out)) << broken;
  }
}

TEST(IptcRecords, AcceptsWholeDatasetsOnly) {
  // A dataset is the marker 0x1C, record, dataset number, a two-byte big-endian length, then the
  // data: 0, 3 announces the three bytes of "one". With the top bit of the length set, the
  // remaining bits count the length bytes that follow: 0x80, 2, then 0, 2 gives a length of 2 for
  // 'a', 'b'.
  const struct {
    const char* name;
    std::vector<BYTE> records;
    bool valid;
  } kCases[] = {
      {"two datasets", {0x1C, 2, 25, 0, 3, 'o', 'n', 'e', 0x1C, 2, 90, 0, 1, 'P'}, true},
      {"padded with zeros", {0x1C, 2, 25, 0, 1, 'a', 0, 0, 0}, true},
      {"extended length", {0x1C, 2, 25, 0x80, 2, 0, 2, 'a', 'b'}, true},
      {"length past the end", {0x1C, 2, 25, 0, 9, 'a'}, false},
      {"not a dataset marker", {0x1D, 2, 25, 0, 1, 'a'}, false},
      {"extended length of 0 bytes", {0x1C, 2, 25, 0x80, 0}, false},
      {"empty", {}, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(vexmora::IsIptcRecords(c.records), c.valid) << c.name;
}

TEST(FrameMetadata, LeavesOutABlockThatFailsItsCheck) {
  FrameMetadata metadata;
  metadata.AddXmp(Bytes("not a packet"));
  metadata.AddXmp(Bytes("<x:xmpmeta>\xff\xfe</x:xmpmeta>"));  // not UTF-8
  // Marker and record number only; the data ends before a dataset number or a length.
  metadata.AddIptc(Bytes("\x1c\x02"));
  // One check covers all three calls, since a single accepted block would make empty() false.
  EXPECT_TRUE(metadata.empty());
  const std::string packet = Packet("");
  metadata.AddXmp(Bytes(packet));
  EXPECT_EQ(metadata.xmp.size(), packet.size());
}

// What the engine's policies ask of a decoder: without GPS, the GPS IFD and
// the XMP position go; orientation only, nothing but Orientation is left.
TEST(FrameMetadata, GivesEachBlockAsTheOptionsLeaveIt) {
  FrameMetadata metadata;
  metadata.exif.primary.Set(vexmora::ExifTextEntry(0x013B, "Ann"));
  metadata.exif.SetOrientation(6);
  metadata.exif.gps.Set(vexmora::ExifTextEntry(0x0001, "N"));
  const std::string packet =
      Packet("<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"1\"/>");
  metadata.AddXmp(Bytes(packet));
  // Assigned directly, so AddIptc's check does not run; the bytes are one whole dataset with a
  // length of 1.
  metadata.iptc = {0x1C, 2, 25, 0, 1, 'a'};

  std::vector<BYTE> block;
  vexmora::ExifTree tree;
  ASSERT_EQ(MetadataBlockOf(metadata, MetadataBlockExif, MetadataBlockWithoutGps, &block), S_OK);
  // Reading the written block back tests the bytes a caller gets, not the tree held in metadata.
  ASSERT_EQ(vexmora::ReadExifBlock(block, &tree), S_OK);
  EXPECT_TRUE(tree.gps.empty());
  EXPECT_NE(tree.primary.Find(0x013B), nullptr);
  ASSERT_EQ(MetadataBlockOf(metadata, MetadataBlockXmp, MetadataBlockWithoutGps, &block), S_OK);
  EXPECT_EQ(std::string(block.begin(), block.end()).find("GPS"), std::string::npos);
  EXPECT_EQ(MetadataBlockOf(metadata, MetadataBlockIptc, MetadataBlockWithoutGps, &block), S_OK);

  ASSERT_EQ(MetadataBlockOf(metadata, MetadataBlockExif, MetadataBlockOrientationOnly, &block), S_OK);
  ASSERT_EQ(vexmora::ReadExifBlock(block, &tree), S_OK);
  EXPECT_EQ(tree.Orientation(), 6);
  // tree still held the 0x013B entry from the first read, so a count of 1 also needs ReadExifBlock
  // to replace old contents rather than add to them.
  EXPECT_EQ(tree.primary.entries.size(), 1u);
  EXPECT_TRUE(tree.gps.empty());
  for (MetadataBlockKind kind : {MetadataBlockXmp, MetadataBlockIptc}) {
    // S_FALSE passes SUCCEEDED(), so a caller has to tell it from S_OK to know there is no block.
    // The vector held the Exif block until now, so finding it empty shows that it is cleared.
    EXPECT_EQ(MetadataBlockOf(metadata, kind, MetadataBlockOrientationOnly, &block), S_FALSE);
    EXPECT_TRUE(block.empty());
  }
}

}  // namespace
