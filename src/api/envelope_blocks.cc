#include "api/envelope_blocks.h"

#include <algorithm>

namespace marram::api {

namespace {

constexpr std::size_t kOwnBlockAbove = EnvelopeBlocks::kBlockSize / 4;

std::shared_ptr<char[]> newBlock(std::size_t size) {
  return std::make_shared_for_overwrite<char[]>(size);
}

}  // namespace

Envelope EnvelopeBlocks::Copy(std::string_view text) {
  if (text.size() > kOwnBlockAbove) {
    std::shared_ptr<char[]> own = newBlock(text.size());
    std::copy(text.begin(), text.end(), own.get());
    char* at = own.get();
    return {std::shared_ptr<const char>(std::move(own), at), text.size()};
  }
  if (kBlockSize - used_ < text.size()) {
    block_ = newBlock(kBlockSize);
    used_ = 0;
  }
  char* at = block_.get() + used_;
  std::copy(text.begin(), text.end(), at);
  used_ += text.size();
  // Shares the block's ownership and points at this envelope's bytes.
  return {std::shared_ptr<const char>(block_, at), text.size()};
}

}  // namespace marram::api
