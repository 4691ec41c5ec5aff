// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "tests/ui/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace vexmora::test {
namespace {

// Gives the tests a QApplication and the means to drive real widgets. A global gtest environment,
// registered during static initialisation, creates the application before the first test and
// destroys it after the last. The helpers activate windows, play a drag and drop by sending its
// events straight to a widget, and record painted text through an event filter.
class OffscreenQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must precede the QApplication, whose constructor loads the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so they are members that outlive app_.
  int argc_ = 1;
  char name_[16] = "vexmora-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new OffscreenQtEnvironment);

}  // namespace

bool ActivateWindow(QWidget* window) {
  window->show();
  window->activateWindow();
  // The widgets learn of the activation, and move the focus, after the window does.
  return QTest::qWaitForWindowActive(window) &&
         QTest::qWaitFor([window] { return QApplication::activeWindow() == window->window(); });
}

bool DropUrls(QWidget* target, const QList<QUrl>& urls) {
  // Qt hands a drag to the nearest widget, upwards, that accepts drops.
  while (!target->acceptDrops()) {
    if (target->isWindow()) return false;
    target = target->parentWidget();
  }
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A widget that refuses the drag never sees the drop.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), enter.dropAction(), &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// The widget becomes the parent, so it deletes the recorder with itself.
PaintRecorder::PaintRecorder(QWidget* widget, std::function<QString()> text)
    : QObject(widget), text_(std::move(text)) {
  widget->installEventFilter(this);
}

bool PaintRecorder::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    const std::wstring now = text_().toStdWString();
    if (painted.empty() || painted.back() != now) painted.push_back(now);
  }
  // False lets the event reach the widget, which paints as usual.
  return false;
}

}  // namespace vexmora::test
