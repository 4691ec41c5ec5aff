// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/exif_tree.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "imaging/com/out_of_memory.h"

namespace vexmora {
namespace {

// Bounds for untrusted directories: more entries or bytes than any camera
// writes are a malformed or hostile file.
constexpr uint32_t kMaxEntries = 4096;
// 16 MiB for one value; Value leaves a longer one out and the directory's read goes on.
constexpr uint64_t kMaxValueBytes = 16u << 20;
// 64 MiB for all the values one Reader takes in, whichever directories they come from.
constexpr uint64_t kMaxTreeBytes = 64u << 20;

// IFD0 carries the image's own structure besides what describes the
// picture; only the latter travels.
constexpr uint16_t kPrimaryTags[] = {
    0x010D,  // DocumentName
    0x010E,  // ImageDescription
    0x010F,  // Make
    0x0110,  // Model
    exif_tag::kOrientation,
    0x011D,  // PageName
    0x0132,  // DateTime
    0x013B,  // Artist
    0x013C,  // HostComputer
    0x4746,  // Rating
    0x4749,  // RatingPercent
    0x8298,  // Copyright
};

bool IsPrimaryTag(uint16_t tag) {
  return std::find(std::begin(kPrimaryTags), std::end(kPrimaryTags), tag) != std::end(kPrimaryTags);
}

// Maker notes whose offsets count from their own start (or from a TIFF
// header of their own) survive a move; any other may point anywhere.
bool MakerNoteMoves(const std::vector<BYTE>& note) {
  // The lengths are spelled out because a string_view made from a bare literal would end at its
  // first NUL.
  static constexpr std::string_view kSelfRelative[] = {
      std::string_view("Nikon\0\x02", 7), std::string_view("OLYMPUS\0", 8),
      std::string_view("OM SYSTEM\0", 10), std::string_view("FUJIFILM", 8),
      std::string_view("Apple iOS\0", 10)};
  const std::string_view head(reinterpret_cast<const char*>(note.data()), note.size());
  return std::ranges::any_of(kSelfRelative, [head](std::string_view sig) { return head.starts_with(sig); });
}

// Reads TIFF directories into entries whose values are little-endian whatever the file's order,
// IPTC excepted. One Reader serves all directories of a block, so the loop check and the byte
// budget span them. A directory that does not fit fails the read; a value that does not fit loses
// only its entry.
class Reader {
 public:
  Reader(const ByteSource& bytes, bool littleEndian) : bytes_(bytes), little_(littleEndian) {}

  // keep says which entries' values are read at all; null keeps every one.
  HRESULT Ifd(uint64_t offset, std::vector<ExifEntry>* entries,
              std::vector<std::pair<uint16_t, uint64_t>>* pointers, bool (*keep)(uint16_t tag) = nullptr) {
    // Any second visit counts: EXIF and GPS pointers to the same offset also end in this error.
    if (!visited_.insert(offset).second) return WINCODEC_ERR_BADMETADATAHEADER;  // a loop
    BYTE countBytes[2];
    if (offset + 2 > bytes_.size) return WINCODEC_ERR_BADMETADATAHEADER;
    if (HRESULT hr = bytes_.read(offset, 2, countBytes); FAILED(hr)) return hr;
    const uint32_t count = U16(countBytes);
    // The whole table must lie inside the block before memory is taken for it, at most 4096 * 12 =
    // 49152 bytes. The link to a next IFD, after the table, is neither required nor read.
    if (count > kMaxEntries || offset + 2 + uint64_t{count} * 12 > bytes_.size)
      return WINCODEC_ERR_BADMETADATAHEADER;
    std::vector<BYTE> table(size_t{count} * 12);
    if (count) {
      if (HRESULT hr = bytes_.read(offset + 2, static_cast<uint32_t>(table.size()), table.data()); FAILED(hr))
        return hr;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const BYTE* e = table.data() + size_t{i} * 12;
      ExifEntry entry;
      entry.tag = U16(e);
      entry.type = U16(e + 2);
      entry.count = U32(e + 4);
      // Pointers are kept apart from the entries because their offsets are void once the
      // directories move; AppendIfd writes new ones.
      if (entry.tag == exif_tag::kExifIfd || entry.tag == exif_tag::kGpsIfd ||
          entry.tag == exif_tag::kInteropIfd) {
        // Types 4 (LONG) and 13 (IFD) both hold a four-byte offset in the entry itself. A pointer
        // of any other shape is dropped, and its directory goes unread.
        if ((entry.type == 4 || entry.type == 13) && entry.count == 1)
          pointers->emplace_back(entry.tag, U32(e + 8));
        continue;
      }
      if (keep && !keep(entry.tag)) continue;  // a TIFF's strip tables are never read
      // S_FALSE is a success code, so FAILED alone would let an entry meant to be left out into
      // the list.
      if (HRESULT hr = Value(e, &entry); hr == S_FALSE) {
        continue;
      } else if (FAILED(hr)) {
        return hr;
      }
      entries->push_back(std::move(entry));
    }
    return S_OK;
  }

