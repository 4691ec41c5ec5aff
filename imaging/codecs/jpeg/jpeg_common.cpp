// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   libjpeg-turbo's libjpeg.txt (error handling):
//   https://github.com/libjpeg-turbo/libjpeg-turbo/blob/main/libjpeg.txt

#include "imaging/codecs/jpeg/jpeg_common.h"

#include <cstring>

namespace vexmora {
namespace {

JpegError* ErrorOf(j_common_ptr cinfo) { return reinterpret_cast<JpegError*>(cinfo->err); }

void OnError(j_common_ptr cinfo) {
  JpegError* error = ErrorOf(cinfo);
  (*cinfo->err->format_message)(cinfo, error->lastError);
  std::longjmp(error->jump, 1);
}

// Warnings (corrupt data the library recovers from) are kept, never printed.
void OnOutput(j_common_ptr cinfo) { (*cinfo->err->format_message)(cinfo, ErrorOf(cinfo)->lastError); }

}  // namespace

jpeg_error_mgr* UseJpegError(JpegError* error) {
  jpeg_error_mgr* manager = jpeg_std_error(&error->manager);
  manager->error_exit = OnError;
  manager->output_message = OnOutput;
  return manager;
}

void FailJpeg(j_common_ptr cinfo, HRESULT failure, const char* message) {
  JpegError* error = ErrorOf(cinfo);
  error->failure = failure;
  std::strncpy(error->lastError, message, sizeof error->lastError - 1);
  std::longjmp(error->jump, 1);
}

HRESULT JpegFailure(const JpegError& error, HRESULT otherwise) {
  return FAILED(error.failure) ? error.failure : otherwise;
}

}  // namespace vexmora
