// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Application icons, from the images compiled in under ":/icons/<resource id>/".
#pragma once

#include <memory>

class QIcon;

namespace ui {

class Icon {
 public:
  Icon();
  explicit Icon(std::shared_ptr<const QIcon> icon);
  bool IsNull() const;
  const QIcon& qicon() const { return *icon_; }

 private:
  std::shared_ptr<const QIcon> icon_;
};

// Every size found for the resource, or a null icon when there is none.
Icon LoadIcon(int resourceId);

}  // namespace ui
