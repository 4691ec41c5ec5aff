// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The Qt image-format plugin for HD Photo (JPEG XR), built for Qt 6 and for
// Qt 5 from this one source: QImageReader in gwenview, dolphin's previews
// and every other Qt program reads .jxr, .wdp and .hdp files through it,
// scaled reads (ScaledSize) from the reduced decodes.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>
#include <memory>

namespace vexmora::viewers {

class DisplayDecode;

class JxrImageHandler final : public QImageIOHandler {
 public:
  JxrImageHandler();
  ~JxrImageHandler() override;

  bool canRead() const override;
  bool read(QImage* image) override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;
  bool supportsOption(ImageOption option) const override;

  // An HD Photo container: "II", 0xBC.
  static bool CanRead(QIODevice* device);

 private:
  // The device's whole file, decoded as far as its size; false when it is
  // no HD Photo image we can show.
  bool Open() const;

  mutable std::unique_ptr<DisplayDecode> decode_;
  mutable bool opened_ = false;
  mutable bool usable_ = false;
  QSize scaledSize_;
  bool done_ = false;
};

class JxrImagePlugin final : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "jxr.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

}  // namespace vexmora::viewers
