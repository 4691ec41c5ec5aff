// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/exif_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vexmora::ExifEntry;
using vexmora::ExifIfd;
using vexmora::ExifTree;
using vexmora::ReadExifBlock;
using vexmora::WriteExifBlock;
namespace tag = vexmora::exif_tag;

// A TIFF structure written by hand, in either byte order, as a camera would.
class TiffBuilder {
 public:
  // Writes the 8-byte header, whose last field says that IFD0 starts at 8. The directory must
  // therefore be the next thing appended, unless Set32 changes that offset.
  explicit TiffBuilder(bool little) : little_(little) {
    bytes_ = little ? std::vector<BYTE>{'I', 'I', 42, 0} : std::vector<BYTE>{'M', 'M', 0, 42};
    Put32(8);
  }
  size_t size() const { return bytes_.size(); }
  void Put16(uint32_t v) {
    if (little_) {
      bytes_.insert(bytes_.end(), {BYTE(v), BYTE(v >> 8)});
    } else {
      bytes_.insert(bytes_.end(), {BYTE(v >> 8), BYTE(v)});
    }
  }
  void Put32(uint32_t v) {
    if (little_) {
      bytes_.insert(bytes_.end(), {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)});
    } else {
      bytes_.insert(bytes_.end(), {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)});
    }
  }
  // Appends one 12-byte entry. The last field is written as a 32-bit number, which suits a LONG or
  // an offset; short text placed in it reads in order only in a little-endian block.
  void Entry(uint16_t t, uint16_t type, uint32_t count, uint32_t value) {
    Put16(t);
    Put16(type);
    Put32(count);
    Put32(value);
  }
  // A SHORT entry keeps its value in the first two bytes of the field.
  void ShortEntry(uint16_t t, uint16_t value) {
    Put16(t);
    Put16(3);
    Put32(1);
    Put16(value);
    Put16(0);
  }
  // Appends the characters as they are, without terminator or padding. A caller that needs them
  // has to include them in the view.
  void Bytes(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  // Overwrites four bytes already written, so at + 4 must not exceed size(). It is used to
  // redirect the IFD0 offset at byte 4.
  void Set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = little_ ? BYTE(v >> (8 * i)) : BYTE(v >> (24 - 8 * i));
  }
  std::vector<BYTE>& bytes() { return bytes_; }

 private:
  bool little_;
  std::vector<BYTE> bytes_;
};

// IFD0 (Make, Orientation 6, StripOffsets, the pointers) at 8, Make's text
// at 74, an Exif IFD at 80 with ExposureTime 1/125 (its rational at 98), a
// GPS IFD at 106 with GPSLatitudeRef "N".
std::vector<BYTE> CameraExif(bool little) {
  TiffBuilder b(little);
  // Five entries take 2 + 5 * 12 + 4 = 66 bytes, so the directory at 8 ends at 74, where the text
  // of Make begins.
  b.Put16(5);
  b.Entry(0x010F, 2, 6, 74);
  b.ShortEntry(tag::kOrientation, 6);
  b.Entry(0x0111, 4, 1, 1234);  // StripOffsets: the old file's own structure
  b.Entry(tag::kExifIfd, 4, 1, 80);
  b.Entry(tag::kGpsIfd, 4, 1, 106);
  b.Put32(0);
  // The explicit length keeps the terminator, which the count of 6 includes.
  b.Bytes(std::string_view("Canon\0", 6));
  // The offsets in the entries are constants, so this check fails if a change to the layout moves
  // the directory they point to.
  EXPECT_EQ(b.size(), 80u);
  b.Put16(1);
  // A rational takes 8 bytes and cannot fit in the entry, so the entry holds the offset 80 + 2 +
  // 12 + 4 = 98.
  b.Entry(0x829A, 5, 1, 98);
  b.Put32(0);
  b.Put32(1);
  b.Put32(125);
  EXPECT_EQ(b.size(), 106u);
  b.Put16(1);
  // Two characters fit inside the entry. They are written field by field because Entry would
  // reverse them in a big-endian block.
  b.Put16(0x0001);
  b.Put16(2);
  b.Put32(2);
  b.Bytes(std::string_view("N\0\0\0", 4));
  b.Put32(0);
  return b.bytes();
}

