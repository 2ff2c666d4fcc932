#include "desktop/launcher.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/win32_text.h"

namespace marram::desktop {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const { ::DeleteProcThreadAttributeList(list); }
};

// No console (the started program neither shares this one's nor opens its
// own window) and a process group of its own, so that a Ctrl+C or Ctrl+Break
// meant for this process never reaches it.
constexpr DWORD kCreationFlags =
    DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;

std::wstring variable(const wchar_t* name) {
  std::wstring value;
  DWORD size = 0;
  while (true) {
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
    if (n < size || n == 0) {
      value.resize(n);
      return value;
    }
    size = n;
    value.resize(size);
  }
}

// The executable that `program` names: itself when it holds a folder or a
// drive, else the first file of that name (".exe" added when it has no
// extension) in the folders of PATH, as on Linux. Only PATH is searched:
// CreateProcessW's own search tries this program's folder and the working
// directory first, and a file of that name there (a "wireshark.exe" beside
// an exported capture) is not the program meant.
Result<std::wstring> resolve(const std::string& program) {
  const std::wstring name = Widen(program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    return name;
  }
  const std::wstring path = variable(L"PATH");
  std::wstring found;
  DWORD size = MAX_PATH;
  while (!path.empty()) {
    found.resize(size);
    const DWORD n = ::SearchPathW(path.c_str(), name.c_str(), L".exe", size, found.data(), nullptr);
    if (n == 0) {
      break;
    }
    if (n < size) {
      found.resize(n);
      return found;
    }
    size = n;
  }
  return Fail(Errorf("executable file {} not found in $PATH", program));
}

// `arg` as the C runtime and CommandLineToArgvW read it back: bare when it
// needs no quoting, else in double quotes, with the backslashes before a
// quote (or before the closing quote) doubled and the quote escaped.
std::wstring quoted(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

std::wstring commandLine(const std::wstring& path, const std::vector<std::string>& args) {
  std::wstring line = quoted(path);
  for (const std::string& arg : args) {
    line += L' ';
    line += quoted(Widen(arg));
  }
  return line;
}

// Each entry NUL-terminated, and the block ended by one more NUL (two for an
// empty block).
std::wstring environmentBlock(const std::vector<std::string>& env) {
  std::wstring block;
  for (const std::string& entry : env) {
    block += Widen(entry);
    block += L'\0';
  }
  if (env.empty()) {
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Creates the process, its standard handles on NUL; those are the only
// handles it inherits, even though the handle-list attribute needs
// inheritance switched on: Asio's sockets, for one, are inheritable, and the
// listening socket must not be held by another program.
Result<OwnedHandle> spawn(const std::wstring& path, const std::wstring& commandLine, const std::wstring& environment) {
  SECURITY_ATTRIBUTES inheritable{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  const HANDLE nulHandle = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nulHandle == INVALID_HANDLE_VALUE) {
    return Fail(Win32Reason(::GetLastError()));
  }
  const OwnedHandle nul(nulHandle);

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::byte> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return Fail(Win32Reason(::GetLastError()));
  }
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter> attributesOwner(attributes);
  HANDLE inherited = nul.get();
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited, sizeof inherited,
                                   nullptr, nullptr)) {
    return Fail(Win32Reason(::GetLastError()));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = nul.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = attributes;
  // CreateProcessW may write into the command line.
  std::wstring line = commandLine;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, kCreationFlags,
                        const_cast<wchar_t*>(environment.c_str()), nullptr, &startup.StartupInfo, &process)) {
    return Fail(Win32Reason(::GetLastError()));
  }
  ::CloseHandle(process.hThread);
  return OwnedHandle(process.hProcess);
}

}  // namespace

bool DefinesVariable(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') {
    return false;
  }
  const std::wstring entryName = Widen(entry.substr(0, name.size()));
  const std::wstring wanted = Widen(name);
  return ::CompareStringOrdinal(entryName.c_str(), static_cast<int>(entryName.size()), wanted.c_str(),
                                static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
}

Result<std::string> ProcessLauncher::ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const auto size = static_cast<DWORD>(path.size());
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) {
      return Fail(Win32Reason(::GetLastError()));
    }
    if (n < size) {
      path.resize(n);
      return Narrow(path);
    }
    // Cut short: the buffer was too small.
    path.resize(path.size() * 2);
  }
}

// The hidden "=C:=C:\work" entries are kept: they are the working directory
// of each drive, and a program started with this environment then reads a
// drive-relative path ("D:capture.pcap") as this one does.
std::vector<std::string> ProcessLauncher::Environment() {
  std::vector<std::string> env;
  const std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> block(::GetEnvironmentStringsW(),
                                                                             &::FreeEnvironmentStringsW);
  if (!block) {
    return env;
  }
  for (const wchar_t* entry = block.get(); *entry != L'\0';) {
    const std::wstring_view text(entry);
    env.push_back(Narrow(text));
    entry += text.size() + 1;
  }
  return env;
}

Status ProcessLauncher::Start(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
  auto path = resolve(program);
  if (!path) {
    return Fail(Wrap("start " + program, path.error()));
  }
  if (auto process = spawn(*path, commandLine(*path, args), environmentBlock(env)); !process) {
    return Fail(Wrap("start " + program, process.error()));
  }
  return {};
}

Status ProcessLauncher::Run(const std::string& program, const std::vector<std::string>& args) {
  auto path = resolve(program);
  if (!path) {
    return Fail(Wrap("run " + program, path.error()));
  }
  auto process = spawn(*path, commandLine(*path, args), environmentBlock(Environment()));
  if (!process) {
    return Fail(Wrap("run " + program, process.error()));
  }
  DWORD status = 0;
  if (::WaitForSingleObject(process->get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process->get(), &status)) {
    return Fail(Errorf("run {}: {}", program, Win32Reason(::GetLastError())));
  }
  if (status != 0) {
    return Fail(Errorf("run {}: exit status {}", program, status));
  }
  return {};
}

}  // namespace marram::desktop
