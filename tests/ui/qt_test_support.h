// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Tests with real widgets: a QApplication on Qt's offscreen platform exists
// for the whole test program once this file's object is linked in.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace vexmora::test {

// Shows the window and waits until it is active, so that it receives focus
// and keys; false if Qt's own limit passes first.
bool ActivateWindow(QWidget* window);

// Drags a text/uri-list of urls over target and drops it there, as a file
// manager does; true when target, or the parent that takes its drops,
// accepted the drop.
bool DropUrls(QWidget* target, const QList<QUrl>& urls);

// The text a widget showed each time it was painted, repeats in a row folded.
class PaintRecorder : public QObject {
 public:
  PaintRecorder(QWidget* widget, std::function<QString()> text);
  std::vector<std::wstring> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<QString()> text_;
};

}  // namespace vexmora::test
