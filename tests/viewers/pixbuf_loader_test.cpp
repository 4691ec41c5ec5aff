// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The HD Photo loader as GTK viewers use it, through gdk-pixbuf's own API
// with a loaders cache made here by gdk-pixbuf-query-loaders: every
// decodable corpus file shows what vexmora-convert decodes of it, a viewer
// that asks for a smaller image gets the smallest reduced decode that
// reaches it, and damaged or too large files are refused with an error.

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

struct PixbufDeleter {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

struct Loaded {
  Pixbuf pixbuf;
  std::string error;  // empty when it loaded
  bool pixbufError = false;
};

Loaded Load(const fs::path& file, int size = 0) {
  GError* error = nullptr;
  Loaded loaded;
  loaded.pixbuf.reset(size ? gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, &error)
                           : gdk_pixbuf_new_from_file(file.c_str(), &error));
  if (error) {
    loaded.error = error->message;
    loaded.pixbufError = error->domain == GDK_PIXBUF_ERROR;
    g_error_free(error);
  }
  return loaded;
}

// 8-bit RGBA rows with straight alpha, whoever decoded them.
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
};

Rgba FromPixbuf(GdkPixbuf* pixbuf) {
  Rgba image{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.reserve(size_t(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = rows + size_t(y) * stride + size_t(x) * channels;
      image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
    }
  return image;
}

// The largest difference of a channel over pixels that show (alpha above
// zero); the alpha difference counts everywhere.
int LargestDifference(const Rgba& a, const Rgba& b) {
  int largest = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint8_t *pa = a.At(x, y), *pb = b.At(x, y);
      largest = std::max(largest, std::abs(pa[3] - pb[3]));
      if (pa[3] == 0 && pb[3] == 0) continue;
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(pa[c] - pb[c]));
    }
  return largest;
}

double MeanDifference(const Rgba& a, const Rgba& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / double(a.pixels.size());
}

std::vector<ManifestRow> HdPhotoRows() {
  std::vector<ManifestRow> rows;
  for (const ManifestRow& row : ManifestRows(""))
    if (row.file.ends_with(".jxr") || row.file.ends_with(".wdp") || row.file.ends_with(".hdp"))
      rows.push_back(row);
  return rows;
}

class PixbufLoaderTest : public ::testing::Test {
 protected:
  // gdk-pixbuf reads its loaders cache, and GIO the MIME database that
  // names the type the loader is chosen by, once a process: both are set
  // here before either is first used.
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    const fs::path packages = scratch_->path() / "share/mime/packages";
    fs::create_directories(packages);
    fs::copy_file(VEXMORA_MIME_XML, packages / "vexmora.xml");
    ready_ = RunCommand("update-mime-database " + Quoted((scratch_->path() / "share/mime").string())) == 0 &&
             RunCommand("{ " + Quoted(VEXMORA_QUERY_LOADERS) + " " + Quoted(VEXMORA_PIXBUF_LOADER) + " > " +
                        Quoted(Cache().string()) + " 2>/dev/null; }") == 0;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    setenv("XDG_DATA_DIRS",
           ((scratch_->path() / "share").string() + ":" + (dirs ? dirs : "/usr/share")).c_str(), 1);
    setenv("GDK_PIXBUF_MODULE_FILE", Cache().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
    ASSERT_TRUE(ready_) << "no MIME database or loaders cache in " << scratch_->path();
  }

  static fs::path Cache() { return scratch_->path() / "loaders.cache"; }
  static fs::path Scratch() { return scratch_->path(); }

  static inline TempDir* scratch_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(PixbufLoaderTest, TheLoaderIsCachedForTheHdPhotoTypeAndNames) {
  GdkPixbufFormat* found = nullptr;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f; f = f->next)
    if (std::string(gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data))) == "jxr")
      found = static_cast<GdkPixbufFormat*>(f->data);
  ASSERT_NE(found, nullptr);
  auto strings = [](gchar** list) {
    std::vector<std::string> out;
    for (gchar** s = list; *s; ++s) out.emplace_back(*s);
    g_strfreev(list);
    return out;
  };
  EXPECT_EQ(strings(gdk_pixbuf_format_get_mime_types(found)),
            (std::vector<std::string>{"image/vnd.ms-photo", "image/jxr"}));
  EXPECT_EQ(strings(gdk_pixbuf_format_get_extensions(found)),
            (std::vector<std::string>{"jxr", "wdp", "hdp"}));
  EXPECT_FALSE(gdk_pixbuf_format_is_writable(found));
  g_slist_free(formats);
}