  // S_FALSE for an entry to leave out.
  HRESULT Value(const BYTE* e, ExifEntry* entry) {
    const uint32_t unit = ExifTypeSize(entry->type);
    if (unit == 0) return S_FALSE;
    // Widened first: eight-byte units with a count of 0x20000000 make 2^32, which would wrap to 0
    // in 32 bits and pass the limits.
    const uint64_t length = uint64_t{unit} * entry->count;
    if (length > kMaxValueBytes || total_ + length > kMaxTreeBytes) return S_FALSE;
    // A value outside the block is left out before any memory is given to it.
    if (length > 4 && U32(e + 8) + length > bytes_.size) return S_FALSE;
    entry->value.resize(length);
    if (length == 0) {
      // nothing to copy; a null buffer may not reach memcpy
    } else if (length <= 4) {
      // Up to four bytes sit in the entry's own value field, from its first byte on; for longer
      // values that field is an offset from the start of the block.
      std::memcpy(entry->value.data(), e + 8, length);
    } else {
      const uint64_t at = U32(e + 8);
      if (HRESULT hr = bytes_.read(at, static_cast<uint32_t>(length), entry->value.data()); FAILED(hr))
        return hr;
    }
    // Entries left out above cost nothing against the tree's limit.
    total_ += length;
    // IPTC records are bytes, though TIFF writers often call them LONGs.
    if (!little_ && entry->tag != exif_tag::kIptc) SwapToLittle(entry);
    return S_OK;
  }

  HRESULT Raw(uint64_t at, uint64_t length, std::vector<BYTE>* out) {
    if (length == 0 || length > kMaxValueBytes || at + length > bytes_.size) return S_FALSE;
    out->resize(length);
    return bytes_.read(at, static_cast<uint32_t>(length), out->data());
  }

  uint16_t U16(const BYTE* p) const {
    return little_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
  }
  uint32_t U32(const BYTE* p) const {
    return little_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                   : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
  }

 private:
  static void SwapToLittle(ExifEntry* entry) {
    uint32_t unit = ExifTypeSize(entry->type);
    // Reversing all eight bytes would also trade numerator and denominator: 1/2, stored as 00 00
    // 00 01 00 00 00 02, has to become 01 00 00 00 02 00 00 00.
    if (entry->type == 5 || entry->type == 10) unit = 4;  // two LONGs each
    if (unit < 2) return;
    for (size_t i = 0; i + unit <= entry->value.size(); i += unit) {
      std::reverse(entry->value.begin() + i, entry->value.begin() + i + unit);
    }
  }

