// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Files told apart by device and inode rather than by spelling, so ./, ..,
// and links to folders name the same file the same way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vexmora {

// A file by device and inode, or a name in a folder by the folder's device
// and inode and the name (by its whole path where the folder is missing).
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
  auto operator<=>(const FileKey&) const = default;
};

// lstat for the name itself (a link is its own file), stat for what it names.
bool KeyOfFile(const std::filesystem::path& path, bool followLink, FileKey* key);

// A name by its place, whether or not a file has it yet: its folder and its name.
FileKey KeyOfName(const std::filesystem::path& path);

// What a file read through path is: the file a link points at; a missing one by its name.
FileKey IdentityOf(const std::filesystem::path& path);

}  // namespace vexmora