// A viewer's read of a file, at size (0 x 0: as it is), or nothing with the
// reason in *error. A Qt reader runs from a copy in the scratch folder: a
// viewer's program lies elsewhere than our decode helper, which the plugin
// finds on its own. sizeFirst asks the size and whether it can read before
// reading, as gwenview does.
struct Viewer {
  const char* name;
  std::string reader;   // a qt_read_image build; empty for gdk-pixbuf in this process
  std::string plugins;  // its QT_PLUGIN_PATH
};

std::optional<Rgba> Read(const Viewer& viewer, const fs::path& file, int width, int height,
                         std::string* error, const fs::path& scratch, bool sizeFirst = false) {
  if (viewer.reader.empty()) {
    const Loaded loaded = Load(file, width ? std::max(width, height) : 0);
    *error = loaded.error;
    return loaded.pixbuf ? std::optional<Rgba>(FromPixbuf(loaded.pixbuf.get())) : std::nullopt;
  }
  const fs::path output = scratch / "qt-read.rgba";
  fs::remove(output);
  const fs::path program = scratch / fs::path(viewer.reader).filename();
  if (!fs::exists(program)) fs::copy_file(viewer.reader, program);
  std::string command =
      "QT_PLUGIN_PATH=" + Quoted(viewer.plugins) + " QT_QPA_PLATFORM=offscreen " + Quoted(program.string());
  if (width) command += " --size " + std::to_string(width) + "x" + std::to_string(height);
  if (sizeFirst) command += " --size-first";
  const int status = RunCommand(command + " " + Quoted(file.string()) + " " + Quoted(output.string()), error);
  if (!WIFEXITED(status)) *error = "the reader crashed: " + *error;
  if (status != 0) return std::nullopt;
  const std::vector<uint8_t> bytes = ReadFileBytes(output);
  Rgba image;
  const auto header = std::find(bytes.begin(), bytes.end(), uint8_t{'\n'});
  if (header == bytes.end() ||
      std::sscanf(std::string(bytes.begin(), header).c_str(), "%d %d", &image.width, &image.height) != 2) {
    *error = "no image header";
    return std::nullopt;
  }
  image.pixels.assign(header + 1, bytes.end());
  if (image.pixels.size() != size_t(image.width) * image.height * 4) {
    *error = "a short image";
    return std::nullopt;
  }
  return image;
}

std::vector<Viewer> Viewers() {
  std::vector<Viewer> viewers{{"gdk-pixbuf", "", ""}};
  if (std::string(VEXMORA_QT6_READER).size())
    viewers.push_back({"Qt 6", VEXMORA_QT6_READER, VEXMORA_QT6_PLUGINS});
  if (std::string(VEXMORA_QT5_READER).size())
    viewers.push_back({"Qt 5", VEXMORA_QT5_READER, VEXMORA_QT5_PLUGINS});
  return viewers;
}

// The reference is the converter's own 8-bit PNG of the file, read by
// gdk-pixbuf's PNG loader: the same picture, orientation and tone mapping,
// by the engine's path rather than the plugins'. 16-bit PNGs lose their low
// byte in gdk-pixbuf where the plugins round: one step apart at most.
TEST_F(PixbufLoaderTest, EveryDecodableFileShowsInEveryViewerWhatTheConverterDecodes) {
  const std::vector<Viewer> viewers = Viewers();
  int shown = 0;
  for (const ManifestRow& row : HdPhotoRows()) {
    if (!row.decodable) continue;
    SCOPED_TRACE(row.file);
    const fs::path reference = Scratch() / ("reference-" + std::to_string(shown) + ".png");
    ASSERT_EQ(RunCommand(Quoted(VEXMORA_CONVERT) + " -s --depth 8 --output " + Quoted(reference.string()) +
                         " " + Quoted(row.Path().string())),
              0);
    const Loaded png = Load(reference);
    ASSERT_TRUE(png.pixbuf) << png.error;
    const Rgba expected = FromPixbuf(png.pixbuf.get());
    for (const Viewer& viewer : viewers) {
      SCOPED_TRACE(viewer.name);
      std::string error;
      const std::optional<Rgba> seen = Read(viewer, row.Path(), 0, 0, &error, Scratch(), true);
      ASSERT_TRUE(seen) << error;
      ASSERT_EQ(seen->width, expected.width);
      ASSERT_EQ(seen->height, expected.height);
      EXPECT_LE(LargestDifference(*seen, expected), 1);
    }
    ++shown;
  }
  EXPECT_GE(shown, 30);
}

