/*
 * Support for tests that convert titles of the fixture discs from start to end. OpenFixtureDisc
 * must run first, because it fills Folder, DiscPath, Manifest, Rows and Global, which every later
 * helper reads. ConvertRow runs a conversion through TConversionRun with a host that never
 * prompts. ConvertJob builds a single TTranscoder by hand from the same option helpers, so a test
 * can step in before and after the job starts. Both return a TDiscJobResult whose File is empty
 * when no output file exists.
 */
#include "engine/tests/disc_jobs.h"

#include <cstdlib>
#include <filesystem>

#include "app/core/format_catalogue.h"
#include "dvd/dvd_plugin_loader.h"
#include "media/main_thread.h"
#include "media/sanitizers.h"

namespace {

// The progress window as the command line has it, without printing: answers Yes, serves
// main-thread calls until the final event and keeps every job's end.
class TQuietHost : public TConversionHost {
 public:
  // Any warning the run would show becomes a test failure that carries its caption and text.
  void ShowWarning(const std::string& text, const std::string& caption) override {
    ADD_FAILURE() << caption << ": " << text;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  // Closed is reset before the tasks start, so a reused host waits again. The loop then serves
  // queued main-thread calls in 50 ms waits until CloseProgress sets Closed.
  void RunProgressModal(TConversionRun& run) override {
    Closed = false;
    run.StartTasks();
    while (!Closed) WaitForMainThreadCalls(std::chrono::milliseconds(50));
  }
  void CloseProgress() override { Closed = true; }
  // Every job end is kept in arrival order; ConvertRow reads only the first.
  void JobEnded(const TTerminateInfo& info, int) override { Ends.push_back(info); }

  bool Closed = false;
  std::vector<TTerminateInfo> Ends;
};

// Discards every message the disc opener reports, so opening needs no user interface.
class TNullReport : public TDiscOpenerReport {
 public:
  void ShowMessage(const TDiscMessage&) override {}
};

}  // namespace

// Outside AddressSanitizer and ThreadSanitizer builds this is always true. Under either sanitizer
// it is true only when DVDSWF_FULL_TABLES is exactly "1", so "true" or "yes" give false.
bool WholeTables() {
  constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;
  const char* full = std::getenv("DVDSWF_FULL_TABLES");
  return !kSanitized || (full && std::string(full) == "1");
}

// The ffmpeg output goes to the null muxer with stderr merged into the captured text. A clean
// decode means exit status 0 and no error-level output. When errors is given, it receives that
// text in every case.
bool FFmpegDecodesCleanly(const std::string& path, std::string* errors) {
  int status = 0;
  const std::string said =
      RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &status);
  if (errors) *errors = said;
  return status == 0 && said.empty();
}