  // Held by reference, so the ByteSource must outlive the Reader.
  const ByteSource& bytes_;
  bool little_;
  // Offsets of the directories begun, entered before anything is read from them.
  std::set<uint64_t> visited_;
  uint64_t total_ = 0;
};

// Leaves rising tags with one entry each, the order ExifIfd::Set searches by. The sort is stable,
// so the first of several duplicates in the file is the one that stays.
void SortUnique(std::vector<ExifEntry>* entries) {
  std::stable_sort(entries->begin(), entries->end(),
                   [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  entries->erase(std::unique(entries->begin(), entries->end(),
                             [](const ExifEntry& a, const ExifEntry& b) { return a.tag == b.tag; }),
                 entries->end());
}

// The first pointer with the tag wins. 0 stands for none: the header lies at that offset, so no
// directory can.
uint64_t PointerTo(const std::vector<std::pair<uint16_t, uint64_t>>& pointers, uint16_t tag) {
  for (const auto& [t, at] : pointers) {
    if (t == tag) return at;
  }
  return 0;
}

void Put16(std::vector<BYTE>& out, size_t at, uint32_t v) {
  out[at] = BYTE(v);
  out[at + 1] = BYTE(v >> 8);
}
void Put32(std::vector<BYTE>& out, size_t at, uint64_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = BYTE(v >> (8 * i));
}

ExifEntry ShortEntry(uint16_t tag, uint16_t value) {
  return ExifEntry{tag, 3, 1, {BYTE(value), BYTE(value >> 8)}};
}

}  // namespace

// Indexed by TIFF type: 3 (SHORT) gives 2, 5 (RATIONAL) gives 8. Type 0 and those past 13 give 0,
// on which Value leaves the entry out.
uint32_t ExifTypeSize(uint16_t type) {
  static constexpr uint32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

// The count of an ASCII value includes its terminator, so trailing NULs are cut; one between two
// strings stays. The entry's type is not looked at.
std::string ExifText(const ExifEntry& entry) {
  std::string text(entry.value.begin(), entry.value.end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

ExifEntry ExifTextEntry(uint16_t tag, std::string_view text) {
  // The count takes in the NUL added below: "Hi" has count 3 and the bytes 48 69 00.
  ExifEntry entry{tag, 2, static_cast<uint32_t>(text.size() + 1),
                  std::vector<BYTE>(text.begin(), text.end())};
  entry.value.push_back(0);
  return entry;
}

// The pointer leads into entries, so a later Set or Remove may leave it dangling.
const ExifEntry* ExifIfd::Find(uint16_t tag) const {
  for (const ExifEntry& e : entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

void ExifIfd::Set(ExifEntry entry) {
  // The binary search needs entries sorted by tag; replacing in place or inserting at this spot
  // keeps them so.
  auto at = std::lower_bound(entries.begin(), entries.end(), entry.tag,
                             [](const ExifEntry& e, uint16_t tag) { return e.tag < tag; });
  if (at != entries.end() && at->tag == entry.tag) {
    *at = std::move(entry);
  } else {
    entries.insert(at, std::move(entry));
  }
}

void ExifIfd::Remove(uint16_t tag) {
  std::erase_if(entries, [tag](const ExifEntry& e) { return e.tag == tag; });
}

uint16_t ExifTree::Orientation() const {
  const ExifEntry* e = primary.Find(exif_tag::kOrientation);
  if (!e || e->type != 3 || e->value.size() < 2) return 0;
  // Low byte first whatever the file's order was, since Reader has already swapped the value.
  const uint16_t value = uint16_t(e->value[0] | e->value[1] << 8);
  return value >= 1 && value <= 8 ? value : 0;
}

void ExifTree::SetOrientation(uint16_t orientation) {
  primary.Set(ShortEntry(exif_tag::kOrientation, orientation));
}

void ExifTree::SetPixelDimensions(uint32_t width, uint32_t height) {
  for (auto [tag, value] :
       {std::pair{exif_tag::kPixelXDimension, width}, std::pair{exif_tag::kPixelYDimension, height}}) {
    // Only a dimension the tree already states is updated, and it becomes a LONG even if it was a
    // SHORT: 4000 is stored as A0 0F 00 00.
    if (exif.Find(tag))
      exif.Set(ExifEntry{tag, 4, 1, {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)}});
  }
}

void ExifTree::KeepOrientationOnly() {
  // Taken before the assignment below wipes the tree it is read from.
  const uint16_t orientation = Orientation();
  *this = ExifTree{};
  if (orientation) SetOrientation(orientation);
}

// The codecs' own readers keep positions of their own, so moving the
// stream's is safe.
HRESULT StreamByteSource(IStream* stream, ByteSource* out) {
  ULONGLONG size = 0;
  if (HRESULT hr = stream->GetSize(&size); FAILED(hr)) return hr;
  ComPtr<IStream> held = ComPtr<IStream>::Share(stream);
  *out = ByteSource{size, [held](uint64_t offset, uint32_t length, BYTE* bytes) -> HRESULT {
                      if (HRESULT hr = held->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr);
                          FAILED(hr))
                        return hr;
                      while (length > 0) {
                        ULONG got = 0;
                        if (HRESULT hr = held->Read(bytes, length, &got); FAILED(hr)) return hr;
                        // Read may succeed with no bytes at the end of the stream; without this
                        // the loop would never finish.
                        if (got == 0) return WINCODEC_ERR_STREAMREAD;
                        bytes += got;
                        length -= got;
                      }
                      return S_OK;
                    }};
  return S_OK;
}

// Reads IFD0, then the directories its pointers lead to, all through one Reader. The result is
// built aside and moved to out last, so a failure leaves out as it was.
HRESULT ReadTiffMetadata(const ByteSource& bytes, bool littleEndian, uint64_t ifd0, TiffMetadata* out) {
  return OrOutOfMemory([&]() -> HRESULT {
    Reader reader(bytes, littleEndian);
    TiffMetadata result;
    std::vector<ExifEntry> entries;
    std::vector<std::pair<uint16_t, uint64_t>> pointers;
    const auto travels = [](uint16_t tag) {
      return IsPrimaryTag(tag) || tag == exif_tag::kXmp || tag == exif_tag::kIptc;
    };
    if (HRESULT hr = reader.Ifd(ifd0, &entries, &pointers, travels); FAILED(hr)) return hr;
    for (ExifEntry& e : entries) {
      if (e.tag == exif_tag::kXmp && (e.type == 1 || e.type == 7)) {
        // Of several XMP or IPTC entries the last one stands, whereas SortUnique keeps the first
        // of the tree's duplicates.
        result.xmp = std::move(e.value);
      } else if (e.tag == exif_tag::kIptc) {
        result.iptc = std::move(e.value);  // bytes, whatever type the writer chose
      } else if (IsPrimaryTag(e.tag)) {
        result.tree.primary.entries.push_back(std::move(e));
      }
    }
    if (const uint64_t at = PointerTo(pointers, exif_tag::kExifIfd)) {
      std::vector<std::pair<uint16_t, uint64_t>> inner;
      // Without a keep function every tag is taken. Damage to this directory's structure fails the
      // whole read, unlike the interoperability IFD it may point to.
      if (HRESULT hr = reader.Ifd(at, &result.tree.exif.entries, &inner); FAILED(hr)) return hr;
      if (const uint64_t interop = PointerTo(inner, exif_tag::kInteropIfd)) {
        std::vector<std::pair<uint16_t, uint64_t>> none;
        // An unreadable interoperability IFD loses only itself.
        if (FAILED(reader.Ifd(interop, &result.tree.interop.entries, &none)))
          result.tree.interop.entries.clear();
      }
    }
    if (const uint64_t at = PointerTo(pointers, exif_tag::kGpsIfd)) {
      // Pointers found inside the GPS directory are gathered here but never followed.
      std::vector<std::pair<uint16_t, uint64_t>> none;
      if (HRESULT hr = reader.Ifd(at, &result.tree.gps.entries, &none); FAILED(hr)) return hr;
    }
    for (ExifIfd* ifd : {&result.tree.primary, &result.tree.exif, &result.tree.gps, &result.tree.interop}) {
      SortUnique(&ifd->entries);
    }
    if (const ExifEntry* note = result.tree.exif.Find(exif_tag::kMakerNote);
        note && !MakerNoteMoves(note->value)) {
      // note points into the entries that Remove changes, so it must not be used after this.
      result.tree.exif.Remove(exif_tag::kMakerNote);
      result.tree.makerNoteDropped = true;
    }
    *out = std::move(result);
    return S_OK;
  });
}

// Checks the header, then lends ReadTiffMetadata a view of the span. tree is replaced only on
// success, and any XMP or IPTC found in the block is discarded.
HRESULT ReadExifBlock(std::span<const BYTE> tiff, ExifTree* tree) {
  if (tiff.size() < 8) return WINCODEC_ERR_BADMETADATAHEADER;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42;
  if (!little && !big) return WINCODEC_ERR_BADMETADATAHEADER;
  // The top byte is widened before its shift: as an int, 0x80 << 24 would come out negative and
  // fill the upper 32 bits with ones.
  const uint64_t ifd0 = little ? uint64_t(tiff[4]) | tiff[5] << 8 | tiff[6] << 16 | uint64_t(tiff[7]) << 24
                               : uint64_t(tiff[7]) | tiff[6] << 8 | tiff[5] << 16 | uint64_t(tiff[4]) << 24;
  ByteSource bytes{tiff.size(), [tiff](uint64_t at, uint32_t length, BYTE* out) {
                     // Unchecked here, because Reader compares each range with the block's size
                     // before it calls read.
                     std::memcpy(out, tiff.data() + at, length);
                     return S_OK;
                   }};
  TiffMetadata metadata;
  if (HRESULT hr = ReadTiffMetadata(bytes, little, ifd0, &metadata); FAILED(hr)) return hr;
  *tree = std::move(metadata.tree);
  return S_OK;
}

// Appends the directory at an even position: count, rows, a next-IFD link of zero, long values,
// then the children by recursion. Offsets are base plus the position in out, so base is where
// out's first byte stands in the file, and must be even for the alignment to hold. A failure
// leaves out partly written.
HRESULT AppendIfd(std::vector<BYTE>& out, uint64_t base, const ExifIfd& ifd,
                  const std::vector<SubIfd>& children) {
  return OrOutOfMemory([&]() -> HRESULT {
    if (out.size() & 1) out.push_back(0);
    // A row is an entry of the directory, or a pointer to child number n.
    struct Row {
      uint16_t tag;
      const ExifEntry* entry;
      size_t child;
    };
    std::vector<Row> rows;
    for (const ExifEntry& e : ifd.entries) {
      // An entry whose tag a child also has gives way to the child's pointer, so the tag is not
      // written twice.
      if (std::none_of(children.begin(), children.end(), [&](const SubIfd& c) { return c.tag == e.tag; }))
        rows.push_back(Row{e.tag, &e, 0});
    }
    for (size_t i = 0; i < children.size(); ++i) rows.push_back(Row{children[i].tag, nullptr, i});
    // TIFF wants a directory's entries in rising tag order, pointers included.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.tag < b.tag; });
    if (rows.size() > kMaxEntries) return WINCODEC_ERR_TOOMUCHMETADATA;

    const size_t start = out.size();
    // The zeros also serve as the next-IFD link and as padding for values under four bytes. One
    // row at start 8 takes 2 + 12 + 4 bytes, so the first long value lands at 26.
    out.resize(start + 2 + rows.size() * 12 + 4, 0);
    Put16(out, start, static_cast<uint32_t>(rows.size()));
    std::vector<size_t> pointerSlots(children.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      // Slots are positions rather than pointers, since out may move its bytes as it grows.
      const size_t slot = start + 2 + i * 12;
      Put16(out, slot, rows[i].tag);
      if (!rows[i].entry) {
        Put16(out, slot + 2, 4);  // LONG, which every reader takes for a pointer
        Put32(out, slot + 4, 1);
        pointerSlots[rows[i].child] = slot + 8;
        continue;
      }
      const ExifEntry& e = *rows[i].entry;
      Put16(out, slot + 2, e.type);
      Put32(out, slot + 4, e.count);
      if (e.value.size() <= 4) {
        std::copy(e.value.begin(), e.value.end(), out.begin() + slot + 8);
      } else {
        if (out.size() & 1) out.push_back(0);
        Put32(out, slot + 8, base + out.size());
        out.insert(out.end(), e.value.begin(), e.value.end());
      }
    }
    for (size_t i = 0; i < children.size(); ++i) {
      if (out.size() & 1) out.push_back(0);
      // Only now, with the long values written, is the child's place known, so the slot left at
      // zero is filled in.
      Put32(out, pointerSlots[i], base + out.size());
      if (HRESULT hr = AppendIfd(out, base, *children[i].ifd, children[i].children); FAILED(hr)) return hr;
    }
    // Put32 keeps just the low 32 bits of an offset. None written here lies beyond this end, so
    // one check covers them all.
    if (base + out.size() > UINT32_MAX) return WINCODEC_ERR_TOOMUCHMETADATA;
    return S_OK;
  });
}

// The interoperability IFD is reached through the EXIF one, so an empty EXIF directory is still
// written when it has that child. The result points into tree, which must outlive it.
std::vector<SubIfd> PrimarySubIfds(const ExifTree& tree) {
  std::vector<SubIfd> children;
  if (!tree.exif.empty() || !tree.interop.empty()) {
    SubIfd exif{exif_tag::kExifIfd, &tree.exif, {}};
    if (!tree.interop.empty()) exif.children.push_back(SubIfd{exif_tag::kInteropIfd, &tree.interop, {}});
    children.push_back(std::move(exif));
  }
  if (!tree.gps.empty()) children.push_back(SubIfd{exif_tag::kGpsIfd, &tree.gps, {}});
  return children;
}

std::vector<BYTE> WriteExifBlock(const ExifTree& tree) {
  if (tree.empty()) return {};
  // Little-endian mark, 42, and IFD0 at offset 8, where AppendIfd starts because out already holds
  // these eight bytes. Values are kept in that byte order and are copied unchanged.
  std::vector<BYTE> out{'I', 'I', 42, 0, 8, 0, 0, 0};
  if (FAILED(AppendIfd(out, 0, tree.primary, PrimarySubIfds(tree)))) return {};
  return out;
}

}  // namespace vexmora