// Gives the form in which the tree holds a rational whatever the order of the source: 1/125
// becomes 01 00 00 00 7D 00 00 00.
std::vector<BYTE> Rational(uint32_t numerator, uint32_t denominator) {
  std::vector<BYTE> v(8);
  for (int i = 0; i < 4; ++i) {
    v[i] = BYTE(numerator >> (8 * i));
    v[4 + i] = BYTE(denominator >> (8 * i));
  }
  return v;
}

TEST(ExifTree, ReadsEitherByteOrderIntoLittleEndianValues) {
  // Both orders are held to the same expectations, so a value left unswapped in the big-endian
  // pass would show.
  for (bool little : {true, false}) {
    const std::vector<BYTE> bytes = CameraExif(little);
    ExifTree tree;
    ASSERT_EQ(ReadExifBlock(bytes, &tree), S_OK) << (little ? "II" : "MM");
    EXPECT_EQ(tree.Orientation(), 6);
    ASSERT_NE(tree.primary.Find(0x010F), nullptr);
    EXPECT_EQ(vexmora::ExifText(*tree.primary.Find(0x010F)), "Canon");
    ASSERT_NE(tree.exif.Find(0x829A), nullptr);
    EXPECT_EQ(tree.exif.Find(0x829A)->value, Rational(1, 125));
    ASSERT_NE(tree.gps.Find(0x0001), nullptr);
    EXPECT_EQ(vexmora::ExifText(*tree.gps.Find(0x0001)), "N");
  }
}

TEST(ExifTree, KeepsOnlyWhatDescribesThePictureFromIfd0) {
  std::vector<BYTE> bytes = CameraExif(true);
  ExifTree tree;
  ASSERT_EQ(ReadExifBlock(bytes, &tree), S_OK);
  EXPECT_EQ(tree.primary.Find(0x0111), nullptr) << "StripOffsets belongs to the old file";
  EXPECT_NE(tree.primary.Find(0x010F), nullptr);
}

// A large TIFF's strip tables run to megabytes: reading its metadata reads
// the directory and what travels, not them.
TEST(ExifTree, ReadsOnlyTheValuesThatTravelFromAFilesDirectory) {
  TiffBuilder b(true);
  b.Put16(2);
  b.Entry(0x010F, 2, 6, 8 + 2 + 24 + 4);
  // The table holds 262144 LONGs of 4 bytes each. The file is enlarged below to contain all of it,
  // so it cannot be skipped merely for lying out of range.
  b.Entry(0x0111, 4, 1u << 18, 4096);  // StripOffsets: a megabyte of offsets
  b.Put32(0);
  b.Bytes(std::string_view("Canon\0", 6));
  std::vector<BYTE> file = b.bytes();
  file.resize(4096 + (4u << 18), 0);
  uint64_t read = 0;
  // Serves reads from memory and adds up the requested bytes. It checks no bounds itself, so the
  // reader has to stay within the size given first.
  const vexmora::ByteSource bytes{file.size(), [&](uint64_t at, uint32_t length, BYTE* out) {
                                    read += length;
                                    std::memcpy(out, file.data() + at, length);
                                    return S_OK;
                                  }};
  vexmora::TiffMetadata found;
  ASSERT_EQ(vexmora::ReadTiffMetadata(bytes, true, 8, &found), S_OK);
  EXPECT_NE(found.tree.primary.Find(0x010F), nullptr);
  // The file's header, directory and Make text together take 44 bytes, which leaves room for small
  // extra reads but none for the table.
  EXPECT_LT(read, 100u);
}

