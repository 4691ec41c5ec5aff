// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/batch_plan.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "conversion/batch_naming.h"
#include "conversion/batch_output_rule.h"
#include "conversion/conversion_defaults.h"
#include "conversion/outputs_among_inputs.h"
#include "imaging/com/interfaces.h"
#include "imaging/io/utf8.h"

namespace vexmora::cli {
namespace {

namespace fs = std::filesystem;

// Without --to or --output, the dialog's rule; with either, any file named as
// an image we read. Lossless outputs are named as quality 1.00's are.
std::optional<std::wstring> OutputName(const std::wstring& input, const Options& options) {
  const float quality = options.lossless ? kMaxQuality : options.quality;
  if (!options.target && !options.outputFile) return BatchOutputPath(input, quality);
  if (!IsImageName(input)) return std::nullopt;
  if (options.outputFile) return Utf8ToWide(options.outputFile->string());
  return OutputPathFor(input, quality, *options.target);
}

// Why a name cannot be looked at, in the words of the file system's error.
std::string StatusFailure(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return "no such file";
  if (ec == std::errc::filename_too_long) return "the file name is too long";
  return "cannot look at the file: " + ec.message();
}

class Planner {
  // Whether a file was named to the run or found in a folder it was given.
  enum class Found { Named, InFolder };

 public:
  explicit Planner(const Options& options) : options_(options) {}
  ~Planner() {
    factory_.reset();
    if (initialised_) CoUninitialize();
  }
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  void AddArgument(const fs::path& argument) {
    std::error_code ec;
    const fs::file_status status = fs::status(argument, ec);
    if (fs::is_directory(status)) return AddFolder(argument);
    if (ec) return Refuse(argument, StatusFailure(ec));
    AddFile(argument, argument.parent_path(), Found::Named);
  }

  // Once every file of the run is known: a file that is another's output
  // is left to it, none of the others may be an output, and no output may be
  // written by two of them.
  std::vector<PlannedFile> Take() {
    std::vector<RunFile> run;
    run.reserve(planned_.size());
    for (const PlannedFile& file : planned_) run.push_back({file.input, file.output});
    const std::vector<std::optional<size_t>> outputOf = OutputsAmongInputs(run);
    BatchOutputRule outputs;
    for (size_t i = 0; i < planned_.size(); ++i) {
      if (!outputOf[i]) outputs.AddInput(planned_[i].input);
    }
    for (size_t i = 0; i < planned_.size(); ++i) {
      PlannedFile& file = planned_[i];
      if (outputOf[i] && file.action != PlannedFile::Action::Skip) {
        file = {PlannedFile::Action::Skip, file.input, {}, "the output of " + planned_[*outputOf[i]].input};
        continue;
      }
      if (file.action != PlannedFile::Action::Convert) continue;
      if (std::string refusal = outputs.Claim(file.input, file.output); !refusal.empty()) {
        file = {PlannedFile::Action::Refuse, file.input, {}, std::move(refusal)};
      }
    }
    return std::move(planned_);
  }

 private:
  void AddFolder(const fs::path& root) {
    std::vector<fs::path> files;
    WalkFolder(root, files);
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) AddFile(file, root, Found::InFolder);
  }

  // The regular files in the folder, and with --recursive in every folder
  // below it; whatever else it holds is counted as skipped and a folder that
  // cannot be read as failed, so nothing goes unseen. Links to folders are
  // not followed, which keeps a walk from going in circles.
  void WalkFolder(const fs::path& folder, std::vector<fs::path>& files) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return Refuse(folder, "cannot read the folder: " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      std::error_code entryError;  // a dangling link has no target: not a regular file
      const fs::file_status own = it->symlink_status(entryError);
      const fs::file_status target = fs::is_symlink(own) ? it->status(entryError) : own;
      if (fs::is_directory(own)) {
        if (options_.recursive) {
          WalkFolder(path, files);
        } else {
          Skip(path, "a folder (its files are converted with --recursive)");
        }
      } else if (fs::is_regular_file(target)) {
        files.push_back(path);
      } else if (fs::is_directory(target)) {
        Skip(path, "a link to a folder, which is not followed");
      } else {
        Skip(path, "not a regular file");
      }
    }
    if (ec) Refuse(folder, "cannot read all of the folder: " + ec.message());
  }

  // root: the folder whose layout an output folder mirrors.
  void AddFile(const fs::path& input, const fs::path& root, Found found) {
    const std::string narrow = input.string();
    const std::wstring wide = Utf8ToWide(narrow);
    if (WideToUtf8(wide) != narrow) return Refuse(input, "the file name is not valid UTF-8");
    const std::optional<std::wstring> name = OutputName(wide, options_);
    // An image named to the run that it cannot convert is the user's
    // mistake; one that only lies in a folder among photos is not.
    if (!name && IsImageName(wide)) {
      const std::string reason = "without --to only TIFF, BMP and HD Photo images are converted";
      return found == Found::Named ? Refuse(input, reason) : Skip(input, reason);
    }
    if (!name) return Skip(input, "not named as an image");
    fs::path output = fs::path(WideToUtf8(*name));
    if (options_.outputDir) {
      const fs::path relative = input.parent_path().lexically_relative(root);
      output = *options_.outputDir / relative / output.filename();
      output = output.lexically_normal();
    }
    const UINT pages = options_.eachPage ? PageCount(wide) : 1;
    if (pages <= 1) return AddOutput(input, output, options_.page);
    for (unsigned page = 1; page <= pages; ++page)
      AddOutput(input, fs::path(WideToUtf8(PageOutputPath(Utf8ToWide(output.string()), page))), page);
  }

  void AddOutput(const fs::path& input, const fs::path& output, std::optional<unsigned> page) {
    std::error_code ec;
    if (options_.noClobber && fs::exists(output, ec)) {
      // Still the output of this input, which a rerun must not convert.
      planned_.push_back({PlannedFile::Action::Skip, input.string(), output.string(),
                          "the output exists: " + output.string()});
      return;
    }
    planned_.push_back({PlannedFile::Action::Convert, input.string(), output.string(), {}, page});
  }

  // 1 for a file that does not open: its conversion says why.
  UINT PageCount(const std::wstring& input) {
    if (!factory_) {
      CoInitialize(nullptr);
      initialised_ = true;
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                       factory_.put_void());
    }
    ComPtr<IWICBitmapDecoder> decoder;
    UINT frames = 0;
    if (!factory_ ||
        FAILED(factory_->CreateDecoderFromFilename(input.c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, decoder.put())) ||
        FAILED(decoder->GetFrameCount(&frames)))
      return 1;
    return frames;
  }

  void Refuse(const fs::path& input, std::string reason) {
    planned_.push_back({PlannedFile::Action::Refuse, input.string(), {}, std::move(reason)});
  }
  void Skip(const fs::path& input, std::string reason) {
    planned_.push_back({PlannedFile::Action::Skip, input.string(), {}, std::move(reason)});
  }

  const Options& options_;
  std::vector<PlannedFile> planned_;
  ComPtr<IWICImagingFactory> factory_;  // made when pages are counted
  bool initialised_ = false;
};

}  // namespace

std::vector<PlannedFile> PlanBatch(const Options& options) {
  Planner planner(options);
  for (const std::string& argument : options.inputs) planner.AddArgument(argument);
  return planner.Take();
}

}  // namespace vexmora::cli
