// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/metadata_options.h"

namespace vexmora::cli {

// Chooses the metadata policy from the two options and words the --verbose note on what an output
// could not hold.
MetadataPolicy MetadataPolicyOf(const Options& options) {
  if (options.stripMetadata) return MetadataPolicy::Strip;
  return options.noGps ? MetadataPolicy::WithoutGps : MetadataPolicy::Keep;
}

std::string DescribeMetadataLoss(const MetadataLoss& loss) {
  static constexpr struct {
    MetadataBlockKind kind;
    const char* name;
  } kNames[] = {{MetadataBlockExif, "EXIF"}, {MetadataBlockXmp, "XMP"}, {MetadataBlockIptc, "IPTC"}};
  std::string names;
  for (const auto& [kind, name] : kNames) {
    // kind is the number of a bit in loss.kinds; the order of the names is that of the table.
    if (!(loss.kinds & (1u << kind))) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  std::string note = names.empty() ? "" : "the output format holds no " + names + ": left out";
  // Both losses together give one note joined by "; ", and no loss gives an empty text.
  if (loss.makerNote)
    note +=
        (note.empty() ? "" : "; ") + std::string("its maker note points into the old file and is left out");
  return note;
}

}  // namespace vexmora::cli
