// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/frame_metadata.h"

#include <algorithm>
#include <cctype>

#include "imaging/com/out_of_memory.h"

namespace vexmora {
namespace {

// The view shares the caller's bytes, so it must not outlive them.
std::string_view TextOf(std::span<const BYTE> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes; 0xE2
    // >> 4 is 14, so three. A continuation byte such as 0x80 in lead position gives 0 and fails
    // the text.
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      // Each byte after the lead must have 10 as its top bits.
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

// The colon counts as a name character, so a scan takes a qualified name such as exif:GPSLatitude
// in one piece, prefix included. The cast matters because isalnum is undefined for negative char
// values.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

// The prefixes the packet binds to the EXIF namespace.
std::vector<std::string> ExifPrefixes(std::string_view packet) {
  static constexpr std::string_view kNamespace = "http://ns.adobe.com/exif/1.0/";
  std::vector<std::string> prefixes;
  for (size_t at = packet.find(kNamespace); at != std::string_view::npos;
       at = packet.find(kNamespace, at + 1)) {
    // xmlns:PREFIX="...": walk back over the quote, the '=' and the name.
    size_t i = at;
    // The namespace can also turn up as plain text; without a quote and an '=' before it, it binds
    // nothing and the search moves on.
    if (i == 0 || (packet[i - 1] != '"' && packet[i - 1] != '\'')) continue;
    --i;
    while (i > 0 && std::isspace(static_cast<unsigned char>(packet[i - 1]))) --i;
    if (i == 0 || packet[i - 1] != '=') continue;
    --i;
    while (i > 0 && std::isspace(static_cast<unsigned char>(packet[i - 1]))) --i;
    const size_t end = i;
    while (i > 0 && IsNameChar(packet[i - 1])) --i;
    const std::string_view name = packet.substr(i, end - i);
    // xmlns:exif yields exif. A bare xmlns has no prefix to search for and is passed over.
    if (name.substr(0, 6) == "xmlns:" && name.size() > 6) prefixes.emplace_back(name.substr(6));
  }
  return prefixes;
}

// Removes one property at text[at] (its qualified name); false when it is
// not well formed.
bool RemoveProperty(std::string& text, size_t at) {
  size_t nameEnd = at;
  while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
  const std::string name = text.substr(at, nameEnd - at);
  // The character before the name tells the two forms apart: '<' means an element, anything else
  // is taken for an attribute.
  if (at > 0 && text[at - 1] == '<') {  // an element
    size_t close = nameEnd;
    char quote = 0;
    // Finds the '>' that ends the start tag. One inside a quoted attribute value does not count,
    // so the open quote character is remembered until its match.
    for (; close < text.size(); ++close) {
      if (quote) {
        if (text[close] == quote) quote = 0;
      } else if (text[close] == '"' || text[close] == '\'') {
        quote = text[close];
      } else if (text[close] == '>') {
        break;
      }
    }
    if (close == text.size()) return false;
    size_t end = close + 1;
    // An element closed by "/>" ends right here; otherwise the content and the closing tag have to
    // go as well.
    if (text[close - 1] != '/') {
      const size_t tail = text.find("</" + name, close);
      if (tail == std::string::npos) return false;
      end = text.find('>', tail);
      if (end == std::string::npos) return false;
      ++end;
    }
    // The erased range starts at at - 1 to take the '<' along.
    text.erase(at - 1, end - (at - 1));
    return true;
  }
  // An attribute: name = "value".
  size_t i = nameEnd;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size() || text[i] != '=') return false;
  ++i;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size() || (text[i] != '"' && text[i] != '\'')) return false;
  const size_t end = text.find(text[i], i + 1);
  if (end == std::string::npos) return false;
  // The white space before the attribute goes with it, so removing b="1" from <a b="1" c="2">
  // leaves <a c="2">.
  size_t begin = at;
  while (begin > 0 && std::isspace(static_cast<unsigned char>(text[begin - 1]))) --begin;
  text.erase(begin, end + 1 - begin);
  return true;
}

}  // namespace

// Walks from dataset to dataset by their lengths. Each step advances at least 5 bytes, so the loop
// ends. An empty span is refused, while one of zeros alone passes as padding.
bool IsIptcRecords(std::span<const BYTE> records) {
  size_t i = 0;
  while (i < records.size()) {
    if (records[i] == 0) {  // padding to the end
      return std::all_of(records.begin() + i, records.end(), [](BYTE b) { return b == 0; });
    }
    // A dataset header is the marker 0x1C, a record number, a dataset number and a two-byte
    // big-endian length. For 1C 02 05 00 03 the length is 3, so the next dataset starts 8 bytes
    // on.
    if (records[i] != 0x1C || i + 5 > records.size()) return false;
    uint64_t length = uint32_t(records[i + 3]) << 8 | records[i + 4];
    size_t header = 5;
    // With the top bit set, the low 15 bits count the length bytes that follow: 80 04 means a
    // four-byte length and a header of 9 bytes. More than four are refused, which keeps the length
    // within 32 bits.
    if (length & 0x8000) {  // extended: the length of the length follows
      const size_t bytes = length & 0x7FFF;
      if (bytes == 0 || bytes > 4 || i + 5 + bytes > records.size()) return false;
      length = 0;
      for (size_t k = 0; k < bytes; ++k) length = length << 8 | records[i + 5 + k];
      header += bytes;
    }
    // The header is already known to fit, so the subtraction cannot wrap; comparing this way also
    // avoids adding an unchecked length to an offset.
    if (length > records.size() - i - header) return false;
    i += header + length;
  }
  return !records.empty();
}

