// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/dropped_files.h"

#include "ui/qt_text.h"

namespace ui {

std::vector<std::wstring> LocalPathsOf(const QList<QUrl>& urls) {
  std::vector<std::wstring> paths;
  for (QUrl url : urls) {
    if (!url.isLocalFile()) continue;
    // file://localhost/x is this machine's /x; any other host is not ours.
    if (url.host() == u"localhost") url.setHost(QString());
    if (url.host().isEmpty()) paths.push_back(ToWide(url.toLocalFile()));
  }
  return paths;
}

}  // namespace ui
