// The Windows backends: launch at login in the registry, processes, and the
// export to Wireshark. The programs started are launch_probe.exe, which
// reports what it was given (see launch_probe_windows.cc).

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/win32_text.h"
#include "desktop/app.h"
#include "desktop/capture_export.h"
#include "desktop/launcher.h"
#include "desktop/registry_autostart.h"
#include "fakes.h"
#include "pcap/capture.h"
#include "store/store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace marram::desktop {
namespace {

namespace fs = std::filesystem;
using marram::testing::ScopedEnv;
using marram::testing::TempDir;
using marram::testing::WaitUntil;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path probe() {
  return fs::path(*ProcessLauncher().ExecutablePath()).parent_path() / "launch_probe.exe";
}

// What launch_probe.exe reported.
struct Report {
  std::vector<std::string> Args;
  std::vector<std::string> Env;
  std::string Cwd;
  std::string StdTypes;
};

// Waits for the report at `path` and reads it.
Report awaitReport(const fs::path& path) {
  Report report;
  // Wine may still hold the renamed file for a moment after the name
  // appears, so an open can fail: the report is there once it reads.
  std::string text;
  if (!WaitUntil([&] {
        text = readFile(path);
        return !text.empty();
      })) {
    ADD_FAILURE() << "no report at " << path;
    return report;
  }
  for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
    end = text.find('\0', start);
    const std::string record = text.substr(start, end - start);
    const std::size_t colon = record.find(':');
    const std::string kind = record.substr(0, colon);
    std::string value = record.substr(colon + 1);
    if (kind == "arg") {
      report.Args.push_back(std::move(value));
    } else if (kind == "env") {
      report.Env.push_back(std::move(value));
    } else if (kind == "cwd") {
      report.Cwd = std::move(value);
    } else if (kind == "std") {
      report.StdTypes = std::move(value);
    }
  }
  return report;
}

