// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/file_key.h"

#include <sys/stat.h>

namespace vexmora {

namespace fs = std::filesystem;

bool KeyOfFile(const fs::path& path, bool followLink, FileKey* key) {
  struct stat st {};
  // A link that points nowhere fails under stat but not under lstat; on failure *key keeps what it
  // held.
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  *key = {st.st_dev, st.st_ino, {}};
  return true;
}

FileKey KeyOfName(const fs::path& path) {
  std::error_code ec;
  const fs::path whole = fs::absolute(path, ec).lexically_normal();
  FileKey key;
  // The zero device and inode leave the whole normalised path to tell such names apart.
  if (!KeyOfFile(whole.parent_path(), true, &key)) return {0, 0, whole.string()};
  key.name = whole.filename().string();
  return key;
}

FileKey IdentityOf(const fs::path& path) {
  FileKey key;
  // A dangling link has no target to stat, so its own place stands for it.
  return KeyOfFile(path, true, &key) ? key : KeyOfName(path);
}

}  // namespace vexmora
