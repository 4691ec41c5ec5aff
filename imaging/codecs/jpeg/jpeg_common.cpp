// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   libjpeg-turbo's libjpeg.txt (error handling):
//   https://github.com/libjpeg-turbo/libjpeg-turbo/blob/main/libjpeg.txt

#include "imaging/codecs/jpeg/jpeg_common.h"

namespace vexmora::jpeg {
namespace {

JpegError* ErrorOf(j_common_ptr cinfo) { return reinterpret_cast<JpegError*>(cinfo->err); }

void OnError(j_common_ptr cinfo) { std::longjmp(ErrorOf(cinfo)->jump, 1); }

// Warnings (corrupt data the library recovers from) are never printed.
void OnOutput(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* UseJpegError(JpegError* error) {
  jpeg_error_mgr* manager = jpeg_std_error(&error->manager);
  manager->error_exit = OnError;
  manager->output_message = OnOutput;
  return manager;
}

void FailJpeg(j_common_ptr cinfo, HRESULT failure) {
  JpegError* error = ErrorOf(cinfo);
  error->failure = failure;
  std::longjmp(error->jump, 1);
}

HRESULT JpegFailure(const JpegError& error, HRESULT otherwise) {
  return FAILED(error.failure) ? error.failure : otherwise;
}

}  // namespace vexmora::jpeg
