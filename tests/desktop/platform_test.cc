// The Linux backends that need no display: processes, the autostart entry,
// the export launch, and the window's asset handler over real HTTP.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/http_server.h"
#include "desktop/app.h"
#include "desktop/asset_handler.h"
#include "desktop/autostart.h"
#include "desktop/capture_export.h"
#include "desktop/launcher.h"
#include "fakes.h"
#include "http_client.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace marram::desktop {
namespace {

namespace fs = std::filesystem;
using marram::testing::ScopedEnv;
using marram::testing::TempDir;
using marram::testing::WaitUntil;
using ::testing::HasSubstr;

// A file that cannot be opened reads as an empty string, so callers can poll for content before
// the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, closed at the end of its statement, so the script is complete and no
// longer open for writing when it is run. owner_all adds the execute permission.
void writeScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

TEST(ProcessLauncherTest, ExecutablePathIsThisProgram) {
  ProcessLauncher launcher;
  const auto path = launcher.ExecutablePath();
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_TRUE(fs::path(*path).is_absolute());
  // Compares the files themselves rather than the path texts, so a different spelling or a
  // symbolic link does not matter.
  EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

TEST(ProcessLauncherTest, StartedProgramGetsItsArgumentsEnvironmentNoOtherDescriptorAndNoBlockedSignal) {
  TempDir dir;
  // A descriptor this process leaves open across exec (no close-on-exec):
  // the started program must still not hold it.
  const int leaked = ::open((dir / "leak-marker").c_str(), O_WRONLY | O_CREAT, 0600);
  // Descriptors 0 to 2 are the standard streams, which a child may well hold; the marker has to
  // lie beyond them to prove anything.
  ASSERT_GE(leaked, 3);
  // The host blocks SIGTERM in every thread; the started program must not.
  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // A signal mask is inherited across fork and exec, so SIGTERM would stay blocked in the child
  // unless the launcher resets it.
  pthread_sigmask(SIG_BLOCK, &term, &previous);
  // The script reports its sorted environment without PWD, which a shell may set itself, then how
  // many of its descriptors point at the marker, its working directory and its blocked signals. It
  // writes to a temporary name and renames, so the wait below cannot see a half-written report.
  writeScript(
      dir / "child",
      "out=\"$1\"\n"
      "{ env | grep -v '^PWD=' | sort; ls -l /proc/$$/fd | grep -c leak-marker; pwd; grep SigBlk /proc/self/status; }"
      " > \"$out.tmp\"\n"
      "mv \"$out.tmp\" \"$out\"\n");
  const fs::path out = dir / "report";
  ProcessLauncher launcher;
  const Status started = launcher.Start((dir / "child").string(), {out.string()}, {"A=1", "MARRAM_DEMO=true"});
  // Restored before the first assertion on the result, because a failing ASSERT leaves the test at
  // once and would keep SIGTERM blocked for later tests.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(leaked);
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));
  const std::string report = readFile(out);
  // Expects just the two variables passed in, 0 open markers, this process's directory and an
  // empty mask. SIGTERM is signal 15, so if still blocked it would show as 4000 at the end of the
  // mask.
  EXPECT_EQ(report, "A=1\nMARRAM_DEMO=true\n0\n" + fs::current_path().string() + "\nSigBlk:\t0000000000000000\n");
}

TEST(ProcessLauncherTest, FailuresNameTheProgram) {
  TempDir dir;
  // Created without execute permission, so it is found but cannot be run, unlike the path that
  // does not exist.
  std::ofstream(dir / "plain") << "not a program";
  ProcessLauncher launcher;
  struct Case {
    Status status;
    std::string message;
  };
  // A bare name that is not found is reported as missing from $PATH, while a path with a slash
  // gives the system's error text. Run waits for the program, so it can tell exit status 3 from a
  // shell that kills itself with signal 9.
  const Case cases[] = {
      {launcher.Start("marram-no-such-program", {}, {}),
       "start marram-no-such-program: executable file marram-no-such-program not found in $PATH"},
      {launcher.Start((dir / "plain").string(), {}, {}), "start " + (dir / "plain").string() + ": Permission denied"},
      {launcher.Start((dir / "missing").string(), {}, {}),
       "start " + (dir / "missing").string() + ": No such file or directory"},
      {launcher.Run("true", {}), ""},
      {launcher.Run("sh", {"-c", "exit 3"}), "run sh: exit status 3"},
      {launcher.Run("sh", {"-c", "kill -9 $$"}), "run sh: killed by signal 9"},
  };
  for (const Case& c : cases) {
    // Success is compared as an empty text, so one column covers both outcomes.
    EXPECT_EQ(c.status ? "" : c.status.error().Message(), c.message);
  }
}