// Qt's scaled reads come from the reduced decodes too, at exactly the size
// asked for, and show the same picture as the whole image scaled down.
TEST_F(PixbufLoaderTest, EveryViewerReadsAScaledImage) {
  const fs::path file = CorpusDir() / "jxr/orientation6.jxr";
  const Loaded whole = Load(file);
  ASSERT_TRUE(whole.pixbuf) << whole.error;
  for (const Viewer& viewer : Viewers()) {
    for (const auto& [width, height] : {std::pair{120, 40}, std::pair{48, 16}, std::pair{300, 100}}) {
      SCOPED_TRACE(std::string(viewer.name) + " at " + std::to_string(width));
      std::string error;
      const std::optional<Rgba> seen = Read(viewer, file, width, height, &error, Scratch());
      ASSERT_TRUE(seen) << error;
      EXPECT_EQ(seen->width, width);
      EXPECT_EQ(seen->height, height);
      Pixbuf scaled(gdk_pixbuf_scale_simple(whole.pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
      EXPECT_LT(MeanDifference(*seen, FromPixbuf(scaled.get())), 8.0);
    }
  }
}

TEST_F(PixbufLoaderTest, DamagedFilesAreAnErrorNotACrash) {
  std::vector<fs::path> damaged;
  for (const ManifestRow& row : HdPhotoRows())
    if (row.MustReject()) damaged.push_back(row.Path());
  ASSERT_FALSE(damaged.empty());
  // A file cut short in its coded data, and one cut inside its directory.
  const std::vector<uint8_t> whole = ReadFileBytes(CorpusDir() / "jxr/seagull.wdp");
  for (const size_t kept : {whole.size() / 2, size_t{40}}) {
    damaged.push_back(Scratch() / ("cut-" + std::to_string(kept) + ".jxr"));
    WriteFileBytes(damaged.back(), std::vector<uint8_t>(whole.begin(), whole.begin() + kept));
  }
  for (const fs::path& file : damaged) {
    SCOPED_TRACE(file);
    for (const int size : {0, 64}) {
      const Loaded loaded = Load(file, size);
      EXPECT_FALSE(loaded.pixbuf);
      EXPECT_TRUE(loaded.pixbufError) << loaded.error;
      EXPECT_FALSE(loaded.error.empty());
    }
    for (const Viewer& viewer : Viewers()) {
      if (viewer.reader.empty()) continue;
      SCOPED_TRACE(viewer.name);
      for (const bool sizeFirst : {false, true}) {
        std::string error;
        EXPECT_FALSE(Read(viewer, file, 0, 0, &error, Scratch(), sizeFirst));
        EXPECT_EQ(error.find("crashed"), std::string::npos) << error;
        EXPECT_EQ(error.find("moved"), std::string::npos) << error;
      }
    }
  }
}

// The loader as gdk-pixbuf drives it, its entry points called directly: the
// size the viewer asks for in the size callback picks the reduced decode,
// never smaller than asked, and every row of it is handed over.
struct Seen {
  int askWidth = 0;
  int askHeight = 0;
  int shownWidth = 0;
  int shownHeight = 0;
  Pixbuf prepared;
  int rowsUpdated = 0;
};

void AskSize(gint* width, gint* height, gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  seen->shownWidth = *width;
  seen->shownHeight = *height;
  *width = seen->askWidth;
  *height = seen->askHeight;
}
void Prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  static_cast<Seen*>(data)->prepared.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
}
void Updated(GdkPixbuf*, int, int, int, int height, gpointer data) {
  static_cast<Seen*>(data)->rowsUpdated += height;
}

TEST_F(PixbufLoaderTest, ASmallerSizeIsReadFromTheSmallestReducedDecodeThatReachesIt) {
  void* module = dlopen(VEXMORA_PIXBUF_LOADER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto fill = reinterpret_cast<void (*)(GdkPixbufModule*)>(dlsym(module, "fill_vtable"));
  ASSERT_NE(fill, nullptr);
  GdkPixbufModule vtable{};
  fill(&vtable);
  ASSERT_TRUE(vtable.begin_load && vtable.load_increment && vtable.stop_load);

  struct Case {
    const char* file;
    int askWidth, askHeight;
    int width, height;  // of the decode handed over; 0: none
  };
  const Case cases[] = {
      {"jxr/seagull.wdp", 1000, 667, 1000, 667},   // the whole image
      {"jxr/seagull.wdp", 500, 334, 500, 334},     // 1/2
      {"jxr/seagull.wdp", 250, 167, 250, 167},     // 1/4
      {"jxr/seagull.wdp", 251, 167, 500, 334},     // just over 1/4: 1/2
      {"jxr/seagull.wdp", 100, 67, 125, 84},       // 1/8; 1/16 is too small
      {"jxr/seagull.wdp", 10, 7, 63, 42},          // no decode is smaller than 1/16
      {"jxr/orientation6.jxr", 120, 40, 120, 40},  // shown 480 x 160, turned: 1/4
      {"jxr/seagull.wdp", 0, 0, 0, 0},             // only the size was asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.askWidth) + "x" +
                 std::to_string(c.askHeight));
    Seen seen;
    seen.askWidth = c.askWidth;
    seen.askHeight = c.askHeight;
    GError* error = nullptr;
    gpointer context = vtable.begin_load(AskSize, Prepared, Updated, &seen, &error);
    ASSERT_NE(context, nullptr);
    const std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() / c.file);
    // In pieces, as gdk-pixbuf hands a file over.
    bool fed = true;
    for (size_t at = 0; at < bytes.size() && fed; at += 4096)
      fed = vtable.load_increment(context, bytes.data() + at, std::min<size_t>(4096, bytes.size() - at),
                                  &error);
    EXPECT_TRUE(fed);
    EXPECT_TRUE(vtable.stop_load(context, &error)) << (error ? error->message : "");
    if (error) g_error_free(error);
    EXPECT_GT(seen.shownWidth, 0);
    if (c.width == 0) {
      EXPECT_FALSE(seen.prepared);
      continue;
    }
    ASSERT_TRUE(seen.prepared);
    EXPECT_EQ(gdk_pixbuf_get_width(seen.prepared.get()), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(seen.prepared.get()), c.height);
    EXPECT_EQ(seen.rowsUpdated, c.height);
    // The same picture as the whole image scaled down.
    const Loaded whole = Load(CorpusDir() / c.file);
    ASSERT_TRUE(whole.pixbuf);
    Pixbuf scaled(gdk_pixbuf_scale_simple(whole.pixbuf.get(), c.width, c.height, GDK_INTERP_BILINEAR));
    EXPECT_LT(MeanDifference(FromPixbuf(seen.prepared.get()), FromPixbuf(scaled.get())), 8.0);
  }
  // gdk-pixbuf never unloads a loader; neither does this test.
}