// Entries whose names start with `prefix`, in any case.
std::vector<std::string> entriesStartingWith(const std::vector<std::string>& env, std::string_view prefix) {
  std::vector<std::string> out;
  std::copy_if(env.begin(), env.end(), std::back_inserter(out), [&](const std::string& entry) {
    return entry.size() >= prefix.size() &&
           ::CompareStringOrdinal(Widen(entry.substr(0, prefix.size())).c_str(), static_cast<int>(prefix.size()),
                                  Widen(prefix).c_str(), static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
  });
  std::sort(out.begin(), out.end());
  return out;
}

// `env` without the variables that Wine adds to every process's environment.
std::vector<std::string> withoutWineVariables(std::vector<std::string> env) {
  std::erase_if(env, [](const std::string& entry) {
    return entry.starts_with("WINE") || entry.starts_with("SystemDrive=") || entry.starts_with("SystemRoot=");
  });
  return env;
}

struct RegistryKey {
  HKEY Root;
  std::wstring Path;
};

void setDefaultValue(const RegistryKey& key, const std::wstring& value) {
  ASSERT_EQ(::RegSetKeyValueW(key.Root, key.Path.c_str(), nullptr, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// Registry keys that a test sets up, deleted before and after it.
class ScopedKeys {
 public:
  explicit ScopedKeys(std::vector<RegistryKey> keys) : keys_(std::move(keys)) { clear(); }
  ~ScopedKeys() { clear(); }
  ScopedKeys(const ScopedKeys&) = delete;
  ScopedKeys& operator=(const ScopedKeys&) = delete;

 private:
  void clear() {
    for (const RegistryKey& key : keys_) {
      ::RegDeleteTreeW(key.Root, key.Path.c_str());
    }
  }

  std::vector<RegistryKey> keys_;
};

class RegistryAutostartTest : public ::testing::Test {
 protected:
  // A key of this test's own in place of the Run key; run_key_check.py
  // checks the real one.
  const std::string key_ =
      std::string(R"(Software\Marram Tests\)") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  ScopedKeys keys_{{{HKEY_CURRENT_USER, Widen(key_)}}};
  RegistryAutostart autostart_{key_};

  // The value as the registry holds it: its type and data.
  std::pair<DWORD, std::wstring> stored() const {
    std::wstring data(1024, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LSTATUS code = ::RegGetValueW(HKEY_CURRENT_USER, Widen(key_).c_str(), L"Marram", RRF_RT_ANY | RRF_NOEXPAND,
                                        &type, data.data(), &size);
    if (code != ERROR_SUCCESS) {
      return {REG_NONE, L"error " + std::to_wstring(code)};
    }
    data.resize(type == REG_SZ ? size / sizeof(wchar_t) - 1 : 0);
    return {type, data};
  }
};

TEST_F(RegistryAutostartTest, OnExactlyWhileTheValueExists) {
  testing::FakeLauncher launcher;
  launcher.executable = "C:\\Program Files\\Märram\\marram-desktop.exe";
  App app(AppServices{.LaunchAtLogin = autostart_, .Processes = launcher});

  EXPECT_EQ(app.GetLaunchAtLogin(), false) << "neither key nor value exists";
  EXPECT_TRUE(app.SetLaunchAtLogin(false)) << "nothing to remove";
  ASSERT_TRUE(app.SetLaunchAtLogin(true)) << "creates the key";
  EXPECT_EQ(app.GetLaunchAtLogin(), true);
  EXPECT_EQ(stored(), std::make_pair(DWORD{REG_SZ}, std::wstring(L"\"C:\\Program Files\\Märram\\marram-desktop.exe\"")))
      << "the path in quotes (it holds spaces), in UTF-16";
  ASSERT_TRUE(app.SetLaunchAtLogin(false));
  EXPECT_EQ(app.GetLaunchAtLogin(), false);
  EXPECT_EQ(stored().first, DWORD{REG_NONE});

  // A value of any type, written by someone else, counts.
  const DWORD one = 1;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, Widen(key_).c_str(), L"Marram", REG_DWORD, &one, sizeof one),
            ERROR_SUCCESS);
  EXPECT_EQ(autostart_.Enabled(), true);
}

TEST_F(RegistryAutostartTest, FailuresAreErrorsNotOff) {
  // The registry refuses a key name longer than 255 characters (under a key
  // that exists: under a missing one, the value would simply not be found).
  ASSERT_TRUE(autostart_.Enable("C:\\marram.exe"));
  RegistryAutostart unusable(key_ + "\\" + std::string(300, 'k'));
  const std::string where = "value Marram of HKEY_CURRENT_USER\\" + unusable.Key() + ": ";
  const auto read = unusable.Enabled();
  ASSERT_FALSE(read) << "not reported as off";
  EXPECT_THAT(read.error().Message(), StartsWith("read " + where));
  const Status write = unusable.Enable("C:\\marram.exe");
  ASSERT_FALSE(write);
  EXPECT_THAT(write.error().Message(), StartsWith("write " + where));
  const Status remove = unusable.Disable();
  ASSERT_FALSE(remove);
  EXPECT_THAT(remove.error().Message(), StartsWith("remove " + where));
}

TEST(ProcessLauncherTest, ExecutablePathIsThisProgram) {
  const auto path = ProcessLauncher().ExecutablePath();
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_TRUE(fs::path(*path).is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*path));
  EXPECT_EQ(fs::path(*path).filename(), "desktop_windows_tests.exe");
}

TEST(ProcessLauncherTest, StartedProgramGetsItsArgumentsEnvironmentNulStreamsAndNoOtherHandle) {
  TempDir dir;
  const fs::path out = dir / "report";
  const fs::path release = dir / "release";
  // An inheritable handle of this process: the started program must not get
  // it. The pipe breaks once the write end is closed here only if no other
  // process holds it.
  SECURITY_ATTRIBUTES inheritable{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  // Each argument must come back as it was, whatever CommandLineToArgvW
  // makes of quotes, spaces and backslashes.
  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      R"(say "hi")",
      R"(C:\trailing\)",
      R"(C:\with space\)",
      R"(\\server\share\)",
      R"(a\\"b\c)",
      "\"",
      "tab\tand\nnewline",
      "ünï cödé €",
  };
  const std::vector<std::string> env = {"A=1", "MARRAM_DEMO=true", "MARRAM_PROBE_REPORT=" + out.string(),
                                        "MARRAM_PROBE_HOLD=" + release.string()};

  const Status started = ProcessLauncher().Start(probe().string(), args, env);
  ::CloseHandle(writeEnd);
  ASSERT_TRUE(started) << started.error().Message();
  const Report report = awaitReport(out);
  DWORD available = 0;
  const bool peeked = ::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
  const DWORD peekError = ::GetLastError();
  std::ofstream(release) << "done";
  ::CloseHandle(readEnd);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(release); })) << "the probe did not end";

  EXPECT_THAT(report.Args, ElementsAreArray(args));
  EXPECT_THAT(withoutWineVariables(report.Env), ElementsAreArray(env));
  EXPECT_EQ(report.Cwd, Narrow(fs::current_path().native()));
  EXPECT_EQ(report.StdTypes, "2,2,2") << "input, output and error on NUL, a character device";
  EXPECT_FALSE(peeked) << "the pipe's write end was inherited";
  EXPECT_EQ(peekError, DWORD{ERROR_BROKEN_PIPE});
}

