// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/icon.h"

#include <QIcon>
#include <QPixmap>

namespace ui {

Icon::Icon(std::shared_ptr<const QIcon> icon) : icon_(std::move(icon)) {}

Icon LoadIcon(const IconResource& resource) {
  // Allocated before any image is decoded, so qicon() on the returned Icon has an object to
  // dereference even when resource.images is empty or every decode fails.
  auto icon = std::make_shared<QIcon>();
  for (std::span<const unsigned char> image : resource.images) {
    QPixmap pixmap;
    if (pixmap.loadFromData(image.data(), static_cast<uint>(image.size()), "PNG")) icon->addPixmap(pixmap);
  }
  return Icon(std::move(icon));
}

}  // namespace ui
