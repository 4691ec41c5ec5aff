// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A photograph's metadata through the engine and the real imaging layer:
// what each policy keeps, what each output format can hold, and exiftool's
// view of the files after TIFF -> HD Photo -> TIFF and JPEG -> HD Photo -> TIFF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/wic_transcoder.h"
#include "imaging/codec_kit/exif_tree.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/factory.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Builds a small JPEG with known EXIF, XMP and IPTC blocks, converts it with CWicTranscoder and
// reads the blocks back through the imaging factory's decoder. SetUp writes the photograph into a
// temporary folder, Convert produces a file and stores the reported losses in the fixture, and
// Read gathers the first frame's blocks into a Found. Since each Convert replaces losses, a test
// must check them before converting again. The last test compares exiftool's listings of source
// and result instead, and is skipped where exiftool or the corpus is absent.
const std::string kXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "dc:title=\"Cups\" exif:GPSLatitude=\"56,9.36N\"/></rdf:RDF></x:xmpmeta>";
// The bytes 0, 6 give the length of the six letters after them; change text and length together.
const std::vector<BYTE> kIptc = {0x1C, 2, 90, 0, 6, 'A', 'a', 'r', 'h', 'u', 's'};

// Puts entries into the primary, EXIF and GPS directories alike, so that a policy which empties
// one of them can be told from one that empties another.
ExifTree PhotoTree() {
  ExifTree tree;
  tree.primary.Set(ExifTextEntry(0x010F, "SONY"));
  tree.primary.Set(ExifTextEntry(0x013B, "Ann Example"));
  // Orientation 1 means the pixels are stored as shown, so no target has a reason to turn them.
  tree.SetOrientation(1);
  // Type 5 is TIFF's rational: two 32-bit numbers, low byte first here, 1 and 0x280, which makes
  // 1/640.
  tree.exif.Set(ExifEntry{0x829A, 5, 1, {1, 0, 0, 0, 0x80, 2, 0, 0}});
  tree.gps.Set(ExifTextEntry(0x0001, "N"));
  return tree;
}

// A block the file lacks stays empty. any separates a file that offered blocks but held none from
// one that could not be opened or has no block interface.
struct Found {
  ExifTree exif;
  std::string xmp;
  std::vector<BYTE> iptc;
  bool any = false;  // the frame offered its blocks
};

class MetadataTranscode : public ::testing::Test {
 protected:
  // A failed ASSERT inside WritePhoto leaves only that method, but gtest does not run the test
  // body after a fatal failure in SetUp.
  void SetUp() override {
    ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
    photo = dir / "photo.jpg";
    WritePhoto(photo);
  }

  // A small JPEG that holds EXIF with GPS, XMP with a position, and IPTC.
  void WritePhoto(const fs::path& path) {
    ComPtr<IWICBitmap> pixels = NoisyBgraBitmap(48, 32, 3);
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<MemoryStream> stream;
    ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_EQ(OpenEncoder(CreateJpegEncoder, &encoder, &stream), S_OK);
    ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
    ASSERT_EQ(frame->Initialize(nullptr), S_OK);
    ComPtr<IMetadataBlockSink> sink;
    // The sink is a further interface of the frame encoder. In a JPEG the metadata segments
    // precede the pixel data, so all three blocks are set before WriteSource.
    ASSERT_EQ(frame->QueryInterface(IMetadataBlockSink::kIid, sink.put_void()), S_OK);
    const std::vector<BYTE> exif = WriteExifBlock(PhotoTree());
    ASSERT_EQ(sink->SetMetadataBlock(MetadataBlockExif, exif.data(), static_cast<UINT>(exif.size())), S_OK);
    ASSERT_EQ(sink->SetMetadataBlock(MetadataBlockXmp, reinterpret_cast<const BYTE*>(kXmp.data()),
                                     static_cast<UINT>(kXmp.size())),
              S_OK);
    ASSERT_EQ(sink->SetMetadataBlock(MetadataBlockIptc, kIptc.data(), static_cast<UINT>(kIptc.size())), S_OK);
    ASSERT_EQ(frame->WriteSource(pixels.get(), nullptr), S_OK);
    // The frame is committed before its encoder, and the stream's bytes are taken only after both,
    // when the file is complete.
    ASSERT_EQ(frame->Commit(), S_OK);
    ASSERT_EQ(encoder->Commit(), S_OK);
    WriteFileBytes(path, stream->bytes());
  }

