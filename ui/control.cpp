// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/control.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/dialog.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

// Reads and writes a control's text, focus and selection through the Qt widget behind it. The
// widget is looked up again through the dialog on every call, so no pointer to it is kept between
// calls. A null dialog, a closed window or an unknown ID yields null, which qobject_cast passes
// through, so no branch is taken and a read returns an empty string.
QWidget* WidgetOf(const Dialog* dialog, int id) { return dialog ? dialog->ControlWidget(id) : nullptr; }

}  // namespace

std::wstring Control::GetWindowText() const {
  QWidget* widget = WidgetOf(dialog_, id_);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return ToWide(edit->text());
  if (auto* label = qobject_cast<QLabel*>(widget)) return ToWide(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ToWide(button->text());
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return ToWide(box->title());
  return {};
}

void Control::SetWindowText(std::wstring_view text) {
  QWidget* widget = WidgetOf(dialog_, id_);
  const QString value = ToQString(text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(value);
  }
}

void Control::SetFocus() {
  if (QWidget* widget = WidgetOf(dialog_, id_)) widget->setFocus(Qt::OtherFocusReason);
}

void Edit::SetSel(int start, int end) {
  if (auto* edit = qobject_cast<QLineEdit*>(WidgetOf(dialog_, id_))) {
    const int length = static_cast<int>(edit->text().size());
    // A negative end, or one past the text, becomes the text's length. setSelection takes a
    // length, not an end: with five characters, (0, -1) selects 5 from 0 and (1, 3) selects 2 from
    // 1.
    const int last = end < 0 || end > length ? length : end;
    edit->setSelection(start, last - start);
  }
}

}  // namespace ui