bool IsXmpPacket(std::span<const BYTE> packet) {
  const std::string_view text = TextOf(packet);
  // A null inside would end the packet early for the formats that store it as text.
  return !packet.empty() && packet.size() <= kMaxMetadataBlock && text.find('\0') == std::string_view::npos &&
         IsUtf8(text) &&
         (text.find("<x:xmpmeta") != std::string_view::npos ||
          text.find("<rdf:RDF") != std::string_view::npos);
}

bool RemoveXmpGps(std::string_view packet, std::string* out) {
  std::string text(packet);
  for (const std::string& prefix : ExifPrefixes(packet)) {
    // No closing boundary is asked for, so this matches every property whose name begins with GPS,
    // such as GPSLatitude and GPSAltitude.
    const std::string property = prefix + ":GPS";
    for (size_t at = text.find(property); at != std::string::npos; at = text.find(property, at)) {
      // With the prefix exif, the match inside myexif:GPSLatitude is skipped, since the y before
      // it belongs to the name.
      const bool named = at == 0 || !IsNameChar(text[at - 1]);
      if (!named || (at >= 2 && text[at - 1] == '/' && text[at - 2] == '<')) {
        at += property.size();  // part of a longer name, or a closing tag already handled
        continue;
      }
      // Giving up here leaves *out untouched, so the caller never receives a half-edited packet.
      if (!RemoveProperty(text, at)) return false;
      at = at > 0 ? at - 1 : 0;
    }
  }
  *out = std::move(text);
  return true;
}

void FrameMetadata::AddXmp(std::span<const BYTE> packet) {
  // The terminator has to go before the check, because IsXmpPacket refuses a null anywhere.
  // StoreMetadataBlock does not trim, so there the same packet would be an error.
  while (!packet.empty() && packet.back() == 0)
    packet = packet.first(packet.size() - 1);  // a writer's terminator
  if (IsXmpPacket(packet)) xmp.assign(packet.begin(), packet.end());
}

void FrameMetadata::AddIptc(std::span<const BYTE> records) {
  // The size is compared first, so an oversized set is not walked. On failure iptc keeps what it
  // held.
  if (records.size() <= kMaxMetadataBlock && IsIptcRecords(records))
    iptc.assign(records.begin(), records.end());
}

HRESULT MetadataBlockOf(const FrameMetadata& metadata, MetadataBlockKind kind, DWORD options,
                        std::vector<BYTE>* block) {
  return OrOutOfMemory([&]() -> HRESULT {
    // Cleared before the kind is looked at, so each break below that adds nothing ends in S_FALSE,
    // and an unknown kind also leaves the block empty.
    block->clear();
    const bool orientationOnly = options & MetadataBlockOrientationOnly;
    switch (kind) {
      case MetadataBlockExif: {
        // Edited as a copy: the frame's own tree stays whole for later calls with other options.
        // Both options may apply, one after the other.
        ExifTree tree = metadata.exif;
        if (orientationOnly) tree.KeepOrientationOnly();
        if (options & MetadataBlockWithoutGps) tree.RemoveGps();
        *block = WriteExifBlock(tree);
        break;
      }
      case MetadataBlockXmp:
        // XMP and IPTC contribute nothing when only the orientation is wanted; that is answered
        // from the EXIF block alone.
        if (orientationOnly || metadata.xmp.empty()) break;
        if (options & MetadataBlockWithoutGps) {
          std::string edited;
          // A packet that cannot be edited safely goes whole rather than keep its position.
          if (!RemoveXmpGps(TextOf(metadata.xmp), &edited)) break;
          block->assign(edited.begin(), edited.end());
        } else {
          *block = metadata.xmp;
        }
        break;
      case MetadataBlockIptc:
        if (!orientationOnly) *block = metadata.iptc;
        break;
      default:
        return E_INVALIDARG;
    }
    return block->empty() ? S_FALSE : S_OK;
  });
}

HRESULT StoreMetadataBlock(FrameMetadata* metadata, MetadataBlockKind kind, std::span<const BYTE> block) {
  return OrOutOfMemory([&]() -> HRESULT {
    switch (kind) {
      case MetadataBlockExif: {
        // Read into a local tree first, so a block that fails to parse leaves the EXIF data stored
        // earlier as it was. A good block replaces that data; nothing is merged.
        ExifTree tree;
        if (HRESULT hr = ReadExifBlock(block, &tree); FAILED(hr)) return hr;
        metadata->exif = std::move(tree);
        return S_OK;
      }
      case MetadataBlockXmp:
        if (!IsXmpPacket(block)) return WINCODEC_ERR_BADMETADATAHEADER;
        metadata->xmp.assign(block.begin(), block.end());
        return S_OK;
      case MetadataBlockIptc:
        // Unlike AddIptc, which drops a bad block silently, this reports it to whoever supplied
        // it.
        if (block.size() > kMaxMetadataBlock || !IsIptcRecords(block)) return WINCODEC_ERR_BADMETADATAHEADER;
        metadata->iptc.assign(block.begin(), block.end());
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  });
}

}  // namespace vexmora
