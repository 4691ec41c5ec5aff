// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One input file, every frame, into one output session.
#include "engine/wic_transcoder.h"

bool CWicTranscoder::Transcode(ComPtr<IWICImagingFactory> factory, const wchar_t* inputPath,
                               GUID containerFormat, const wchar_t* outputPath) {
  bool everyFrameAdded = false;
  m_lastFailure = S_OK;
  const auto keep = [this](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(m_lastFailure)) m_lastFailure = hr;
    return hr;
  };
  if (factory) {
    m_factory = factory;
    // What counts is whether a decoder and frames came back, not the codes.
    ComPtr<IWICBitmapDecoder> decoder;
    m_factory->CreateDecoderFromFilename(inputPath, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                         decoder.put());
    if (!decoder) return false;
    UINT frameCount = 0;
    decoder->GetFrameCount(&frameCount);
    if (frameCount == 0) return false;
    if (m_onlyFrame && *m_onlyFrame >= frameCount) return false;
    const UINT first = m_onlyFrame.value_or(0);
    const UINT end = m_onlyFrame ? first + 1 : frameCount;

    // A session that fails to open refuses the first frame, which ends the run.
    keep(InitializeEncoder(containerFormat, outputPath));
    everyFrameAdded = true;
    for (UINT index = first; index < end && everyFrameAdded; ++index) {
      // A page that cannot be read or written fails the whole file: an
      // output missing a page would be reported as a good copy.
      ComPtr<IWICBitmapFrameDecode> frame;
      decoder->GetFrame(index, frame.put());
      ComPtr<IWICBitmapSource> thumbnail;
      if (frame) frame->GetThumbnail(thumbnail.put());
      everyFrameAdded = frame && SUCCEEDED(keep(AddFrame(frame, thumbnail)));
    }
    if (everyFrameAdded) {
      ComPtr<IWICBitmapSource> containerThumbnail;
      decoder->GetThumbnail(containerThumbnail.put());
      if (containerThumbnail) SetContainerThumbnail(containerThumbnail);
      ComPtr<IWICBitmapSource> preview;
      decoder->GetPreview(preview.put());
      if (preview) SetContainerPreview(preview);
    }
  }  // the input is let go before the output is committed
  if (!everyFrameAdded) {
    Reset();  // uncommitted, the output stream leaves no file and an existing one as it was
    return false;
  }
  const HRESULT committed = keep(CommitEncoder());
  Reset();
  return SUCCEEDED(committed);
}