TEST(ProcessLauncherTest, FailuresNameTheProgram) {
  TempDir dir;
  std::ofstream(dir / "plain.exe") << "not a program";
  const std::string missing = (dir / "missing.exe").string();
  ProcessLauncher launcher;
  struct Case {
    Status status;
    std::string message;
  };
  const Case cases[] = {
      {launcher.Start("marram-no-such-program", {}, {}),
       "start marram-no-such-program: executable file marram-no-such-program not found in $PATH"},
      {launcher.Start(missing, {}, {}), "start " + missing + ": " + Win32Reason(ERROR_FILE_NOT_FOUND)},
      // Only PATH is searched, not this program's folder, where the probe is.
      {launcher.Start("launch_probe", {}, {}), "start launch_probe: executable file launch_probe not found in $PATH"},
      {launcher.Run("cmd", {"/c", "exit 0"}), ""},
      {launcher.Run("cmd", {"/c", "exit 3"}), "run cmd: exit status 3"},
      {launcher.Run("marram-no-such-program", {}),
       "run marram-no-such-program: executable file marram-no-such-program not found in $PATH"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status ? "" : c.status.error().Message(), c.message);
  }
  const Status notAProgram = launcher.Start((dir / "plain.exe").string(), {}, {});
  ASSERT_FALSE(notAProgram);
  EXPECT_THAT(notAProgram.error().Message(), StartsWith("start " + (dir / "plain.exe").string() + ": "));
}

TEST(ProcessLauncherTest, RelaunchStartsThisExecutableWithOneDemoEntry) {
  TempDir dir;
  const fs::path out = dir / "report";
  // The real launcher, except that "this executable" is the probe.
  class ProbeLauncher final : public ProcessLauncher {
   public:
    Result<std::string> ExecutablePath() override { return probe().string(); }
  } launcher;
  testing::FakeAutostart autostart;
  App app(AppServices{.LaunchAtLogin = autostart, .Processes = launcher});
  // Windows' names ignore case: this entry is the same variable.
  ScopedEnv demo("marram_demo", "1");
  ScopedEnv lookalike("MARRAM_DEMO_X", "kept");
  ScopedEnv report("MARRAM_PROBE_REPORT", out.string());

  ASSERT_TRUE(app.relaunchInMode(true));
  EXPECT_THAT(entriesStartingWith(awaitReport(out).Env, "MARRAM_DEMO"),
              ElementsAre("MARRAM_DEMO=true", "MARRAM_DEMO_X=kept"));
}

// The export, with the file landing in a temporary directory of the test.
class CaptureExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Store::Open((dbDir_ / "marram.sqlite").string());
    ASSERT_TRUE(db) << db.error().Message();
    db_ = std::move(*db);
    store::Frame frame;
    frame.TS = 12.25;
    frame.Channel = 6;
    frame.RSSI = -50;
    // Line feeds, which a file in text mode would turn into CR LF.
    frame.MPDU = Bytes(100, '\n');
    ASSERT_TRUE(db_->Write().InsertFrame(frame));
    ASSERT_TRUE(db_->Write().Commit());
  }

  std::vector<fs::path> exported() const {
    std::vector<fs::path> files(fs::directory_iterator(tmp_.Path()), {});
    std::sort(files.begin(), files.end());
    return files;
  }

  TempDir tmp_;
  TempDir dbDir_;
  // Set once both directories exist, so that only the export lands in tmp_.
  ScopedEnv tmpEnv_{"TMP", tmp_.Path().string()};
  std::unique_ptr<store::Store> db_;
};

