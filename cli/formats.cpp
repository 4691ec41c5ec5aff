// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/formats.h"

#include "imaging/io/utf8.h"

namespace vexmora::cli {
namespace {

// Derives the format lists for messages and help, and the lookup of an output's codec, from the
// registered codecs. A codec writes or reads when it has the matching create function; Writes
// decides both the target list and the lookup.
std::string FormatList(bool (*offered)(const CodecEntry&)) {
  std::string list;
  for (const CodecEntry& codec : RegisteredCodecs()) {
    if (!offered(codec)) continue;
    std::string group;
    for (const std::wstring& extension : CodecExtensions(codec))
      group += (group.empty() ? "" : " ") + WideToUtf8(extension);
    list += (list.empty() ? "" : ", ") + group;
  }
  return list;
}

bool Writes(const CodecEntry& codec) { return codec.createEncoder != nullptr; }
bool Reads(const CodecEntry& codec) { return codec.createDecoder != nullptr; }

}  // namespace

const CodecEntry* TargetCodec(std::wstring_view extension) {
  const CodecEntry* codec = FindCodecByExtension(extension);
  // A codec that only reads is found by its extension, yet answers null here.
  return codec && Writes(*codec) ? codec : nullptr;
}

std::string TargetFormatList() { return FormatList(Writes); }

std::string ImageFormatList() { return FormatList(Reads); }

}  // namespace vexmora::cli
