// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/file_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "ui/qt_text.h"

namespace ui {

bool TestOpenForReading(const std::wstring& path) {
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return false;
  const QByteArray name = QFile::encodeName(ToQString(path));
  // Non-blocking, so a named pipe without a writer does not hang the dialog.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace ui
