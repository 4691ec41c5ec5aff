// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The gdk-pixbuf loader for HD Photo (JPEG XR): eog, ristretto, gThumb and
// every other GTK viewer show .jxr, .wdp and .hdp files through it. The
// file's bytes are gathered as the viewer hands them over and decoded when
// they are complete; gdk-pixbuf scales the result to the size the viewer
// asked for, which the reduced decodes bring close to it first.

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "viewers/display_decode.h"
#include "viewers/module_helper.h"

namespace {

using vexmora::viewers::DisplayDecode;
using vexmora::viewers::Size;

// Rows decoded and handed to the viewer at a time.
constexpr UINT kBandRows = 64;

struct LoadContext {
  GdkPixbufModuleSizeFunc sizeFunc;
  GdkPixbufModulePreparedFunc preparedFunc;
  GdkPixbufModuleUpdatedFunc updatedFunc;
  gpointer userData;
  std::vector<uint8_t> bytes;
};

gboolean Fail(GError** error, HRESULT hr) {
  const GdkPixbufError code = vexmora::viewers::IsTooLarge(hr) ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                               : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  g_set_error(error, GDK_PIXBUF_ERROR, code, "HD Photo: %s", vexmora::viewers::DescribeFailure(hr).c_str());
  return FALSE;
}

gboolean Decode(LoadContext* context, GError** error) {
  vexmora::viewers::UseHelperOfModule(reinterpret_cast<const void*>(&Decode), VEXMORA_BIN_FROM_LOADER);
  DisplayDecode decode;
  if (HRESULT hr = decode.Open(std::move(context->bytes)); FAILED(hr)) return Fail(error, hr);
  const Size shown = decode.ShownSize();
  if (shown.width > G_MAXINT || shown.height > G_MAXINT) return Fail(error, WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  gint width = static_cast<gint>(shown.width);
  gint height = static_cast<gint>(shown.height);
  if (context->sizeFunc) {
    context->sizeFunc(&width, &height, context->userData);
    // A viewer that asks only for the size stops here.
    if (width <= 0 || height <= 0) return TRUE;
  }
  if (HRESULT hr = decode.Prepare({static_cast<UINT>(width), static_cast<UINT>(height)}); FAILED(hr))
    return Fail(error, hr);
  const Size decoded = decode.DecodedSize();
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, decode.HasAlpha(), 8,
                                     static_cast<int>(decoded.width), static_cast<int>(decoded.height));
  if (!pixbuf) return Fail(error, E_OUTOFMEMORY);
  if (context->preparedFunc) context->preparedFunc(pixbuf, nullptr, context->userData);
  const UINT stride = static_cast<UINT>(gdk_pixbuf_get_rowstride(pixbuf));
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  HRESULT hr = S_OK;
  for (UINT top = 0; top < decoded.height && SUCCEEDED(hr); top += kBandRows) {
    const UINT rows = std::min(kBandRows, decoded.height - top);
    hr = decode.CopyRows(top, rows, stride, pixels + size_t{top} * stride);
    if (SUCCEEDED(hr) && context->updatedFunc)
      context->updatedFunc(pixbuf, 0, static_cast<int>(top), static_cast<int>(decoded.width),
                           static_cast<int>(rows), context->userData);
  }
  g_object_unref(pixbuf);
  return SUCCEEDED(hr) ? TRUE : Fail(error, hr);
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
  LoadContext* context = new (std::nothrow) LoadContext{sizeFunc, preparedFunc, updatedFunc, userData, {}};
  if (!context)
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "HD Photo: out of memory");
  return context;
}

gboolean LoadIncrement(gpointer data, const guchar* buffer, guint size, GError** error) {
  auto* context = static_cast<LoadContext*>(data);
  try {
    context->bytes.insert(context->bytes.end(), buffer, buffer + size);
  } catch (const std::bad_alloc&) {
    return Fail(error, E_OUTOFMEMORY);
  } catch (const std::length_error&) {
    return Fail(error, E_OUTOFMEMORY);
  }
  return TRUE;
}

gboolean StopLoad(gpointer data, GError** error) {
  auto* context = static_cast<LoadContext*>(data);
  gboolean done = FALSE;
  // Nothing thrown may reach the viewer's C code.
  try {
    done = Decode(context, error);
  } catch (...) {
    done = Fail(error, E_OUTOFMEMORY);
  }
  delete context;
  return done;
}

}  // namespace

extern "C" {

// The two entry points gdk-pixbuf looks up by name.
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // "II", 0xBC: a little-endian HD Photo container.
  static GdkPixbufModulePattern signature[] = {
      {const_cast<gchar*>("II\xbc"), nullptr, 100},
      {nullptr, nullptr, 0},
  };
  static gchar* mimeTypes[] = {const_cast<gchar*>("image/vnd.ms-photo"), const_cast<gchar*>("image/jxr"),
                               nullptr};
  static gchar* extensions[] = {const_cast<gchar*>("jxr"), const_cast<gchar*>("wdp"),
                                const_cast<gchar*>("hdp"), nullptr};
  info->name = const_cast<gchar*>("jxr");
  info->signature = signature;
  info->description = const_cast<gchar*>("HD Photo (JPEG XR)");
  info->mime_types = mimeTypes;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
