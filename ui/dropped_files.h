// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#pragma once

#include <QList>
#include <QUrl>
#include <string>
#include <vector>

namespace ui {

// The paths of a drop's local files and folders, whole and in order; URLs of
// other schemes or other hosts are left out.
std::vector<std::wstring> LocalPathsOf(const QList<QUrl>& urls);

}  // namespace ui
