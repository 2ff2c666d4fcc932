#include "dongle-emulator/stable_link.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "serialio/os_error.h"

namespace marram::emulator {

namespace fs = std::filesystem;

StableLink::StableLink(fs::path link, fs::path target) : link_(std::move(link)), target_(std::move(target)) {}

StableLink::StableLink(StableLink&& other) noexcept
    : link_(std::exchange(other.link_, {})), target_(std::exchange(other.target_, {})) {}

Result<StableLink> StableLink::Create(fs::path link, fs::path target) {
  // Made beside the link and renamed over it, so the path never dangles
  // into nothing while an older link is replaced.
  fs::path staging = link;
  staging += ".new-" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove(staging, ec);
  fs::create_symlink(target, staging, ec);
  if (!ec) {
    fs::rename(staging, link, ec);
  }
  if (ec) {
    const int err = ec.value();
    fs::remove(staging, ec);
    return Fail("link " + link.string() + ": " + serialio::OsReason(err));
  }
  return StableLink(std::move(link), std::move(target));
}

StableLink::~StableLink() {
  if (link_.empty()) {
    return;
  }
  std::error_code ec;
  if (fs::read_symlink(link_, ec) == target_ && !ec) {
    fs::remove(link_, ec);
  }
}

}  // namespace marram::emulator
