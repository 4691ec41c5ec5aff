// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The one codec table: a row per codec, in the order sniffing tries them.
// The component enumerator, the factory's encoder lookup and content
// sniffing all read it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codec_kit/codec_entry.h"
#include "imaging/com/interfaces.h"

namespace vexmora {

constexpr size_t kSniffBytes = 16;

std::span<const CodecEntry> RegisteredCodecs();
const CodecEntry* FindCodecByContainer(const GUID& containerFormat);
const CodecEntry* SniffCodec(const BYTE* head, size_t size);

// The row's extensions without their dots, in the row's order: "tiff", "tif".
std::vector<std::wstring> CodecExtensions(const CodecEntry& codec);
// The codec whose row lists the extension (lower case, no dot); null for none.
const CodecEntry* FindCodecByExtension(std::wstring_view extension);

}  // namespace vexmora