TEST_F(CaptureExportTest, EachExportIsANewPcapFileInTheTemporaryDirectory) {
  pcap::StringWriter expected;
  auto snapshot = db_->Read().SnapshotFrames();
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(pcap::WriteCapture(expected, **snapshot));
  ASSERT_EQ(expected.Data().size(), 24U + 16 + 15 + 100);

  const auto first = exportTempPcap(db_->Read());
  const auto second = exportTempPcap(db_->Read());
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_THAT(exported(), ElementsAreArray({fs::path(std::min(*first, *second)), fs::path(std::max(*first, *second))}));
  for (const std::string& path : {*first, *second}) {
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(R"(marram-[a-z0-9]{6}\.pcap)")))
        << path;
    EXPECT_EQ(readFile(path), expected.Data()) << path;
  }
}

TEST_F(CaptureExportTest, UnusableTemporaryDirectoryFails) {
  const ScopedEnv missing("TMP", (tmp_ / "missing").string());
  EXPECT_FALSE(exportTempPcap(db_->Read()));
  EXPECT_THAT(exported(), IsEmpty());
}

// Wireshark as its installer registers it for the shell, and the ".pcap"
// association, both pointing at the probe; the association's command line
// tells the two apart. The association goes straight into HKEY_CLASSES_ROOT:
// Wine's shell does not read the user's classes.
class OpenWithWiresharkTest : public ::testing::Test {
 protected:
  const RegistryKey appPath_{HKEY_CURRENT_USER,
                             LR"(Software\Microsoft\Windows\CurrentVersion\App Paths\Wireshark.exe)"};
  const RegistryKey extension_{HKEY_CLASSES_ROOT, L".pcap"};
  const RegistryKey progId_{HKEY_CLASSES_ROOT, L"MarramTests.pcap"};

  void associate() {
    setDefaultValue(extension_, L"MarramTests.pcap");
    setDefaultValue({progId_.Root, progId_.Path + LR"(\shell\open\command)"},
                    L"\"" + probe().native() + L"\" via-association \"%1\"");
  }

  // Opens the capture and returns what the started program was given.
  std::vector<std::string> open() {
    fs::remove(report_);
    const Status opened = openWithWireshark(launcher_, capture_.string());
    if (!opened) {
      return {opened.error().Message()};
    }
    return awaitReport(report_).Args;
  }

  TempDir dir_;
  fs::path capture_ = dir_ / "marram-test.pcap";
  fs::path report_ = dir_ / "report";
  ScopedEnv reportEnv_{"MARRAM_PROBE_REPORT", report_.string()};
  ScopedKeys keys_{{appPath_, extension_, progId_}};
  ProcessLauncher launcher_;
};

TEST_F(OpenWithWiresharkTest, PrefersTheRegisteredWiresharkThenTheFileAssociation) {
  std::ofstream(capture_) << "pcap";
  associate();
  const std::string capture = capture_.string();
  struct Case {
    std::wstring appPath;  // empty: not registered
    std::vector<std::string> given;
  };
  const Case cases[] = {
      {probe().native(), {capture}},
      {L"\"" + probe().native() + L"\"", {capture}},
      {(dir_ / "missing" / "Wireshark.exe").native(), {"via-association", capture}},
      {L"", {"via-association", capture}},
  };
  for (const Case& c : cases) {
    if (c.appPath.empty()) {
      ::RegDeleteTreeW(appPath_.Root, appPath_.Path.c_str());
    } else {
      setDefaultValue(appPath_, c.appPath);
    }
    EXPECT_EQ(open(), c.given) << Narrow(c.appPath);
  }

  ::RegDeleteTreeW(extension_.Root, extension_.Path.c_str());
  const std::vector<std::string> failed = open();
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_THAT(failed[0], StartsWith("open " + capture + ": "));
}

}  // namespace
}  // namespace marram::desktop
