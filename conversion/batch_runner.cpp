// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/batch_runner.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "conversion/batch_naming.h"
#include "conversion/failure_reason.h"
#include "engine/wic_transcoder.h"
#include "imaging/codec_registry.h"
#include "imaging/concurrency/core_budget.h"
#include "imaging/io/deferred_commits.h"
#include "imaging/io/utf8.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;

// The jobs' indices grouped by output path, in the order of their first job.
std::vector<std::vector<size_t>> GroupByOutput(std::span<const BatchJob> jobs) {
  std::vector<std::vector<size_t>> groups;
  std::map<std::string, size_t> groupOf;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const auto [it, added] =
        groupOf.emplace(fs::path(jobs[i].output).lexically_normal().string(), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

bool EnsureFolder(const fs::path& output) {
  std::error_code ec;
  const fs::path folder = output.parent_path();
  return folder.empty() || fs::is_directory(folder, ec) || fs::create_directories(folder, ec);
}

class Worker {
 public:
  explicit Worker(const EncoderSettings& settings) : settings_(settings) {
    CoInitialize(nullptr);
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     factory_.put_void());
  }
  ~Worker() {
    factory_.reset();
    CoUninitialize();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Empty when converted, else why not; hdrFrames gets each HDR frame's report.
  // The output is made durable and named while the next file converts:
  // Settle tells whether that worked.
  std::string Convert(const BatchJob& file, std::vector<HdrFrameReport>& hdrFrames,
                      std::vector<MetadataLoss>& metadataLosses) {
    if (!factory_) return kNoImagingComponent;
    EnsureFolder(file.output);
    DeferredCommits::Scope deferred(commits_);
    CWicTranscoder transcoder;
    transcoder.SetLossless(settings_.lossless);
    transcoder.SetCompressionQuality(settings_.compressionQuality);
    transcoder.SetImageQuality(settings_.imageQuality);
    transcoder.SetHdrOptions(settings_.hdr);
    transcoder.SetTiffCompression(settings_.tiffCompression);
    transcoder.SetMetadataPolicy(settings_.metadata);
    if (file.page) transcoder.SetOnlyFrame(*file.page - 1);
    // The codec table knows every extension we write (.jxr too), the engine's
    // own table only the dialog's; the planned output's name is one of them.
    const std::wstring output = Utf8ToWide(file.output);
    const CodecEntry* codec = FindCodecByExtension(LoweredExtension(output));
    const bool converted = codec && transcoder.Transcode(factory_, Utf8ToWide(file.input).c_str(),
                                                         codec->containerFormat, output.c_str());
    if (!converted)
      return FailureReason(factory_.get(), file.input, file.output, transcoder.GetLastFailure(), file.page);
    hdrFrames = transcoder.GetHdrReports();
    metadataLosses = transcoder.GetMetadataLosses();
    return {};
  }

  // How far the outputs converted so far have got to be named.
  size_t Committed() const { return commits_.Handed(); }
  // Waits until the outputs up to mark (a Committed) are named; the first
  // failure since the last call, else S_OK.
  HRESULT Settle(size_t mark) { return commits_.WaitFor(mark); }

 private:
  EncoderSettings settings_;
  ComPtr<IWICImagingFactory> factory_;
  DeferredCommits commits_;  // declared last: they end first, naming every output left
};

// A converted file whose output may still be on its way to the disk.
struct Unsettled {
  size_t job = 0;
  std::string reason;
  std::vector<HdrFrameReport> hdrFrames;
  std::vector<MetadataLoss> metadataLosses;
  size_t mark = 0;
};

bool SamePath(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

void RunBatch(std::span<const BatchJob> jobs, const EncoderSettings& settings, unsigned workers,
              const BatchObserver& observer, std::stop_token stop) {
  const std::vector<std::vector<size_t>> groups = GroupByOutput(jobs);
  std::mutex lock;
  size_t next = 0;
  auto work = [&] {
    Worker worker(settings);
    // A file is reported once its output is named, after the next one
    // converted; one that reads or writes that output waits for it first.
    std::optional<Unsettled> unsettled;
    const auto settle = [&] {
      if (!unsettled) return;
      if (HRESULT hr = worker.Settle(unsettled->mark); FAILED(hr) && unsettled->reason.empty())
        unsettled->reason = CommitFailureReason(hr, jobs[unsettled->job].output);
      std::lock_guard<std::mutex> guard(lock);
      if (observer.hdrFrame) {
        for (const HdrFrameReport& frame : unsettled->hdrFrames) observer.hdrFrame(unsettled->job, frame);
      }
      if (observer.metadataLoss) {
        for (const MetadataLoss& loss : unsettled->metadataLosses)
          observer.metadataLoss(unsettled->job, loss);
      }
      observer.finished(unsettled->job, unsettled->reason);
      unsettled.reset();
    };
    for (;;) {
      const std::vector<size_t>* group;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (next == groups.size() || stop.stop_requested()) break;
        group = &groups[next++];
      }
      for (const size_t job : *group) {
        const BatchJob& file = jobs[job];
        const std::string_view settledOutput = unsettled ? jobs[unsettled->job].output : std::string_view();
        if (unsettled && (SamePath(file.input, settledOutput) || SamePath(file.output, settledOutput)))
          settle();
        {
          std::lock_guard<std::mutex> guard(lock);
          // A group's later files wait for the stop as the next group does.
          if (stop.stop_requested()) break;
          observer.started(job);
        }
        Unsettled converted{job, {}, {}, {}, 0};
        converted.reason = worker.Convert(file, converted.hdrFrames, converted.metadataLosses);
        converted.mark = worker.Committed();
        settle();
        unsettled = std::move(converted);
      }
    }
    settle();
  };
  const unsigned count = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(groups.size())));
  // Files run side by side first: each worker holds a core of the process's
  // budget from the start, so a codec's helpers get what the workers leave,
  // and a worker's core goes back to them when it runs out of files. Workers
  // beyond the cores (asked for with --jobs) hold none.
  CoreBudget& budget = CoreBudget::Process();
  unsigned cores = budget.TryTake(count - 1);
  std::vector<std::jthread> threads;
  for (unsigned i = 1; i < count; ++i) {
    const bool holdsCore = cores > 0;
    try {
      threads.emplace_back([&work, &budget, holdsCore] {
        work();
        if (holdsCore) budget.Give(1);
      });
    } catch (const std::exception&) {
      break;  // the workers there are share the files out
    }
    if (holdsCore) --cores;
  }
  budget.Give(cores);
  work();
}

}  // namespace vexmora