TEST(ProcessLauncherTest, RelaunchStartsThisExecutableWithOneDemoEntry) {
  TempDir dir;
  const fs::path out = dir / "env";
  // The pattern matches both variables set below, and sort fixes their order for the comparison.
  // The rename makes the file appear only when it is complete.
  writeScript(dir / "marram-desktop", "env | grep MARRAM_DEMO | sort > \"" + (dir / "env.tmp").string() + "\"\nmv \"" +
                                          (dir / "env.tmp").string() + "\" \"" + out.string() + "\"\n");
  // The real launcher, except that "this executable" is the script.
  class ScriptLauncher final : public ProcessLauncher {
   public:
    explicit ScriptLauncher(std::string path) : path_(std::move(path)) {}
    Result<std::string> ExecutablePath() override { return path_; }

   private:
    std::string path_;
  } launcher((dir / "marram-desktop").string());
  testing::FakeAutostart autostart;
  App app(AppServices{.LaunchAtLogin = autostart, .Processes = launcher});
  // The old value 1 must be replaced, not joined by a second entry. The variable below shares the
  // prefix, so a match on the prefix alone, without the equals sign, would wrongly drop it.
  ScopedEnv demo("MARRAM_DEMO", "1");
  ScopedEnv lookalike("MARRAM_DEMO_X", "kept");

  ASSERT_TRUE(app.relaunchInMode(true));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));
  EXPECT_EQ(readFile(out), "MARRAM_DEMO=true\nMARRAM_DEMO_X=kept\n");
}

TEST(OpenWithWiresharkTest, PrefersWiresharkThenTheFileAssociation) {
  TempDir bin;
  // The test's folder comes first, so its scripts win over installed programs; the system folders
  // stay because the wireshark script needs mv.
  ScopedEnv path("PATH", bin.Path().string() + ":/usr/bin:/bin");
  ProcessLauncher launcher;
  const fs::path opened = bin / "opened";
  // Exit status 4 is there to be recognised: it must come back in the error below, which shows
  // that the call waits for xdg-open to end. The file can therefore be read straight afterwards
  // without polling.
  writeScript(bin / "xdg-open", "echo \"xdg-open $*\" > \"" + opened.string() + "\"\nexit 4\n");

  const Status viaAssociation = openWithWireshark(launcher, "/tmp/marram-1.pcap");
  ASSERT_FALSE(viaAssociation);
  EXPECT_EQ(viaAssociation.error().Message(), "run xdg-open: exit status 4");
  EXPECT_EQ(readFile(opened), "xdg-open /tmp/marram-1.pcap\n");

  writeScript(bin / "wireshark", "echo \"wireshark $*\" > \"" + opened.string() + ".tmp\"\nmv \"" + opened.string() +
                                     ".tmp\" \"" + opened.string() + "\"\n");
  ASSERT_TRUE(openWithWireshark(launcher, "/tmp/marram-2.pcap"));
  // Wireshark is not waited for, so the test polls. It compares the content because the file
  // already exists with the xdg-open line from the first half.
  EXPECT_TRUE(WaitUntil([&] { return readFile(opened) == "wireshark /tmp/marram-2.pcap\n"; }));
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test begins with its own empty folder.
  TempDir config_;
};

TEST_F(XdgAutostartTest, EntryUnderTheConfigurationDirectory) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", config_.Path().string());
    EXPECT_EQ(XdgAutostart().Entry(), config_ / "autostart" / "marram.desktop");
  }
  // A relative XDG_CONFIG_HOME is ignored and the entry falls back to .config under HOME. The
  // block above has ended, so its absolute value no longer applies.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");
  ScopedEnv home("HOME", "/home/op");
  EXPECT_EQ(XdgAutostart().Entry(), fs::path("/home/op/.config/autostart/marram.desktop"));
}

