// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/icon.h"

#include <QDir>
#include <QIcon>

namespace ui {

Icon::Icon() : icon_(std::make_shared<const QIcon>()) {}

Icon::Icon(std::shared_ptr<const QIcon> icon) : icon_(std::move(icon)) {}

bool Icon::IsNull() const { return icon_->isNull(); }

Icon LoadIcon(int resourceId) {
  auto icon = std::make_shared<QIcon>();
  const QDir folder(QStringLiteral(":/icons/%1").arg(resourceId));
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) icon->addFile(folder.filePath(name));
  return Icon(std::move(icon));
}

}  // namespace ui
