#pragma once

// Sets an environment variable for the life of an instance and puts back what
// was there before (or removes it) when the instance goes. The environment is
// the process's: change it only while no other thread reads or changes it.

#include <optional>
#include <string>

namespace marram::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace marram::testing
