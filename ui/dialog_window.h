// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The Qt window behind a ui::Dialog: its controls laid out from the template,
// and the Qt events turned into the dialog's notifications and commands.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>

#include "ui/dialog_template.h"

namespace ui {

class Dialog;

// Pixels a control needs to show its caption whole; 0 for edit boxes.
int CaptionWidth(const QWidget* widget);

class DialogWindow final : public QDialog {
 public:
  DialogWindow(Dialog& owner, const DialogTemplate& dialogTemplate);

  QWidget* Control(int id) const { return controls_.value(id); }
  QWidget* FirstTabStop() const { return tabStops_.value(0); }
  void CentreOnScreen();

  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* CreateControl(const ControlTemplate& control);

  Dialog& owner_;
  QHash<int, QWidget*> controls_;
  QList<QWidget*> tabStops_;
};

}  // namespace ui
