// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "cli/failure_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "conversion/batch_output_rule.h"
#include "conversion/failure_reason.h"

namespace vexmora::cli {

namespace fs = std::filesystem;

std::string FailureListRefusal(const std::string& name, const std::vector<PlannedFile>& plan) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return std::string("is ") + KindOfOther(st.st_mode) + ", not a file";
  // A link to a file is replaced; one to a FIFO or device (/dev/stdout) is
  // no place for a list, and replacing it would break what it stands for.
  if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::string("is a link to ") + KindOfOther(st.st_mode) + ", not to a file";
  BatchOutputRule rule;
  for (const PlannedFile& file : plan) rule.AddInput(file.input);
  for (const PlannedFile& file : plan) {
    if (file.action == PlannedFile::Action::Convert) rule.Claim(file.input, file.output);
  }
  // The list as an output of its own: one that no input writes.
  if (rule.Claim(name, name).empty()) return {};
  return "is one of the files this run reads or writes; give the list another name";
}

FailureList::~FailureList() {
  if (fd_ >= 0) ::close(fd_);
}

bool FailureList::Open(const std::string& name, char separator, std::string& error) {
  separator_ = separator;
  const fs::path folder = fs::path(name).parent_path();
  std::string temporary = (folder.empty() ? fs::path(".") : folder) / ".vexmora-list-XXXXXX";
  fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  // mkostemp leaves the file to its owner alone; a list is as readable as
  // any file the user creates. The run's threads start only later, so the
  // umask is read back in peace.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  // Moved over the name at once, so the names are in place as they come
  // and no temporary is left for a kill to strand.
  if (::rename(temporary.c_str(), name.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temporary.c_str());
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool FailureList::Add(const std::string& input, std::string& error) {
  if (fd_ < 0 || failed_) return true;
  std::string line = input;
  line += separator_;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : ENOSPC);
      failed_ = true;
      // A name cut short would be read back as another file's.
      if (::ftruncate(fd_, written_) != 0) error += "; its last name may be cut short";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  written_ += static_cast<off_t>(done);
  return true;
}

bool FailureList::Close(std::string& error) {
  if (fd_ < 0) return true;
  const bool synced = ::fsync(fd_) == 0;
  const int syncError = errno;
  const bool closed = ::close(fd_) == 0;
  const int closeError = errno;
  fd_ = -1;
  if (failed_ || (synced && closed)) return true;
  error = std::strerror(synced ? closeError : syncError);
  return false;
}

}  // namespace vexmora::cli
