// A program for the Windows launcher tests to start. It reports what it was
// given into the file that MARRAM_PROBE_REPORT names (written beside it and
// renamed, so the file appears whole): records separated by NUL characters,
//   arg:<text>    each argument after the program's own name, as
//                 CommandLineToArgvW reads the command line
//   env:<entry>   each entry of its environment, in order
//   cwd:<folder>  its working directory
//   std:<types>   the file types of its standard input, output and error
// Then, when MARRAM_PROBE_HOLD names a file, it stays until that file exists
// (at most a minute), so that the test can look at it while it runs, and
// removes the file on its way out. It exits with the status
// MARRAM_PROBE_EXIT holds (0 without it).

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/win32_text.h"

namespace {

std::wstring variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

std::string report() {
  std::string out;
  const auto add = [&out](std::string_view kind, const std::string& text) {
    out.append(kind).append(":").append(text).push_back('\0');
  };
  int argc = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc),
                                                             &::LocalFree);
  for (int i = 1; i < argc; ++i) {
    add("arg", marram::Narrow(argv.get()[i]));
  }
  const std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> env(::GetEnvironmentStringsW(),
                                                                           &::FreeEnvironmentStringsW);
  for (const wchar_t* entry = env.get(); *entry != L'\0'; entry += std::wstring_view(entry).size() + 1) {
    add("env", marram::Narrow(entry));
  }
  add("cwd", marram::Narrow(std::filesystem::current_path().native()));
  std::string types;
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(stream);
    types += std::to_string(handle == nullptr ? FILE_TYPE_UNKNOWN : ::GetFileType(handle));
    types += stream == STD_ERROR_HANDLE ? "" : ",";
  }
  add("std", types);
  return out;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  if (const fs::path out = variable(L"MARRAM_PROBE_REPORT"); !out.empty()) {
    fs::path staged = out;
    staged += L".tmp";
    std::ofstream(staged, std::ios::binary) << report();
    fs::rename(staged, out);
  }
  if (const fs::path hold = variable(L"MARRAM_PROBE_HOLD"); !hold.empty()) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fs::exists(hold) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::error_code ignored;
    fs::remove(hold, ignored);
  }
  const std::wstring status = variable(L"MARRAM_PROBE_EXIT");
  return status.empty() ? 0 : std::stoi(status);
}
