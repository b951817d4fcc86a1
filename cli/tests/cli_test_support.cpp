/*
 * Runs the built program through /bin/sh with its own settings folder and home for each test, and
 * checks what it writes with ffmpeg and ffprobe. SetUp must run first, because Command, Run,
 * Convert and Start all build on the Folder, Config, Home and Program fields it fills. A
 * background run is forked and exec'd so that the test holds the program's own pid. WaitForErr
 * polls that run's error file without reaping the process, and Finish later collects its status.
 * The free functions snapshot folders for before-and-after comparisons and turn probe output and
 * raw RGB bytes into numbers a test can compare.
 */
#include "cli/tests/cli_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Splits on '\n' and drops each newline. For "a\n\nb\n", keeping empties gives {"a", "", "b"} and
// dropping them gives {"a", "b"}; getline yields no element after the final newline.
std::vector<std::string> Lines(const std::string& text, bool keepEmpty) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (keepEmpty || !line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> TRunResult::OutLines() const {
  return Lines(Out, false);
}

std::vector<std::string> TRunResult::ErrLines() const {
  return Lines(Err, true);
}

// Only Home is created here. Config and OutDir are left for the program to create, so tests can
// see whether it does. Only disc A is asserted to exist.
void CliTest::SetUp() {
  Folder = TestFolder();
  Config = Folder + "/config";
  Home = Folder + "/home";
  OutDir = Folder + "/out";
  fs::create_directories(Home);
  DiscA = FixturesDir() + "/disc_a";
  DiscB = FixturesDir() + "/disc_b";
  DiscD = FixturesDir() + "/disc_d";
  ASSERT_TRUE(fs::is_directory(DiscA)) << "fixture disc A is missing";
}

std::string CliTest::Command() const {
  // The suppressions macro is a string literal, so it joins the adjacent literals at compile time.
  // Unsetting XDG_CONFIG_HOME keeps a value from the outer environment from steering the program
  // away from DVDSWF_CONFIG_DIR.
  return "env -u XDG_CONFIG_HOME LSAN_OPTIONS=suppressions=" DVDSWF_CLI_LSAN_SUPPRESSIONS
         " DVDSWF_CONFIG_DIR=" +
         ShellQuote(Config) + " HOME=" + ShellQuote(Home) + " " + ShellQuote(Program);
}

TRunResult CliTest::Run(const std::string& args) const {
  TRunResult result;
  // Standard error goes to a file in the test folder because RunCommand returns only standard
  // output. Each Run overwrites this file.
  const std::string err = Folder + "/stderr.txt";
  result.Out =
      RunCommand(Command() + " " + args + " 2>" + ShellQuote(err) + " </dev/null", &result.Status);
  result.Err = ReadFile(err);
  return result;
}

// The program is expected to print exactly one non-empty line, the path of the file it wrote. If
// it prints none, an empty string is returned after the expectation fails.
std::string CliTest::Convert(const std::string& args, const std::string& disc) {
  const TRunResult r = Run("convert " + ShellQuote(disc.empty() ? DiscA : disc) + " --out " +
                           ShellQuote(OutDir) + " " + args);
  EXPECT_EQ(r.Status, 0) << r.Err;
  const auto lines = r.OutLines();
  EXPECT_EQ(lines.size(), 1u) << r.Out << r.Err;
  if (lines.empty()) return "";
  EXPECT_TRUE(fs::exists(lines[0])) << lines[0];
  return lines[0];
}

TBackgroundRun CliTest::Start(const std::string& args, const std::string& tag) const {
  TBackgroundRun run;
  run.OutFile = Folder + "/" + tag + ".out";
  run.ErrFile = Folder + "/" + tag + ".err";
  // Because of the leading exec, the shell replaces itself with the program, so the forked pid is
  // the program's pid and signals sent to it reach the program directly.
  const std::string command = "exec " + Command() + " " + args + " </dev/null >" +
                              ShellQuote(run.OutFile) + " 2>" + ShellQuote(run.ErrFile);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child only execs or exits. _exit(127) skips the atexit handlers and stream flushes it
    // inherited from the test process.
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_GT(pid, 0) << std::strerror(errno);
  run.Pid = pid;
  return run;
}

bool CliTest::WaitForErr(const TBackgroundRun& run, const std::string& text) {
  // Generous: the program may run under a sanitizer on a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(run.ErrFile).find(text) != std::string::npos) return true;
    // WNOWAIT leaves the ended child unreaped so that Finish can still collect its status. si_pid
    // stays 0 while the child is running.
    siginfo_t info{};
    // Ended? (Left to Finish to collect.)
    if (waitid(P_PID, id_t(run.Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
      return ReadFile(run.ErrFile).find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "waited in vain for \"" << text << "\"";
  return false;
}

int CliTest::Finish(const TBackgroundRun& run) {
  int status = 0;
  // Returns -1 for a run whose fork failed or whose wait failed. A run killed by signal 15 yields
  // 143, following the shell's convention.
  if (run.Pid <= 0 || waitpid(run.Pid, &status, 0) != run.Pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> FolderSnapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  // symlink_status is used so that a link standing in for the folder counts as present. A missing
  // path gives an empty map, with no error.
  if (!fs::exists(fs::symlink_status(dir, ec))) return entries;
  // By default the recursive iterator does not follow directory links. A linked folder appears as
  // a "link" entry and its contents are not listed. Any error ends the walk with what has been
  // collected so far.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = fs::relative(path, dir, ec).string();
    const auto status = fs::symlink_status(path, ec);
    // Each value starts with its kind, so a file and a link whose text matches still compare as
    // different.
    if (fs::is_symlink(status))
      entries[name] = "link " + fs::read_symlink(path, ec).string();
    else if (fs::is_regular_file(status))
      entries[name] = "file " + ReadFile(path.string());
    else if (fs::is_directory(status))
      entries[name] = "folder";
    else
      entries[name] = "other " + std::to_string(int(status.type()));
  }
  return entries;
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool DecodesCleanly(const std::string& file) {
  int status = -1;
  const std::string errors =
      RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file) + " -f null - 2>&1", &status);
  EXPECT_EQ(errors, "") << file;
  return status == 0 && errors.empty();
}

nlohmann::json Probe(const std::string& file) {
  const std::string text = RunCommand(
      "ffprobe -v error -print_format json -show_format "
      "-show_streams " +
      ShellQuote(file));
  // Parsing without exceptions turns unreadable output into a discarded value. StreamOf then finds
  // no "streams" key and returns nullptr.
  return nlohmann::json::parse(text, nullptr, false);
}

const nlohmann::json* StreamOf(const nlohmann::json& probe, const std::string& type) {
  if (!probe.contains("streams")) return nullptr;
  for (const auto& stream : probe["streams"])
    if (stream.value("codec_type", "") == type) return &stream;
  return nullptr;
}

std::string Region(const std::string& file, double time, int x, int y, int w, int h) {
  // Placing -ss before -i seeks the input. The crop filter takes w:h:x:y in that order. With
  // rgb24, a successful 4x2 region is 4*2*3 = 24 bytes.
  return RunCommand("ffmpeg -nostdin -v error -ss " + std::to_string(time) + " -i " +
                    ShellQuote(file) + " -frames:v 1 -vf crop=" + std::to_string(w) + ":" +
                    std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y) +
                    " -f rawvideo -pix_fmt rgb24 -");
}

double Mean(const std::string& bytes) {
  // An empty input returns -1, which no real mean of bytes can produce. For bytes {0, 255} the
  // result is 127.5.
  if (bytes.empty()) return -1;
  double sum = 0;
  for (unsigned char c : bytes) sum += c;
  return sum / bytes.size();
}

double MeanAbsDifference(const std::string& a, const std::string& b) {
  EXPECT_EQ(a.size(), b.size());
  // A size mismatch or empty input returns -1. For a = {10, 20} and b = {13, 14}, the result is (3
  // + 6) / 2 = 4.5.
  if (a.size() != b.size() || a.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
  return sum / a.size();
}

std::pair<int, int> FrameSize(const std::string& file) {
  const auto probe = Probe(file);
  const auto* video = StreamOf(probe, "video");
  // A file with no video stream yields {-1, -1}. So does an unparsable probe, because StreamOf
  // then returns nullptr.
  if (!video) return {-1, -1};
  return {video->value("width", -1), video->value("height", -1)};
}
