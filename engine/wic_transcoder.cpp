// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The transcoder object, its options and the encoder session.
#include "engine/wic_transcoder.h"

#include "imaging/com/pixel_format_guids.h"

CWicTranscoder::CWicTranscoder()
    : m_encoderReady(false),
      m_framesWritten(0),
      m_pixelFormat(GUID_WICPixelFormatDontCare),
      m_lossless(VARIANT_TRUE),
      m_imageQuality(1.0f),
      m_compressionQuality(1.0f) {}

// Members go in reverse order: the factory, the encoder, then the stream. An
// open session is abandoned uncommitted, so its output never appears.
CWicTranscoder::~CWicTranscoder() = default;

void CWicTranscoder::SetLossless(bool lossless) { m_lossless = lossless ? VARIANT_TRUE : VARIANT_FALSE; }

void CWicTranscoder::SetImageQuality(float value) { m_imageQuality = value; }

void CWicTranscoder::SetCompressionQuality(float value) { m_compressionQuality = value; }

void CWicTranscoder::Reset() {
  m_stream.reset();
  m_encoder.reset();
  m_encoderReady = false;
  m_framesWritten = 0;
}

HRESULT CWicTranscoder::InitializeEncoder(const GUID& containerFormat, const wchar_t* path) {
  Reset();
  if (!m_factory) return E_FAIL;
  HRESULT hr = m_factory->CreateStream(m_stream.put());
  if (FAILED(hr)) return hr;
  hr = m_stream->InitializeFromFilename(path, GENERIC_WRITE);
  if (FAILED(hr)) return hr;
  hr = m_factory->CreateEncoder(containerFormat, nullptr, m_encoder.put());
  if (FAILED(hr)) return hr;
  if (m_encoder) {
    hr = m_encoder->Initialize(m_stream.get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return hr;
    m_encoderReady = true;
  }
  return hr;
}

HRESULT CWicTranscoder::CommitEncoder() {
  // Also an encoder whose Initialize failed is committed: it refuses, and
  // the caller learns that the output was not written.
  const HRESULT hr = m_encoder ? m_encoder->Commit() : S_OK;
  Reset();
  return hr;
}

HRESULT CWicTranscoder::SetContainerPreview(ComPtr<IWICBitmapSource> image) {
  if (!m_encoderReady) return E_UNEXPECTED;
  return m_encoder->SetPreview(image.get());
}

HRESULT CWicTranscoder::SetContainerThumbnail(ComPtr<IWICBitmapSource> image) {
  if (!m_encoderReady) return E_UNEXPECTED;
  return m_encoder->SetThumbnail(image.get());
}
