// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/helper/helper_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vexmora {

HRESULT ReadFromHelper(int channel, void* buffer, size_t size, std::chrono::steady_clock::time_point deadline,
                       bool* answered) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    // The time left is worked out anew on each pass, so a helper that trickles bytes cannot
    // stretch the deadline. Rounding up turns 0.4 ms into 1 ms; rounding down would give 0 and
    // report a timeout too early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return HresultFromWin32(ERROR_TIMEOUT);
    // The channel does not block (SpawnHelper): what is there is read at
    // once, and poll waits only when nothing is.
    const ssize_t got = read(channel, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      pollfd waiting{channel, POLLIN, 0};
      // poll takes an int, so a longer wait is capped; the loop then measures again.
      const int ready = poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return HresultFromWin32(ERROR_TIMEOUT);
      if (ready < 0) return HresultFromWin32(ERROR_READ_FAULT);
      // poll also wakes when the other end hangs up; the next read tells data from the end.
      continue;
    }
    if (got <= 0) return WINCODEC_ERR_BADIMAGE;
    *answered = true;
    out += got;
    size -= static_cast<size_t>(got);
  }
  return S_OK;
}

void SendToHelper(int channel, const void* request, size_t size, std::span<const int> descriptors) {
  // CMSG_SPACE includes the trailing alignment that the buffer needs, while cmsg_len below takes
  // CMSG_LEN without it: for one descriptor on 64-bit Linux, 24 and 20 bytes.
  std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
  iovec part{const_cast<void*>(request), size};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  if (!descriptors.empty()) {
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
  }
  // MSG_NOSIGNAL keeps a helper that has ended from raising SIGPIPE in this process. The failure
  // is not returned; it shows in the next ReadFromHelper.
  while (sendmsg(channel, &header, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace vexmora
