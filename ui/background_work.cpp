// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "ui/background_work.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "ui/dialog.h"
#include "ui/qt_text.h"

namespace ui {

// Wide enough for a label of a few words above a bar one can read.
constexpr int kMinimumWidth = 360;

// The bar and its Cancel button; Esc and the close box cancel too, and the
// box stays until the work has ended.
class ProgressBox : public QDialog {
 public:
  ProgressBox(QWidget* owner, const ProgressText& text, int total, std::function<void()> cancel)
      : QDialog(owner), cancel_(std::move(cancel)) {
    setWindowTitle(ToQString(text.caption));
    setMinimumWidth(kMinimumWidth);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(ToQString(text.label), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, total);
    bar_->setValue(0);
    bar_->setFormat(QStringLiteral("%v / %m"));
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::rejected, this, [this] { reject(); });
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addWidget(buttons_);
    cancelling_ = ToQString(text.cancelling);
  }

  void SetValue(int done) { bar_->setValue(done); }
  void reject() override {
    if (!buttons_->isEnabled()) return;
    buttons_->setEnabled(false);
    label_->setText(cancelling_);
    cancel_();
  }
  // Closed by the work's end, not by the user.
  void Finish() {
    finished_ = true;
    hide();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (finished_) return QDialog::closeEvent(event);
    event->ignore();
    reject();
  }

 private:
  std::function<void()> cancel_;
  QLabel* label_;
  QProgressBar* bar_;
  QDialogButtonBox* buttons_;
  QString cancelling_;
  bool finished_ = false;
};

namespace {

// A call from the work's thread, run where its receiver lives.
class PostedCall : public QEvent {
 public:
  explicit PostedCall(std::function<void()> call) : QEvent(Type()), call_(std::move(call)) {}
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  void Run() const { call_(); }

 private:
  std::function<void()> call_;
};

class CallRunner : public QObject {
 protected:
  bool event(QEvent* event) override {
    if (event->type() != PostedCall::Type()) return QObject::event(event);
    static_cast<PostedCall*>(event)->Run();
    return true;
  }
};

// Swallows the user's input to one window and its controls while it lives;
// painting and the work's posted calls go on.
class InputBlock : public QObject {
 public:
  explicit InputBlock(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~InputBlock() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_ || !IsInput(event->type())) return false;
    event->ignore();  // a close event left accepted would close the window
    return true;
  }

 private:
  static bool IsInput(QEvent::Type type) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu:
      case QEvent::Close:
        return true;
      default:
        return false;
    }
  }

  QWidget* window_;
};

}  // namespace

BackgroundWork::BackgroundWork(Dialog& owner, ProgressText text, int total, std::chrono::milliseconds delay)
    : owner_(owner),
      text_(std::move(text)),
      total_(total),
      delay_(delay),
      context_(std::make_unique<CallRunner>()) {}

BackgroundWork::~BackgroundWork() = default;

bool BackgroundWork::Run(const std::function<void(std::stop_token)>& work) {
  QWidget* window = owner_.Window();
  InputBlock block(window);
  ++owner_.notificationLocks_;
  box_ = std::make_unique<ProgressBox>(window, text_, total_, [this] {
    cancelled_ = true;
    stop_.request_stop();
  });
  QTimer showBox;
  showBox.setSingleShot(true);
  QObject::connect(&showBox, &QTimer::timeout, box_.get(), [this] { box_->show(); });
  showBox.start(delay_);

  QEventLoop loop;
  bool threw = false;
  {
    std::jthread thread([&] {
      try {
        work(stop_.get_token());
      } catch (...) {
        threw = true;
      }
      // Queued behind every call the work posted, so those have all run when the loop ends.
      Post([&loop] { loop.quit(); });
    });
    loop.exec();
  }
  QWidget* active = QApplication::activeWindow();
  endedInForeground_ = active && (active == window || active == box_.get());
  showBox.stop();
  box_->Finish();
  box_.reset();
  --owner_.notificationLocks_;
  return !threw;
}

void BackgroundWork::Post(std::function<void()> call) {
  // The event loop owns the event once it is posted.
  QCoreApplication::postEvent(context_.get(), new PostedCall(std::move(call)));
}

void BackgroundWork::SetProgress(int done) {
  if (box_) box_->SetValue(done);
}

}  // namespace ui