TEST_F(XdgAutostartTest, OnExactlyWhileTheEntryExists) {
  ScopedEnv xdg("XDG_CONFIG_HOME", config_.Path().string());
  XdgAutostart autostart;
  // Only the launcher is faked, to give a fixed path for the Exec line; the autostart entry is
  // really written and removed under config_.
  testing::FakeLauncher launcher;
  launcher.executable = "/opt/marram/bin/marram-desktop";
  App app(AppServices{.LaunchAtLogin = autostart, .Processes = launcher});

  EXPECT_EQ(app.GetLaunchAtLogin(), false);
  // Turning it off when it is already off counts as success, so callers need not check first.
  EXPECT_TRUE(app.SetLaunchAtLogin(false)) << "nothing to remove";
  ASSERT_TRUE(app.SetLaunchAtLogin(true)) << "creates the autostart folder";
  EXPECT_EQ(app.GetLaunchAtLogin(), true);
  EXPECT_EQ(readFile(autostart.Entry()),
            "[Desktop Entry]\nType=Application\nName=Marram\n"
            "Comment=Promiscuous WiFi/802.11 capture and diagnostics.\n"
            "Exec=/opt/marram/bin/marram-desktop\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Counts everything in the folder: the entry itself makes 1, and a leftover temporary file would
  // make 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_ / "autostart"), {}), 1) << "no staging file left";
  ASSERT_TRUE(app.SetLaunchAtLogin(false));
  EXPECT_EQ(app.GetLaunchAtLogin(), false);
  EXPECT_FALSE(fs::exists(autostart.Entry()));
}

TEST_F(XdgAutostartTest, FailuresAreReported) {
  // The entry's place is taken by a folder: neither on nor off.
  XdgAutostart folder(config_ / "marram.desktop");
  // The inner folder keeps the entry's folder from being empty. A plain remove can delete an empty
  // folder, and then Disable() would have no reason to fail.
  fs::create_directories(folder.Entry() / "x");
  const auto read = folder.Enabled();
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error().Message(), HasSubstr("not a regular file"));
  EXPECT_FALSE(folder.Disable());

  // The autostart folder cannot be created under a file.
  std::ofstream(config_ / "file") << "x";
  XdgAutostart blocked(config_ / "file" / "autostart" / "marram.desktop");
  const Status write = blocked.Enable("/opt/marram");
  ASSERT_FALSE(write);
  EXPECT_THAT(write.error().Message(), HasSubstr("create "));
}

TEST(DesktopEntryTest, ExecQuotesReservedCharacters) {
  struct Case {
    std::string path;
    std::string exec;
  };
  // A space only calls for quotes, and a percent sign is doubled because Exec uses it for field
  // codes. The last row shows two layers of escaping: a quote, dollar sign or backquote gets a
  // backslash, then every backslash is doubled. So a quote ends up behind two backslashes, and one
  // backslash becomes four.
  const Case cases[] = {
      {"/opt/marram-desktop", "/opt/marram-desktop"},
      {"/home/op/My Apps/marram", R"("/home/op/My Apps/marram")"},
      {"/opt/100%/marram", R"("/opt/100%%/marram")"},
      {R"(/opt/a"b$c`d\e)", R"("/opt/a\\"b\\$c\\`d\\\\e")"},
  };
  for (const Case& c : cases) {
    const auto entry = desktopEntry(c.path);
    ASSERT_TRUE(entry);
    EXPECT_THAT(*entry, HasSubstr("\nExec=" + c.exec + "\n")) << c.path;
  }
  // A line break in the path would begin a new key in the entry, here a second Exec line, so such
  // a path must give an error and no entry.
  EXPECT_FALSE(desktopEntry("/opt/evil\nExec=rm"));
}

TEST(AssetHandlerTest, EveryRequestIsSentToTheLocalServer) {
  auto server = api::HttpServer::Listen("127.0.0.1", 0);
  ASSERT_TRUE(server) << server.error().Message();
  // 8080 is the port the page should send the window to, not the one this test server listens on,
  // so the expected locations show that the handler uses its argument.
  AssetHandler handler(8080);
  (*server)->Serve(handler);
  api::testing::HttpClient client((*server)->Port());

  struct Case {
    std::string method, target, location;
  };
  // The target becomes a JavaScript string inside a script element. An encoded quote stays encoded
  // and so cannot end the string. Each less-than sign becomes \x3c, so the closing tag in the last
  // row cannot end the script early, while the greater-than sign may stay as it is.
  const Case cases[] = {
      {"GET", "/", R"("http://localhost:8080/")"},
      {"GET", "/x?y=1", R"("http://localhost:8080/x?y=1")"},
      {"POST", "/api/start", R"("http://localhost:8080/api/start")"},
      {"GET", "/%22quoted%22", R"("http://localhost:8080/%22quoted%22")"},
      {"GET", "/</script><b>", R"("http://localhost:8080/\x3c/script>\x3cb>")"},
  };
  for (const Case& c : cases) {
    const auto reply = client.Do(c.method, c.target);
    // The status is 200 for POST as well: the move to the other address is made by the page's
    // script, not by an HTTP redirect.
    EXPECT_EQ(reply.Status, 200U) << c.target;
    EXPECT_EQ(reply.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(reply.Body, "<!DOCTYPE html><html><head><script>location.replace(" + c.location +
                              ")</script></head><body></body></html>")
        << c.target;
  }
  (*server)->Shutdown(std::chrono::seconds(5));
}

}  // namespace
}  // namespace marram::desktop