TEST_F(PixbufLoaderTest, ViewersGetTheAskedSizeFromAReducedDecode) {
  for (const int size : {32, 200, 700}) {
    SCOPED_TRACE(size);
    const Loaded loaded = Load(CorpusDir() / "jxr/seagull.wdp", size);
    ASSERT_TRUE(loaded.pixbuf) << loaded.error;
    // 1000 x 667 fitted, proportions kept.
    EXPECT_EQ(gdk_pixbuf_get_width(loaded.pixbuf.get()), size);
    EXPECT_NEAR(gdk_pixbuf_get_height(loaded.pixbuf.get()), size * 667 / 1000, 1);
  }
}

// A viewer process of its own (gdk-pixbuf-thumbnailer), its limits set
// low: an image of more pixels than they allow is refused, and so is one
// whose decoded rows, which the viewer holds whole, would not fit the memory
// budget (seagull.wdp in full: 1000 x 667 x 3 bytes, about 2.0 MB).
TEST_F(PixbufLoaderTest, AnImageOverTheLimitsIsRefusedInAViewer) {
  if (std::string(VEXMORA_PIXBUF_THUMBNAILER).empty()) GTEST_SKIP() << "no gdk-pixbuf-thumbnailer";
  struct Case {
    const char* limits;
    const char* size;
    int code;
  };
  const Case cases[] = {{"", "64", 0},
                        {"VEXMORA_MAX_PIXELS=100000", "64", 1},
                        {"VEXMORA_MAX_MEMORY=2100000", "1000", 0},
                        {"VEXMORA_MAX_MEMORY=1900000", "1000", 1},
                        {"VEXMORA_MAX_MEMORY=1900000", "500", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limits) + " at " + c.size);
    const fs::path output = Scratch() / "thumbnail.png";
    fs::remove(output);
    std::string said;
    const int status = RunCommand(
        std::string("env ") + c.limits + " " + Quoted(VEXMORA_PIXBUF_THUMBNAILER) + " -s " + c.size + " " +
            Quoted((CorpusDir() / "jxr/seagull.wdp").string()) + " " + Quoted(output.string()),
        &said);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << said;
    EXPECT_EQ(fs::exists(output), c.code == 0);
    if (c.code != 0) {
      EXPECT_NE(said.find("limits"), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace vexmora::test
