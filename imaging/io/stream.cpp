// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/io/stream.h"

#include <algorithm>
#include <limits>
#include <string>

#include "imaging/io/file_stream.h"
#include "imaging/io/memory_stream.h"
#include "imaging/io/utf8.h"

namespace vexmora {
namespace {

// The factory's IWICStream: a shell over a file, memory or another stream.
class WicStream final : public ComObject<IWICStream, IStream> {
 public:
  HRESULT InitializeFromIStream(IStream* stream) override {
    if (!stream) return E_INVALIDARG;
    if (inner_) return WINCODEC_ERR_WRONGSTATE;
    inner_ = ComPtr<IStream>::Share(stream);
    return S_OK;
  }

  HRESULT InitializeFromFilename(const wchar_t* fileName, DWORD desiredAccess) override {
    if (!fileName) return E_INVALIDARG;
    if (inner_) return WINCODEC_ERR_WRONGSTATE;
    if (!(desiredAccess & (GENERIC_READ | GENERIC_WRITE))) return E_INVALIDARG;
    auto file = MakeCom<FileStream>();
    if (!file) return E_OUTOFMEMORY;
    const std::string path = WideToUtf8(fileName);
    // Write access decides: with both flags set the file is opened for replacing, so the target
    // keeps its old content until Commit.
    const HRESULT hr =
        (desiredAccess & GENERIC_WRITE) ? file->OpenForReplacing(path) : file->OpenForReading(path);
    if (FAILED(hr)) return hr;
    // Set only after a successful open, so a failed one leaves the shell free for another
    // initialization.
    inner_ = std::move(file);
    return S_OK;
  }

  HRESULT InitializeFromMemory(BYTE* buffer, DWORD size) override {
    if (!buffer) return E_INVALIDARG;
    if (inner_) return WINCODEC_ERR_WRONGSTATE;
    // The stream works directly on the caller's memory, which must outlive its use.
    inner_ = MakeCom<BufferStream>(buffer, size);
    return inner_ ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    return inner_ ? inner_->Read(buffer, size, read) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    return inner_ ? inner_->Write(buffer, size, written) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
    return inner_ ? inner_->Seek(move, origin, newPosition) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT SetSize(ULONGLONG size) override {
    return inner_ ? inner_->SetSize(size) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT GetSize(ULONGLONG* size) override {
    return inner_ ? inner_->GetSize(size) : WINCODEC_ERR_NOTINITIALIZED;
  }
  HRESULT Commit(DWORD flags) override {
    return inner_ ? inner_->Commit(flags) : WINCODEC_ERR_NOTINITIALIZED;
  }

  IStream* inner() const { return inner_.get(); }

 private:
  // Null until an initializer succeeds, and set at most once; until then the forwarding methods
  // answer WINCODEC_ERR_NOTINITIALIZED.
  ComPtr<IStream> inner_;
};

}  // namespace

HRESULT CreateWicStream(IWICStream** stream) {
  if (!stream) return E_POINTER;
  return HandOut(MakeCom<WicStream>(), stream);
}

// Peels nested shells until it meets a FileStream. Null, an uninitialized shell, a stream of
// another type and a file opened for writing all give -1. The descriptor still belongs to the
// FileStream, which closes it when destroyed, so the caller must not close it.
int StreamFileDescriptor(IStream* stream) {
  while (stream) {
    if (auto* file = dynamic_cast<FileStream*>(stream)) return file->ReadDescriptor();
    auto* shell = dynamic_cast<WicStream*>(stream);
    if (!shell) break;
    stream = shell->inner();
  }
  return -1;
}

// Computes a target without touching a stream, and writes result only on success. size matters
// only for STREAM_SEEK_END, so a caller may pass 0 for the other origins.
HRESULT ResolveSeek(uint64_t position, uint64_t size, LONGLONG move, DWORD origin, uint64_t* result) {
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(position);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(size);
      break;
    default:
      return E_INVALIDARG;
  }
  int64_t target = 0;
  // Only overflow and positions before the start are refused. From the end of 100 bytes, a move of
  // -120 gives -20 and fails, while 20 gives 120, past the end, and is accepted.
  if (__builtin_add_overflow(base, move, &target) || target < 0) return E_INVALIDARG;
  *result = static_cast<uint64_t>(target);
  return S_OK;
}

HRESULT ReadExact(IStream* stream, void* buffer, ULONG size) {
  if (!stream) return E_POINTER;
  ULONG done = 0;
  while (done < size) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(static_cast<BYTE*>(buffer) + done, size - done, &n);
    // A short read is no failure by itself; the loop asks again until a read brings nothing. With
    // 6 bytes left and 10 wanted, the first read brings 6 and the second 0, which ends in
    // WINCODEC_ERR_STREAMREAD. The stream's own failure code is replaced by that one too.
    if (FAILED(hr) || n == 0) return WINCODEC_ERR_STREAMREAD;
    done += n;
  }
  return S_OK;
}

HRESULT WriteAll(IStream* stream, const void* buffer, size_t size) {
  if (!stream) return E_POINTER;
  const auto* bytes = static_cast<const BYTE*>(buffer);
  while (size > 0) {
    // The cap keeps the cast to ULONG from cutting off a larger size_t.
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    ULONG n = 0;
    const HRESULT hr = stream->Write(bytes, chunk, &n);
    // Unlike ReadExact, this passes on the stream's own code, so a full disk stays recognizable to
    // the caller.
    if (FAILED(hr)) return hr;
    // A write that succeeds without taking bytes would otherwise repeat for ever.
    if (n == 0) return WINCODEC_ERR_STREAMWRITE;
    bytes += n;
    size -= n;
  }
  return S_OK;
}

HRESULT SeekTo(IStream* stream, ULONGLONG position) {
  if (!stream) return E_POINTER;
  // Seek takes a signed offset, in which a larger position would turn negative.
  if (position > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) return E_INVALIDARG;
  return stream->Seek(static_cast<LONGLONG>(position), STREAM_SEEK_SET, nullptr);
}

// Measures by seeking to the end and back, so the stream's position moves meanwhile and nothing
// else may use the stream during the call.
HRESULT StreamSize(IStream* stream, uint64_t* size) {
  if (!stream || !size) return E_POINTER;
  ULONGLONG here = 0, end = 0;
  if (HRESULT hr = stream->Seek(0, STREAM_SEEK_CUR, &here); FAILED(hr)) return hr;
  if (HRESULT hr = stream->Seek(0, STREAM_SEEK_END, &end); FAILED(hr)) return hr;
  *size = end;
  // If the way back fails, that failure is the answer although size is already filled in.
  return SeekTo(stream, here);
}

}  // namespace vexmora