void DiscJobsTest::OpenFixtureDisc(const std::string& disc) {
  Folder = TestFolder();
  const std::string home = Folder + "/home";
  std::filesystem::create_directories(home);
  // The configuration directory and HOME point into the test folder, and XDG_CONFIG_HOME is
  // dropped so it cannot send settings anywhere else.
  setenv("DVDSWF_CONFIG_DIR", (Folder + "/config").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  DiscPath = FixturesDir() + "/disc_" + disc;
  // A failed ASSERT returns from this method early, and the fields after it stay unset.
  ASSERT_TRUE(std::filesystem::is_directory(DiscPath)) << "fixture disc " << disc << " is missing";
  Manifest = ReadManifest(disc);
  ASSERT_FALSE(Manifest.empty());
  ASSERT_TRUE(LoadDVDPlugInOnDemand()) << DVDPlugInError();
  TNullReport report;
  Rows = OpenDisc(DiscPath, report).Rows;
  // The number of rows must equal the "titles" value of the manifest's first "disc" record.
  ASSERT_EQ(int(Rows.size()), ManifestRecords(Manifest, "disc")[0].Int("titles"));
  Global = CreateGlobalObject();
}

// Checks the rows of the 1-based title (TitleNumber counts from 0, so title 3 matches 2) and
// unchecks all others. Returns the first checked row, or throws if none matches.
TDVDTitleRow& DiscJobsTest::OnlyRow(int title) {
  for (auto& row : Rows) row.Checked = row.Record.TitleNumber + 1 == title;
  for (auto& row : Rows)
    if (row.Checked) return row;
  throw std::runtime_error("no title " + std::to_string(title));
}

TDiscJobResult DiscJobsTest::ConvertRow(int code, int title) {
  TDiscJobResult result;
  // This is the same selection as OnlyRow, but no match does not throw here.
  for (auto& row : Rows) row.Checked = row.Record.TitleNumber + 1 == title;
  TQuietHost host;
  TConversionRun run(*Global, host);
  run.FormatCodeOverride = code;
  run.OutputDirOverride = Folder + "/out";
  const TStartResult started = run.StartConversion(DiscPath, Rows);
  // Any result other than srRan is reported with its number and the run's last error, and Ran
  // stays false.
  if (started != srRan) {
    result.SetupError = "start result " + std::to_string(started) + ": " + run.LastError();
    return result;
  }
  if (!run.OutputFiles().empty()) result.File = run.OutputFiles()[0];
  // Ran is set only when the host received a job end.
  if (!host.Ends.empty()) {
    result.Ran = true;
    result.End = host.Ends[0];
  }
  // Clearing File for a path that does not exist lets callers treat an empty File as no output.
  if (!std::filesystem::exists(result.File)) result.File.clear();
  return result;
}

// A joinFrom above 0 adds a second input of the same title for chapters joinFrom to joinTo and
// marks the output as joined. prepare runs before Start, and started runs only after Start
// succeeds, before Run.
TDiscJobResult DiscJobsTest::ConvertJob(int code, int title, int from, int to, int joinFrom,
                                        int joinTo,
                                        const std::function<void(TTranscoder&)>& prepare,
                                        const std::function<void(TTranscoder&)>& started) {
  TDiscJobResult result;
  TQuietHost host;
  TConversionRun run(*Global, host);  // for the format's parameters as a run reads them
  const TFormatParams params = run.EffectiveParams(code);
  const TFormatCatalogue catalogue(Global->FormatIniPath());
  TDVDTitleRow& row = OnlyRow(title);
  TlvFilesRecord record = row.Record;
  // The copy takes its zoom from the format's parameters and the requested chapters; the row
  // itself stays unchanged.
  record.ZoomMode = params.Zoom;
  record.ChapterFrom = from;
  record.ChapterTo = to;
  TDVDTitleInfo info;
  if (!GetDVDTitle(record.TitleNumber, info)) {
    result.SetupError = "the plug-in refuses the title";
    return result;
  }

  auto job = std::make_unique<TTranscoder>();
  const std::string url = std::string(kDVDInputScheme) + ":" + DiscPath;
  try {
    job->Reset();
    job->ParseOption("v", "1");
    // Each input first sets the DVD parameters for its own selection, then applies its input
    // options and opens the same URL. A failed open throws with the transcoder's error.
    auto addInput = [&](const TlvFilesRecord& selection) {
      SetDVDParam(DVDParamForConversion(selection));
      TInputOptions input = JobInputOptions(selection);
      ApplyInputOptions(*job, input, url);
      if (!job->OpenInputFile(url)) throw std::runtime_error(job->LastError());
    };
    addInput(record);
    if (joinFrom > 0) {
      TlvFilesRecord second = record;
      second.ChapterFrom = joinFrom;
      second.ChapterTo = joinTo;
      addInput(second);
    }
    TOutputOptions output = JobOutputOptions(record, params, catalogue.Format(code), info, host);
    output.Join = joinFrom > 0;
    const std::string name = MakeOutputFileName(*Global, row.Caption, "." + catalogue.FileExt(code),
                                                host, Folder + "/out");
    // OpenOutputFile receives the join flag that ApplyOutputOptions returns, and a negative result
    // counts as failure.
    const bool join = ApplyOutputOptions(*job, output, name);
    if (job->OpenOutputFile(name, join) < 0) throw std::runtime_error(job->LastError());
    CreateAdditionalStreams(*job, output);
    result.File = name;
  } catch (const std::exception& e) {
    result.SetupError = e.what();
    return result;
  }
  // The handler captures result by reference, which holds because the job is destroyed before this
  // method returns.
  job->OnTerminate = [&result](const TTerminateInfo& info) { result.End = info; };
  if (prepare) prepare(*job);
  if (job->Start()) {
    if (started) started(*job);
    job->Run();
    result.Ran = true;
  }
  // The job is destroyed while result still exists for the captured handler, before the output is
  // checked.
  job.reset();
  if (!std::filesystem::exists(result.File)) result.File.clear();
  return result;
}