  // Without a policy, the transcoder's own, which the dialog uses.
  bool Convert(const fs::path& input, const GUID& container, const fs::path& output,
               std::optional<MetadataPolicy> policy = std::nullopt) {
    // A new transcoder for each call keeps a policy set by one conversion from reaching the next.
    CWicTranscoder transcoder;
    transcoder.SetLossless(true);
    if (policy) transcoder.SetMetadataPolicy(*policy);
    const bool converted =
        transcoder.Transcode(factory, input.wstring().c_str(), container, output.wstring().c_str());
    // Copied on failure as well, and while the transcoder still exists.
    losses = transcoder.GetMetadataLosses();
    return converted;
  }

  // Reports a failure through Found rather than an assertion: each step runs only if the one
  // before produced an object, so any failure on the way to the source ends in any being false.
  Found Read(const fs::path& file) {
    Found found;
    ComPtr<IWICBitmapDecoder> decoder;
    factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                       WICDecodeMetadataCacheOnDemand, decoder.put());
    ComPtr<IWICBitmapFrameDecode> frame;
    if (decoder) decoder->GetFrame(0, frame.put());
    ComPtr<IMetadataBlockSource> source;
    if (frame) frame->QueryInterface(IMetadataBlockSource::kIid, source.put_void());
    if (!source) return found;
    found.any = true;
    // Asks twice: first with no buffer to learn the size, then with a buffer of that size. For
    // kIptc kept whole, the first call gives 11 and the second fills 11 bytes. A failing first
    // call counts as an absent block and yields an empty vector.
    const auto block = [&](MetadataBlockKind kind) {
      UINT size = 0;
      if (FAILED(source->GetMetadataBlock(kind, MetadataBlockAsRead, 0, nullptr, &size)))
        return std::vector<BYTE>{};
      std::vector<BYTE> bytes(size);
      EXPECT_EQ(source->GetMetadataBlock(kind, MetadataBlockAsRead, size, bytes.data(), &size), S_OK);
      return bytes;
    };
    const std::vector<BYTE> exif = block(MetadataBlockExif);
    // An absent block is a valid result here, so it must not reach the parser and count as a parse
    // failure.
    if (!exif.empty()) {
      EXPECT_EQ(ReadExifBlock(exif, &found.exif), S_OK);
    }
    const std::vector<BYTE> xmp = block(MetadataBlockXmp);
    found.xmp.assign(xmp.begin(), xmp.end());
    found.iptc = block(MetadataBlockIptc);
    return found;
  }

  ComPtr<IWICImagingFactory> factory;
  TempDir dir;
  fs::path photo;
  std::vector<MetadataLoss> losses;
};

