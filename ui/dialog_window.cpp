// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/dialog_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <vector>

#include "ui/dialog.h"
#include "ui/dialog_units.h"
#include "ui/dropped_files.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

// Tells the dialog after the box has done its own focus-out work, so a
// handler that gives the focus back keeps the selection it makes.
class DialogEdit final : public QLineEdit {
 public:
  DialogEdit(const QString& text, QWidget* parent, std::function<void()> killFocus)
      : QLineEdit(text, parent), killFocus_(std::move(killFocus)) {}

 protected:
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    // A context menu borrows the focus without taking it.
    if (event->reason() != Qt::PopupFocusReason) killFocus_();
  }

 private:
  std::function<void()> killFocus_;
};

}  // namespace

int CaptionWidth(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    return label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
  }
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    const QStyle* style = button->style();
    return button->fontMetrics().horizontalAdvance(button->text()) +
           style->pixelMetric(QStyle::PM_ButtonMargin) + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
  }
  if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->minimumSizeHint().width();
  return 0;
}

DialogWindow::DialogWindow(Dialog& owner, const DialogTemplate& dialogTemplate) : owner_(owner) {
  // A top-level window of its own (so it has a taskbar entry) with a title
  // and a close box, neither minimised, maximised nor resized.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(ToQString(dialogTemplate.caption));

  std::vector<QWidget*> widgets;
  for (const ControlTemplate& control : dialogTemplate.controls) widgets.push_back(CreateControl(control));

  // The font's own units, widened where a caption would not fit its control:
  // the template was drawn for narrower fonts than many desktops use.
  DialogBaseUnits base = BaseUnitsOf(font());
  for (size_t i = 0; i < widgets.size(); ++i) {
    base.x = std::max(base.x, HorizontalUnitToFit(CaptionWidth(widgets[i]), dialogTemplate.controls[i].cx));
  }

  QList<QWidget*> groupBoxes;
  for (size_t i = 0; i < widgets.size(); ++i) {
    const ControlTemplate& control = dialogTemplate.controls[i];
    QWidget* widget = widgets[i];
    const PixelRect r = MapDialogRect(control.x, control.y, control.cx, control.cy, base);
    widget->setGeometry(r.x, r.y, r.width, r.height);
    if (control.id != IDC_STATIC) controls_.insert(control.id, widget);
    if (control.kind == ControlKind::GroupBox) groupBoxes << widget;
    if (widget->focusPolicy() != Qt::NoFocus) {
      if (!tabStops_.isEmpty()) setTabOrder(tabStops_.last(), widget);
      tabStops_ << widget;
    }
  }
  // Group boxes only frame: the controls they surround stay above them.
  for (QWidget* box : groupBoxes) box->lower();

  const PixelRect client = MapDialogRect(0, 0, dialogTemplate.cx, dialogTemplate.cy, base);
  setFixedSize(client.width, client.height);
}

QWidget* DialogWindow::CreateControl(const ControlTemplate& control) {
  const QString caption = ToQString(control.caption);
  switch (control.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(caption, this);
      // No button is the default: Enter belongs to the edit boxes.
      button->setAutoDefault(false);
      button->setDefault(false);
      connect(button, &QPushButton::clicked, this,
              [this, id = control.id] { owner_.Dispatch(BN_CLICKED, id); });
      return button;
    }
    case ControlKind::Edit: {
      auto* edit =
          new DialogEdit(caption, this, [this, id = control.id] { owner_.Dispatch(EN_KILLFOCUS, id); });
      // Drops go to the dialog, not into the box's text.
      edit->setAcceptDrops(false);
      return edit;
    }
    case ControlKind::StaticLeft:
    case ControlKind::StaticCentre: {
      auto* label = new QLabel(caption, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignVCenter |
                          (control.kind == ControlKind::StaticLeft ? Qt::AlignLeft : Qt::AlignHCenter));
      return label;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(caption, this);
  }
  return nullptr;
}

void DialogWindow::CentreOnScreen() {
  if (const QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void DialogWindow::reject() { owner_.Dispatch(COMMAND, IDCANCEL); }

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && modifiers == Qt::NoModifier) {
    // On a push button Enter presses it; anywhere else it is the OK command.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      owner_.Dispatch(COMMAND, IDOK);
    }
    return;
  }
  if (event->key() == Qt::Key_F1 && modifiers == Qt::NoModifier) {
    owner_.Dispatch(COMMAND, ID_HELP);
    return;
  }
  QDialog::keyPressEvent(event);  // Esc: reject()
}

void DialogWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !LocalPathsOf(event->mimeData()->urls()).empty()) {
    event->acceptProposedAction();
  }
}

void DialogWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::wstring> paths = LocalPathsOf(event->mimeData()->urls());
  if (paths.empty()) return;
  event->acceptProposedAction();
  owner_.DropFiles(paths);
}

}  // namespace ui
