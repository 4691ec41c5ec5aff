// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Tone mapping over HDR files, each operator side by side with clip: speed
// (against the decode it follows), peak memory of a run on its own, the
// share of pixels blown to white, the median brightness and the distinct
// colours left in the brightest 1 %.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "imaging/factory.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/pixel_types.h"
#include "imaging/pixels/tone_mapper.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;
constexpr UINT kBandRows = 64;

struct Frame {
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
};

bool Open(IWICImagingFactory* factory, const fs::path& path, Frame* out) {
  ComPtr<IWICBitmapDecoder> decoder;
  factory->CreateDecoderFromFilename(path.wstring().c_str(), nullptr, GENERIC_READ,
                                     WICDecodeMetadataCacheOnDemand, decoder.put());
  if (!decoder || FAILED(decoder->GetFrame(0, out->frame.put()))) return false;
  return SUCCEEDED(out->frame->GetSize(&out->width, &out->height));
}

// Reads source in bands of rows of stride bytes; use sees each band. False on failure.
template <class Use>
bool ReadBands(IWICBitmapSource* source, UINT width, UINT height, UINT bytesPerPixel, Use use) {
  const UINT stride = width * bytesPerPixel;
  std::vector<BYTE> band(size_t{stride} * kBandRows);
  for (UINT y = 0; y < height; y += kBandRows) {
    const UINT rows = std::min(kBandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (FAILED(source->CopyPixels(&rect, stride, stride * rows, band.data()))) return false;
    use(band.data(), rows);
  }
  return true;
}

// The whole decode into linear float, as the tone mapper reads it.
bool Decode(IWICImagingFactory* factory, const fs::path& path) {
  Frame f;
  ComPtr<IWICFormatConverter> converter;
  if (!Open(factory, path, &f) || FAILED(CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(f.frame.get(), GUID_WICPixelFormat128bppRGBAFloat, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
    return false;
  }
  return ReadBands(converter.get(), f.width, f.height, 16, [](const BYTE*, UINT) {});
}

// The tone mapper over the file's frame: its creation reads the whole frame
// once, for the peak.
bool CreateMapper(IWICImagingFactory* factory, const fs::path& path, ToneMapOperator op, Frame* f,
                  ComPtr<IWICBitmapSource>* mapped, ToneMapReport* report) {
  if (!Open(factory, path, f)) return false;
  ColorMeaning meaning;
  if (FAILED(ColorMeaningOfSource(f->frame.get(), &meaning))) return false;
  ToneMapSettings settings;
  settings.op = op;
  return SUCCEEDED(CreateToneMapper(f->frame.get(), meaning, settings, 8, mapped->put(), report));
}

// Decode and tone map to 8 bits; output (when given) receives every pixel.
bool ToneMap(IWICImagingFactory* factory, const fs::path& path, ToneMapOperator op,
             std::vector<Bgra8>* output, ToneMapReport* report) {
  Frame f;
  ComPtr<IWICBitmapSource> mapped;
  if (!CreateMapper(factory, path, op, &f, &mapped, report)) return false;
  if (output) output->clear();
  return ReadBands(mapped.get(), f.width, f.height, 4, [&](const BYTE* band, UINT rows) {
    if (!output) return;
    const auto* px = reinterpret_cast<const Bgra8*>(band);
    output->insert(output->end(), px, px + size_t{rows} * f.width);
  });
}

// The share of pixels tone mapped to 16 bits that come out white in every channel.
double Blown16(IWICImagingFactory* factory, const fs::path& path, ToneMapOperator op) {
  Frame f;
  ColorMeaning meaning;
  if (!Open(factory, path, &f) || FAILED(ColorMeaningOfSource(f.frame.get(), &meaning))) return NAN;
  ToneMapSettings settings;
  settings.op = op;
  ComPtr<IWICBitmapSource> mapped;
  if (FAILED(CreateToneMapper(f.frame.get(), meaning, settings, 16, mapped.put(), nullptr))) return NAN;
  size_t blown = 0;
  const bool read = ReadBands(mapped.get(), f.width, f.height, 8, [&](const BYTE* band, UINT rows) {
    const auto* px = reinterpret_cast<const Rgba16*>(band);
    for (size_t i = 0; i < size_t{rows} * f.width; ++i)
      blown += px[i].r == 65535 && px[i].g == 65535 && px[i].b == 65535;
  });
  return read ? static_cast<double>(blown) / (f.width * static_cast<double>(f.height)) : NAN;
}

template <class Run>
double BestSeconds(int repeat, Run run) {
  double best = INFINITY;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return NAN;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Peak resident memory, in MiB, of run in a process of its own.
template <class Run>
double PeakMiB(Run run) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    ComPtr<IWICImagingFactory> factory;
    const bool ok = SUCCEEDED(CreateImagingFactory(factory.put())) && run(factory.get());
    factory.reset();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    _exit(ok ? static_cast<int>(std::min<long>(usage.ru_maxrss / 1024, 250)) : 255);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
    return NAN;
  return WEXITSTATUS(status);
}

struct Look {
  double blown = 0;   // share of pixels white in every channel
  double median = 0;  // of the 8-bit luma
  size_t distinctTop = 0;
};

Look LookOf(const std::vector<Bgra8>& px) {
  Look look;
  std::vector<std::pair<uint32_t, uint32_t>> luma;  // luma x 10000, colour
  luma.reserve(px.size());
  size_t blown = 0;
  for (const Bgra8& p : px) {
    if (p.r == 255 && p.g == 255 && p.b == 255) ++blown;
    luma.emplace_back(2126u * p.r + 7152u * p.g + 722u * p.b, uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
  }
  look.blown = px.empty() ? 0 : static_cast<double>(blown) / static_cast<double>(px.size());
  std::sort(luma.begin(), luma.end());
  if (!luma.empty()) look.median = luma[luma.size() / 2].first / 10000.0;
  const size_t top = std::max<size_t>(1, (luma.size() + 99) / 100);
  std::unordered_set<uint32_t> colors;
  for (size_t i = luma.size() - std::min(top, luma.size()); i < luma.size(); ++i)
    colors.insert(luma[i].second);
  look.distinctTop = colors.size();
  return look;
}

int Run(int argc, char** argv) {
  int repeat = 3;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: vexmora-bench-hdr [--repeat N] FILE...\n");
    return 2;
  }
  // cost: what tone mapping adds to the decode, in decodes; of it, the peak
  // pass (a whole read and the histogram) and the mapping pass (a second read
  // and the mapping).
  std::printf("%-22s %-9s %8s %7s %7s %7s %8s %8s %8s %8s %7s %8s %8s %9s\n", "file", "operator", "Mpix/s",
              "cost", "peak", "map", "RSS MiB", "blown %", "vs clip", "16-bit", "median", "vs clip",
              "distinct", "peak");
  std::string
      misses;  // files where bt2390 keeps more than a fifth of clip's blown pixels, or moves the median
  // Memory first, each run in a child forked before this process holds any
  // image or has started the thread pool, whose threads a child would lack.
  std::vector<double> decodeRssOf;
  std::vector<std::vector<double>> rssOf;
  for (const fs::path& file : files) {
    decodeRssOf.push_back(PeakMiB([&](IWICImagingFactory* f) { return Decode(f, file); }));
    std::vector<double> rss;
    for (ToneMapOperator op : kToneMapOperators)
      rss.push_back(PeakMiB([&](IWICImagingFactory* f) { return ToneMap(f, file, op, nullptr, nullptr); }));
    rssOf.push_back(std::move(rss));
  }
  for (size_t n = 0; n < files.size(); ++n) {
    const fs::path& file = files[n];
    const double decodeRss = decodeRssOf[n];
    const std::vector<double>& rss = rssOf[n];

    ComPtr<IWICImagingFactory> factory;
    CreateImagingFactory(factory.put());
    Frame f;
    if (!Open(factory.get(), file, &f)) {
      std::printf("%-22s does not decode\n", file.filename().c_str());
      continue;
    }
    const double mpix = f.width * static_cast<double>(f.height) / 1e6;
    const double decode = BestSeconds(repeat, [&] { return Decode(factory.get(), file); });
    std::printf("%-22s %-9s %8.1f %7s %8.0f\n", file.filename().c_str(), "(decode)", mpix / decode, "",
                decodeRss);

    std::vector<Bgra8> clipped;
    ToneMapReport report;
    ToneMap(factory.get(), file, ToneMapOperator::Clip, &clipped, &report);
    const Look clip = LookOf(clipped);
    const double clip16 = Blown16(factory.get(), file, ToneMapOperator::Clip);
    for (size_t i = 0; i < std::size(kToneMapOperators); ++i) {
      const ToneMapOperator op = kToneMapOperators[i];
      const double seconds =
          BestSeconds(repeat, [&] { return ToneMap(factory.get(), file, op, nullptr, nullptr); });
      const double creation = BestSeconds(repeat, [&] {
        Frame unused;
        ComPtr<IWICBitmapSource> mapped;
        return CreateMapper(factory.get(), file, op, &unused, &mapped, nullptr);
      });
      std::vector<Bgra8> out;
      ToneMap(factory.get(), file, op, &out, &report);
      const Look look = LookOf(out);
      const double blown16 = Blown16(factory.get(), file, op);
      // What tone mapping adds to the decode it follows, in decodes.
      const double cost = (seconds - decode) / decode;
      std::printf("%-22s %-9s %8.1f %6.2fx %6.2fx %6.2fx %8.0f %8.3f %8.3f %8.3f %7.1f %8.3f %8zu %8.4g%s\n",
                  file.filename().c_str(), ToneMapOperatorName(op), mpix / seconds, cost, creation / decode,
                  (seconds - creation) / decode, rss[i], 100 * look.blown,
                  clip.blown > 0 ? look.blown / clip.blown : 0.0, clip16 > 0 ? blown16 / clip16 : 0.0,
                  look.median, clip.median > 0 ? look.median / clip.median : 0.0, look.distinctTop,
                  report.peak, report.meaning.referral == Referral::Scene ? "" : " nits");
      if (op == ToneMapOperator::Bt2390 &&
          (look.blown > clip.blown / 5 || std::fabs(look.median - clip.median) > 0.1 * clip.median))
        misses += " " + file.filename().string();
    }
  }
  if (misses.empty()) {
    std::printf(
        "bt2390: at most a fifth of clip's blown pixels (8-bit) and the median within 10 %%, on every "
        "file\n");
  } else {
    std::printf(
        "bt2390 keeps more than a fifth of clip's blown pixels (8-bit) or moves the median more than 10 %% "
        "in:%s\n",
        misses.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace vexmora

int main(int argc, char** argv) { return vexmora::Run(argc, argv); }