// What each policy leaves, through each format that holds metadata, and
// through HD Photo on to TIFF.
TEST_F(MetadataTranscode, EachPolicyRemovesWhatItSaysAndNothingElse) {
  // Each flag says whether that item must still be there afterwards. The first two rows expect the
  // same, which pins the transcoder's default to the behaviour of Keep.
  const struct {
    const char* name;
    std::optional<MetadataPolicy> policy;
    // xmp and xmpGps are separate because WithoutGps must take the position out of the packet and
    // leave the rest, not drop the packet.
    bool gps, xmp, xmpGps, iptc, artist;
  } kPolicies[] = {
      {"the dialog's", std::nullopt, true, true, true, true, true},
      {"keep", MetadataPolicy::Keep, true, true, true, true, true},
      {"no GPS", MetadataPolicy::WithoutGps, false, true, false, true, true},
      {"strip", MetadataPolicy::Strip, false, false, false, false, false},
  };
  const struct {
    const char* name;
    GUID container;
    const char* extension;
    bool iptc;
  } kOutputs[] = {{"TIFF", GUID_ContainerFormatTiff, ".tif", true},
                  {"HD Photo", GUID_ContainerFormatWmp, ".hdp", true},
                  {"JPEG", GUID_ContainerFormatJpeg, ".jpg", true},
                  {"PNG", GUID_ContainerFormatPng, ".png", false}};
  for (const auto& p : kPolicies) {
    for (const auto& o : kOutputs) {
      const std::string where = std::string(p.name) + " to " + o.name;
      // Policy name and extension together differ in all 16 runs, so no run can read a file left
      // by another.
      const fs::path output = dir / (std::string("out-") + p.name + o.extension);
      ASSERT_TRUE(Convert(photo, o.container, output, p.policy)) << where;
      const Found found = Read(output);
      ASSERT_TRUE(found.any) << where;
      // Comparing the two booleans catches both mistakes: a block that should have gone and one
      // that should have stayed.
      EXPECT_EQ(!found.exif.gps.empty(), p.gps) << where;
      EXPECT_EQ(found.exif.primary.Find(0x013B) != nullptr, p.artist) << where;
      // The artist flag serves here too, since the exposure and the artist share their fate under
      // each of these policies.
      EXPECT_EQ(!found.exif.exif.empty(), p.artist) << where << ": the exposure is EXIF";
      EXPECT_EQ(!found.xmp.empty(), p.xmp) << where;
      // The text must survive in exactly this attribute form; a codec that rewrote the title as an
      // element would fail here.
      EXPECT_EQ(found.xmp.find("dc:title=\"Cups\"") != std::string::npos, p.xmp) << where;
      // The only GPS in kXmp is the name of its latitude attribute, so finding the word means the
      // position is still there.
      EXPECT_EQ(found.xmp.find("GPS") != std::string::npos, p.xmpGps) << where;
      EXPECT_EQ(found.iptc == kIptc, p.iptc && o.iptc) << where;
      // Only PNG, which has no place for IPTC, tells of a loss, and never when stripping.
      const bool lost = !o.iptc && p.iptc;
      // PNG with Keep gives true and one loss; PNG with Strip gives false and none, because a
      // block nobody wanted kept is not lost. The size is asserted because losses[0] is read next.
      ASSERT_EQ(losses.size(), lost ? 1u : 0u) << where;
      if (lost) {
        // kinds holds one bit for each block kind, so equality also proves that no other kind was
        // reported.
        EXPECT_EQ(losses[0].kinds, 1u << MetadataBlockIptc) << where;
      }
    }
  }
}

TEST_F(MetadataTranscode, FormatsThatHoldNoneSaySoUnlessStripped) {
  for (const auto& [container, extension] :
       {std::pair{GUID_ContainerFormatBmp, ".bmp"}, std::pair{GUID_ContainerFormatGif, ".gif"}}) {
    ASSERT_TRUE(Convert(photo, container, dir / (std::string("out") + extension)));
    ASSERT_EQ(losses.size(), 1u) << extension;
    // All three blocks are told of in a single entry, as three bits of one mask.
    EXPECT_EQ(losses[0].kinds, 1u << MetadataBlockExif | 1u << MetadataBlockXmp | 1u << MetadataBlockIptc);
    ASSERT_TRUE(
        Convert(photo, container, dir / (std::string("stripped") + extension), MetadataPolicy::Strip));
    EXPECT_TRUE(losses.empty()) << extension;
  }
}

// A maker note with offsets from the old file's start cannot move: it goes,
// the rest stays, and the loss is told unless everything was stripped.
TEST_F(MetadataTranscode, AMakerNoteThatCannotMoveIsToldOf) {
  ExifTree tree = PhotoTree();
  // The explicit length 6 is needed because the text contains zero bytes, at the first of which a
  // plain C string would end. With the 40 letters the note is 46 bytes long.
  const std::string note =
      std::string("\x02\x00\x01\x00\x03\x00", 6) + std::string(40, 'c');  // Canon's: no header
  // Type 7 is TIFF's undefined type of one byte an item, so the count equals the note's size in
  // bytes.
  tree.exif.Set(ExifEntry{exif_tag::kMakerNote, 7, static_cast<uint32_t>(note.size()),
                          std::vector<BYTE>(note.begin(), note.end())});
  // Written as a camera writes it, the note in place: our own encoders never keep such a note.
  std::vector<uint8_t> jpeg = ReadFileBytes(photo);
  // The marker, two length bytes still to be filled in, and the prefix that marks the segment as
  // EXIF.
  std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  const std::vector<BYTE> exif = WriteExifBlock(tree);
  segment.insert(segment.end(), exif.begin(), exif.end());
  // A JPEG segment's length is stored high byte first and counts itself but not the two marker
  // bytes, hence the minus 2. A segment of 300 bytes in all states 298, stored as 1 and 0x2A. It
  // can be computed only after the EXIF bytes are appended, and must fit into 16 bits.
  segment[2] = static_cast<uint8_t>((segment.size() - 2) >> 8);
  segment[3] = static_cast<uint8_t>(segment.size() - 2);
  // The offset of 2 steps over the start-of-image marker, which must stay first in the file.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());  // first, so it is the EXIF read
  const fs::path canon = dir / "canon.jpg";
  WriteFileBytes(canon, jpeg);
  // told is whether this policy must report the note: the default must, while Strip gave up all
  // metadata anyway.
  for (const auto& [policy, told] :
       {std::pair{std::optional<MetadataPolicy>{}, true},
        std::pair{std::optional<MetadataPolicy>{MetadataPolicy::Strip}, false}}) {
    ASSERT_TRUE(Convert(canon, GUID_ContainerFormatTiff, dir / "canon.tif", policy));
    ASSERT_EQ(losses.size(), told ? 1u : 0u);
    if (told) {
      EXPECT_TRUE(losses[0].makerNote);
      // The note has a flag of its own; the bit for EXIF stays clear because the block as a whole
      // was carried over.
      EXPECT_EQ(losses[0].kinds, 0u);
    }
  }
  const Found found = Read(dir / "canon.tif");
  EXPECT_EQ(found.exif.exif.Find(exif_tag::kMakerNote), nullptr);
}