TEST(ExifTree, WritesATreeThatReadsBackTheSame) {
  ExifTree tree;
  tree.primary.Set(vexmora::ExifTextEntry(0x013B, "Ann"));
  tree.SetOrientation(8);
  tree.exif.Set(ExifEntry{0x829A, 5, 1, Rational(1, 250)});
  tree.exif.Set(vexmora::ExifTextEntry(0x9003, "2020:01:02 03:04:05"));
  // The count must equal the 12 bytes given. This note starts with FUJIFILM and states its offsets
  // relative to itself, so it is of a kind that survives the move.
  tree.exif.Set(ExifEntry{0x927C, 7, 12, {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0}});
  tree.interop.Set(vexmora::ExifTextEntry(0x0001, "R98"));
  // Three rationals, for degrees, minutes and seconds, are joined into one 24-byte value; the
  // function is called on the spot to allow that inside the initializer.
  tree.gps.Set(ExifEntry{0x0002, 5, 3, [] {
                           std::vector<BYTE> v = Rational(48, 1);
                           for (auto r : {Rational(30, 1), Rational(0, 1)})
                             v.insert(v.end(), r.begin(), r.end());
                           return v;
                         }()});
  const std::vector<BYTE> bytes = WriteExifBlock(tree);
  ASSERT_FALSE(bytes.empty());
  ExifTree back;
  ASSERT_EQ(ReadExifBlock(bytes, &back), S_OK);
  for (const auto& [name, a, b] :
       {std::tuple{"IFD0", &tree.primary, &back.primary}, std::tuple{"Exif", &tree.exif, &back.exif},
        std::tuple{"interop", &tree.interop, &back.interop}, std::tuple{"GPS", &tree.gps, &back.gps}}) {
    ASSERT_EQ(a->entries.size(), b->entries.size()) << name;
    // Comparing by index means that the order of the entries must survive the round trip as well
    // as their contents.
    for (size_t i = 0; i < a->entries.size(); ++i) {
      EXPECT_EQ(a->entries[i].tag, b->entries[i].tag) << name;
      EXPECT_EQ(a->entries[i].type, b->entries[i].type) << name;
      EXPECT_EQ(a->entries[i].count, b->entries[i].count) << name;
      EXPECT_EQ(a->entries[i].value, b->entries[i].value) << name;
    }
  }
  EXPECT_FALSE(back.makerNoteDropped);
}

// Not even a header is produced, so an empty result tells a caller that there is no block to
// store.
TEST(ExifTree, AnEmptyTreeWritesNothing) { EXPECT_TRUE(WriteExifBlock(ExifTree{}).empty()); }

// A maker note that counts its offsets from the old file's start would
// point at the wrong bytes once moved: it goes, and the tree says so.
TEST(ExifTree, MakerNotesMoveOnlyWhenTheirOffsetsAreTheirOwn) {
  const struct {
    const char* name;
    std::string note;
    bool kept;
  } kCases[] = {
      {"Canon (offsets from the file's start)",
       std::string("\x02\x00\x01\x00\x03\x00", 6) + std::string(20, 'c'), false},
      {"Sony", std::string("SONY DSC \0\0\0", 12) + std::string(20, 's'), false},
      {"Nikon type 3 (its own TIFF header)",
       std::string("Nikon\0\x02\x10\0\0II*\0", 14) + std::string(8, 'n'), true},
      {"Fujifilm", std::string("FUJIFILM\x0c\0\0\0", 12) + std::string(8, 'f'), true},
      {"Apple", std::string("Apple iOS\0\0\x01MM", 14) + std::string(8, 'a'), true},
  };
  for (const auto& c : kCases) {
    ExifTree tree;
    // Type 7 has one-byte elements, so the count is the note's size in bytes. The notes contain
    // NULs, which is why each string is built with an explicit length.
    tree.exif.Set(ExifEntry{tag::kMakerNote, 7, static_cast<uint32_t>(c.note.size()),
                            std::vector<BYTE>(c.note.begin(), c.note.end())});
    tree.exif.Set(vexmora::ExifTextEntry(0x9003, "2020:01:02 03:04:05"));
    ExifTree back;
    // Losing the note is not an error: reading succeeds in both cases, and only makerNoteDropped
    // tells them apart.
    ASSERT_EQ(ReadExifBlock(WriteExifBlock(tree), &back), S_OK) << c.name;
    const ExifEntry* note = back.exif.Find(tag::kMakerNote);
    EXPECT_EQ(note != nullptr, c.kept) << c.name;
    EXPECT_EQ(back.makerNoteDropped, !c.kept) << c.name;
    if (note) {
      EXPECT_EQ(std::string(note->value.begin(), note->value.end()), c.note) << c.name;
    }
    EXPECT_NE(back.exif.Find(0x9003), nullptr) << c.name << ": the rest stays";
  }
}

