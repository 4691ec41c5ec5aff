// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/manual_path.h"

namespace vexmora {
namespace {

// Builds the places to look for the manual by cutting and joining path text, without touching the
// disk. The dialog keeps ProgramDirectory's result and hands it to ManualCandidates when Help is
// pressed; the first candidate that opens is used, so their order is their priority.
constexpr std::wstring_view kManual = L"Vexmora.pdf";
constexpr std::wstring_view kInstalledFolder = L"share/vexmora/";
constexpr std::wstring_view kDocumentationFolder = L"share/doc/vexmora/";

}  // namespace

std::wstring ProgramDirectory(std::wstring_view executablePath) {
  const size_t slash = executablePath.rfind(L'/');
  return std::wstring(slash == std::wstring_view::npos ? std::wstring_view()
                                                       : executablePath.substr(0, slash + 1));
}

std::array<std::wstring, 3> ManualCandidates(std::wstring_view programDir) {
  std::wstring beside(programDir);
  beside += kManual;
  // The prefix is programDir's parent: /usr/ for /usr/bin/, / for /, ../ for "".
  std::wstring_view folder = programDir;
  // A lone "/" keeps its slash, or it would be taken for the empty folder and give "../".
  if (folder.size() > 1 && folder.ends_with(L'/')) folder.remove_suffix(1);
  const size_t slash = folder.rfind(L'/');
  // A single relative folder such as "bin/" has the current folder as parent, hence the empty
  // prefix.
  const std::wstring prefix(slash != std::wstring_view::npos ? folder.substr(0, slash + 1)
                            : folder.empty()                 ? std::wstring_view(L"../")
                                                             : std::wstring_view());
  return {beside, prefix + std::wstring(kInstalledFolder) + std::wstring(kManual),
          prefix + std::wstring(kDocumentationFolder) + std::wstring(kManual)};
}

}  // namespace vexmora