TEST_F(MetadataTranscode, SurvivesHdPhotoBetweenTwoTiffs) {
  const fs::path tiff = dir / "a.tif", hdp = dir / "b.hdp", back = dir / "c.tif";
  // Each step reads the file the step before wrote, so a failed conversion has to end the test.
  ASSERT_TRUE(Convert(photo, GUID_ContainerFormatTiff, tiff));
  ASSERT_TRUE(Convert(tiff, GUID_ContainerFormatWmp, hdp));
  ASSERT_TRUE(Convert(hdp, GUID_ContainerFormatTiff, back));
  const Found first = Read(tiff), last = Read(back);
  // Compares the two trees by their serialized bytes, which covers every entry written. Both sides
  // come from TIFF files, so differences between JPEG and TIFF do not enter.
  EXPECT_EQ(WriteExifBlock(first.exif), WriteExifBlock(last.exif));
  EXPECT_EQ(first.xmp, last.xmp);
  EXPECT_EQ(first.iptc, last.iptc);
  // Two empty trees would also have compared equal; this shows that there was something to
  // preserve.
  EXPECT_FALSE(last.exif.gps.empty());
}

// exiftool's lines for what describes the picture: the EXIF, GPS,
// interoperability, XMP and IPTC groups, and IFD0's descriptive tags;
// not what describes the encoding (sizes, offsets, compression, software)
// or the camera maker's own notes.
std::set<std::string> DescribingTags(const fs::path& file) {
  // -a keeps tags that occur more than once, -G1 starts each line with its group in brackets, and
  // -s prints tag names instead of descriptions. The filters below rely on that layout.
  std::string output;
  EXPECT_EQ(RunCommand("exiftool -a -G1 -s " + Quoted(file.string()), &output), 0) << output;
  // The XMP entry has no closing bracket, so it matches the group of every XMP namespace.
  static const char* kGroups[] = {"[ExifIFD]", "[GPS]", "[InteropIFD]", "[XMP-", "[IPTC]"};
  // The space after Make and Model keeps longer tag names that begin with these words from
  // matching.
  static const char* kIfd0[] = {"ImageDescription", "Make ", "Model ", "ModifyDate", "Artist", "Copyright"};
  // These win over the groups above: a line in [ExifIFD] with ExifImageWidth is left out. The run
  // of spaces in the last entry must match exiftool's column padding exactly.
  static const char* kEncoding[] = {"ExifImageWidth", "ExifImageHeight", "XMPToolkit",
                                    "[XMP-dc]        Format"};
  // A set makes the order of the lines and exact repeats irrelevant, and gives the sorted ranges
  // that set_difference requires.
  std::set<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto has = [&](const char* word) { return line.find(word) != std::string::npos; };
    // rfind with position 0 can match only at the start of the line, so a group name inside a
    // value does not count.
    const bool describing =
        std::any_of(std::begin(kGroups), std::end(kGroups),
                    [&](const char* g) { return line.rfind(g, 0) == 0; }) ||
        (line.rfind("[IFD0]", 0) == 0 && std::any_of(std::begin(kIfd0), std::end(kIfd0), has));
    if (describing && std::none_of(std::begin(kEncoding), std::end(kEncoding), has)) lines.insert(line);
  }
  return lines;
}

