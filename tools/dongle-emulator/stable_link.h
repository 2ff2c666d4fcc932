#pragma once

// StableLink: a symlink at a fixed path to the current pseudo-terminal, so
// that a host configured with that path finds each new emulator instance,
// as it would find a dongle plugged in again.

#include <filesystem>

#include "common/error.h"

namespace marram::emulator {

class StableLink {
 public:
  // Points `link` at `target`, replacing whatever is there in one step.
  static Result<StableLink> Create(std::filesystem::path link, std::filesystem::path target);

  // Removes the link unless it now points elsewhere (a newer instance took
  // it over).
  ~StableLink();

  StableLink(StableLink&& other) noexcept;
  StableLink& operator=(StableLink&& other) = delete;
  StableLink(const StableLink&) = delete;
  StableLink& operator=(const StableLink&) = delete;

  const std::filesystem::path& Path() const { return link_; }

 private:
  StableLink(std::filesystem::path link, std::filesystem::path target);

  std::filesystem::path link_;
  std::filesystem::path target_;
};

}  // namespace marram::emulator