// Malformed structures: each either fails as a bad header or loses only
// the entry at fault; none reads outside the bytes (ASan would say).
TEST(ExifTree, RefusesOrTrimsMalformedStructures) {
  // Builds just a header and replaces the offset of IFD0, leaving the test case to append whatever
  // directory it wants.
  const auto header = [](uint32_t ifd0) {
    TiffBuilder b(true);
    b.Set32(4, ifd0);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    HRESULT result;
    // Compared only when reading succeeds, so the value in a row that expects a failure has no
    // effect.
    size_t primaryEntries;
  };
  std::vector<Case> cases;
  {
    cases.push_back({"too short for a header", {'I', 'I', 42, 0}, WINCODEC_ERR_BADMETADATAHEADER, 0});
    cases.push_back({"not TIFF", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, WINCODEC_ERR_BADMETADATAHEADER, 0});
  }
  {
    TiffBuilder b = header(4000);
    cases.push_back({"IFD0 past the end", b.bytes(), WINCODEC_ERR_BADMETADATAHEADER, 0});
  }
  {
    TiffBuilder b = header(8);
    // Fifty entries would take 600 bytes, and the block ends right after the count.
    b.Put16(50);  // entries promised, never written
    cases.push_back({"more entries than bytes", b.bytes(), WINCODEC_ERR_BADMETADATAHEADER, 0});
  }
  {
    TiffBuilder b = header(8);
    b.Put16(2);
    b.Entry(tag::kExifIfd, 4, 1, 8);  // the Exif IFD is IFD0 again
    // In little-endian order this packs the text "abc" and its terminator into the value field, so
    // the entry is valid by itself. The loop still makes the whole block fail, rather than costing
    // only the pointer entry.
    b.Entry(0x010F, 2, 4, 'a' | 'b' << 8 | 'c' << 16);
    b.Put32(0);
    cases.push_back({"a loop back to IFD0", b.bytes(), WINCODEC_ERR_BADMETADATAHEADER, 0});
  }
  {
    TiffBuilder b = header(8);
    b.Put16(3);
    // The offset plus 1000 passes 32 bits and would wrap to 744, so the end of the value has to be
    // computed without wrapping.
    b.Entry(0x010F, 2, 1000, 0xFFFFFF00);  // value far outside
    b.Entry(0x0110, 99, 1, 0);             // a type nobody defines
    // The one entry that is sound. It must still be found after the two bad ones, which is why one
    // entry is expected.
    b.Entry(0x013B, 2, 4, 'A' | 'n' << 8 | 'n' << 16);
    b.Put32(0);
    cases.push_back({"entries outside the bytes or of unknown type", b.bytes(), S_OK, 1});
  }
  {
    TiffBuilder b = header(8);
    b.Put16(1);
    b.Entry(0x010F, 2, 0x40000000, 8);  // count * size overflows 32 bits
    b.Put32(0);
    cases.push_back({"a count whose size overflows", b.bytes(), S_OK, 0});
  }
  {
    TiffBuilder b = header(8);
    b.Put16(1);
    b.Entry(0x010F, 2, 0, 0);  // an empty value (UBSan caught the copy of nothing from nowhere)
    b.Put32(0);
    cases.push_back({"an entry of no values", b.bytes(), S_OK, 1});
  }
  for (const Case& c : cases) {
    ExifTree tree;
    EXPECT_EQ(ReadExifBlock(c.bytes, &tree), c.result) << c.name;
    if (SUCCEEDED(c.result)) {
      EXPECT_EQ(tree.primary.entries.size(), c.primaryEntries) << c.name;
    }
  }
}

TEST(ExifTree, ReconcilesOrientationAndSizeWithTheOutput) {
  ExifTree tree;
  tree.exif.Set(ExifEntry{tag::kPixelXDimension, 3, 1, {0x10, 0}});
  tree.SetPixelDimensions(640, 480);
  ASSERT_NE(tree.exif.Find(tag::kPixelXDimension), nullptr);
  // 640 is 0x0280. The source held a two-byte SHORT of 16, and the restated value takes four
  // bytes, low byte first.
  EXPECT_EQ(tree.exif.Find(tag::kPixelXDimension)->value, (std::vector<BYTE>{0x80, 0x02, 0, 0}));
  EXPECT_EQ(tree.exif.Find(tag::kPixelYDimension), nullptr) << "only what the source stated is restated";

  tree.SetOrientation(3);
  EXPECT_EQ(tree.Orientation(), 3);
  // Gives the GPS directory content, so that finding it empty below shows that KeepOrientationOnly
  // cleared it.
  tree.gps.Set(vexmora::ExifTextEntry(0x0001, "N"));
  tree.KeepOrientationOnly();
  EXPECT_EQ(tree.Orientation(), 3);
  EXPECT_TRUE(tree.exif.empty());
  EXPECT_TRUE(tree.gps.empty());
}

}  // namespace