TEST_F(MetadataTranscode, ExiftoolSeesTheSameValuesAfterHdPhoto) {
  if (!Installed("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  // A photograph as a camera and a catalogue program leave it, written by exiftool itself.
  const fs::path camera = dir / "camera.jpg";
  // Works on a copy because exiftool then changes the file in place; the corpus must stay as it
  // is.
  fs::copy_file(CorpusDir() / "other" / "testorig.jpg", camera);
  std::string output;
  ASSERT_EQ(
      RunCommand("exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS 70D' -Artist=Ann "
                 "'-Copyright=(c) Ann' '-ImageDescription=Cups on a shelf' '-ModifyDate=2015:11:12 19:31:21' "
                 "'-DateTimeOriginal=2015:10:29 15:44:44' -ExposureTime=1/4000 -FNumber=2.0 -ISO=100 "
                 "-LensModel='EF50mm f/1.8 II' -GPSLatitude=56.156 -GPSLatitudeRef=N -GPSLongitude=10.208 "
                 "-GPSLongitudeRef=E -GPSMapDatum=WGS-84 -InteropIndex=R98 -XMP-dc:Title=Cups "
                 "-XMP-dc:Subject=kitchen -XMP-xmp:Rating=4 -IPTC:Keywords=cups -IPTC:Keywords=shelf "
                 "-IPTC:City=Aarhus " +
                     Quoted(camera.string()),
                 &output),
      0)
      << output;
  std::vector<fs::path> photos = {camera};
  // A real camera's photograph with GPS, where Debian's wallpapers are installed.
  const fs::path wallpaper = "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg";
  // Without the wallpaper the test still runs, on the prepared photograph alone.
  if (fs::exists(wallpaper)) photos.push_back(wallpaper);
  for (const fs::path& source : photos) {
    const std::string name = source.stem().string();
    // Two routes start from each source: a, b and c go through a first TIFF, d and e straight to
    // HD Photo. The stem in each name keeps the sources apart.
    const fs::path tiff = dir / (name + "-a.tif"), hdp1 = dir / (name + "-b.hdp"),
                   back1 = dir / (name + "-c.tif");
    const fs::path hdp2 = dir / (name + "-d.hdp"), back2 = dir / (name + "-e.tif");
    ASSERT_TRUE(Convert(source, GUID_ContainerFormatTiff, tiff)) << source;
    ASSERT_TRUE(Convert(tiff, GUID_ContainerFormatWmp, hdp1));
    ASSERT_TRUE(Convert(hdp1, GUID_ContainerFormatTiff, back1));
    ASSERT_TRUE(Convert(source, GUID_ContainerFormatWmp, hdp2));
    ASSERT_TRUE(Convert(hdp2, GUID_ContainerFormatTiff, back2));
    const std::set<std::string> original = DescribingTags(source);
    // Had exiftool listed nothing, the empty sets would match and prove nothing, so the source
    // must first show more than 20 lines.
    EXPECT_GT(original.size(), 20u) << source << ": the fixture holds what it should";
    EXPECT_TRUE(std::any_of(original.begin(), original.end(),
                            [](const std::string& l) { return l.rfind("[GPS]", 0) == 0; }));
    for (const auto& [route, file] :
         {std::pair{"TIFF -> HD Photo -> TIFF", back1}, std::pair{"JPEG -> HD Photo -> TIFF", back2}}) {
      const std::set<std::string> got = DescribingTags(file);
      std::vector<std::string> missing, added;
      // Each line holds both tag and value, so a changed value appears twice: the old line under
      // missing and the new one under added. From {A, B} to {B, C}, A is missing and C is added.
      std::set_difference(original.begin(), original.end(), got.begin(), got.end(),
                          std::back_inserter(missing));
      std::set_difference(got.begin(), got.end(), original.begin(), original.end(),
                          std::back_inserter(added));
      // Does not stop the loop, so one run reports both routes for each photograph.
      EXPECT_TRUE(missing.empty() && added.empty()) << source << ", " << route << ":\nmissing:\n"
                                                    << ::testing::PrintToString(missing) << "\nadded:\n"
                                                    << ::testing::PrintToString(added);
    }
  }
}

}  // namespace
}  // namespace vexmora::test
