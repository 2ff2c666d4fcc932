#include "support/temp_dir.h"

#include <random>
#include <stdexcept>
#include <string>

namespace marram::testing {

TempDir::TempDir() {
  std::random_device entropy;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  const auto root = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "marram-test-";
    for (int i = 0; i < 8; ++i) {
      name += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(entropy)];
    }
    // create_directory answers false when the name is taken, so two tests never share one.
    if (std::filesystem::create_directory(root / name)) {
      path_ = root / name;
      return;
    }
  }
  throw std::runtime_error("no free temporary directory name");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace marram::testing
