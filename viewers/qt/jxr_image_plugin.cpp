// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "viewers/qt/jxr_image_plugin.h"

#include <QIODevice>
#include <QImage>
#include <QVariant>
#include <algorithm>
#include <new>
#include <vector>

#include "viewers/display_decode.h"
#include "viewers/module_helper.h"

namespace vexmora::viewers {
namespace {

constexpr UINT kBandRows = 64;

bool IsOurFormat(const QByteArray& format) { return format == "jxr" || format == "wdp" || format == "hdp"; }

}  // namespace

JxrImageHandler::JxrImageHandler() = default;
// Defined here, where DisplayDecode is complete: the header only declares it, and unique_ptr needs
// the whole type to delete it.
JxrImageHandler::~JxrImageHandler() = default;

bool JxrImageHandler::CanRead(QIODevice* device) {
  // peek leaves the bytes in the device for whoever reads next; a file shorter than three bytes
  // compares unequal.
  return device && device->peek(3) == QByteArray("II\xbc", 3);
}

// Turns false once read has begun, so a program looping over the images of a file stops after one.
bool JxrImageHandler::canRead() const {
  // Once the size was asked for, the file's bytes are held here and the
  // device is past them (gwenview asks for the size first).
  if (done_ || !(opened_ ? usable_ : CanRead(device()))) return false;
  setFormat("jxr");
  return true;
}

// Runs from const methods, hence the mutable members. opened_ is set before any work, so a try
// that fails or throws is not repeated: later calls return usable_, still false.
bool JxrImageHandler::Open() const {
  if (opened_) return usable_;
  opened_ = true;
  UseHelperOfModule(reinterpret_cast<const void*>(&JxrImageHandler::CanRead), VEXMORA_BIN_FROM_PLUGIN);
  if (!device() || !CanRead(device())) return false;
  // The image may begin partway into the device, so the seek back goes to this position and not to
  // zero.
  const qint64 start = device()->pos();
  const QByteArray bytes = device()->readAll();
  decode_ = std::make_unique<DisplayDecode>();
  usable_ = SUCCEEDED(decode_->Open(std::vector<uint8_t>(bytes.begin(), bytes.end())));
  // A file we cannot show is left where it was for the program's other
  // readers (gwenview tries every format on the same buffer).
  if (!usable_ && !device()->isSequential()) device()->seek(start);
  return usable_;
}

bool JxrImageHandler::read(QImage* image) {
  // Nothing thrown may reach the program's own code.
  try {
    if (done_ || !image || !Open()) return false;
    // Set before decoding, so a decode that fails is not tried again on a device already read.
    done_ = true;
    const auto shown = decode_->ShownSize();
    // A scaledSize_ never set is invalid, and an empty one has no pixels; both fall back to the
    // full shown size.
    const QSize wanted = scaledSize_.isValid() && !scaledSize_.isEmpty()
                             ? scaledSize_
                             : QSize(static_cast<int>(shown.width), static_cast<int>(shown.height));
    if (FAILED(decode_->Prepare({static_cast<UINT>(wanted.width()), static_cast<UINT>(wanted.height())})))
      return false;
    const auto decoded = decode_->DecodedSize();
    QImage pixels(static_cast<int>(decoded.width), static_cast<int>(decoded.height),
                  decode_->HasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull()) return false;
    // QImage pads each row to a multiple of four bytes: five RGB888 pixels take 16 bytes, not 15.
    const UINT stride = static_cast<UINT>(pixels.bytesPerLine());
    // With 150 rows the bands start at 0, 64 and 128, and the last holds 22.
    for (UINT top = 0; top < decoded.height; top += kBandRows)
      if (FAILED(decode_->CopyRows(top, std::min(kBandRows, decoded.height - top), stride,
                                   pixels.scanLine(static_cast<int>(top)))))
        return false;
    decode_.reset();
    // The reduced decode reaches the asked size; the rest is Qt's scaling.
    *image = pixels.size() == wanted ? pixels
                                     : pixels.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return !image->isNull();
  } catch (...) {
    return false;
  }
}

QVariant JxrImageHandler::option(ImageOption option) const {
  if (option == Size) {
    try {
      if (!Open()) return {};
    } catch (...) {
      return {};
    }
    const auto shown = decode_->ShownSize();
    return QSize(static_cast<int>(shown.width), static_cast<int>(shown.height));
  }
  if (option == ScaledSize) return scaledSize_;
  return {};
}

void JxrImageHandler::setOption(ImageOption option, const QVariant& value) {
  // A value that holds no size becomes an invalid QSize, which read takes as no scaling.
  if (option == ScaledSize) scaledSize_ = value.toSize();
}

bool JxrImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ScaledSize;
}

QImageIOPlugin::Capabilities JxrImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  // A named format is answered by name alone; the device is peeked at only when no name is given.
  if (IsOurFormat(format)) return CanRead;
  if (!format.isEmpty() || !device || !device->isReadable()) return {};
  return JxrImageHandler::CanRead(device) ? Capabilities(CanRead) : Capabilities();
}

// The caller owns the returned handler, while the handler only borrows the device, which must
// outlive its reads.
QImageIOHandler* JxrImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new (std::nothrow) JxrImageHandler;
  if (!handler) return nullptr;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("jxr") : format);
  return handler;
}

}  // namespace vexmora::viewers
