// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Application icons, from images the program carries as data.
#pragma once

#include <memory>
#include <span>

class QIcon;

namespace ui {

// One encoded image (PNG) a size.
struct IconResource {
  std::span<const std::span<const unsigned char>> images;
};

class Icon {
 public:
  explicit Icon(std::shared_ptr<const QIcon> icon);
  const QIcon& qicon() const { return *icon_; }

 private:
  std::shared_ptr<const QIcon> icon_;
};

// Every image of the resource that decodes; a null icon when none does.
Icon LoadIcon(const IconResource& resource);

}  // namespace ui
