// The conversion component on real conversions of the fixture disc's titles.
#include "engine/component/converter.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media/bitmap.h"
#include "media/loader.h"
#include "media/main_thread.h"
#include "tests/support/test_support.h"

// FFmpeg's hand-overs that ThreadSanitizer cannot see (test_support.h).
extern "C" const char* __tsan_default_suppressions() {
  // Hands ThreadSanitizer its suppressions at startup through the hook it looks up by this name.
  return DVDSWF_TSAN_FFMPEG_SUPPRESSIONS;
}

namespace {

using namespace std::chrono_literals;

std::string Title(int number) {
  // The title number is pasted after "VTS_0", so only single-digit titles form a valid name. For
  // example, 3 gives VTS_03_1.VOB.
  return FixturesDir() + "/disc_a/VIDEO_TS/VTS_0" + std::to_string(number) + "_1.VOB";
}

// Serves main-thread calls until `done` holds; false after `limit` (a hang shows as a failure).
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Queued handlers run on the test's thread here, so a waiting loop that did not pump would
    // keep main-thread events from ever being delivered.
    WaitForMainThreadCalls(10ms);
  }
  return true;
}

// Serves main-thread calls for `span`.
void PumpFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) WaitForMainThreadCalls(10ms);
}

// A small, quick output: quarter-size MPEG-4 with MP2 audio in Matroska.
TOutputOptions SmallOutput() {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  options.FrameSize = "176x144";
  return options;
}

// Records events from any thread. The vectors sit under the mutex. The two atomics let PumpUntil's
// predicates poll without taking the lock.
struct EventLog {
  std::mutex mutex;
  std::vector<TTerminateInfo> terminations;
  std::vector<TProgressInfo> progress;
  std::atomic<bool> finalSeen{false};
  std::atomic<int> progressCount{0};

  void Attach(TConverter& converter) {
    converter.OnTerminate = [this](TCustomConverter*, const TTerminateInfo& info) {
      std::lock_guard lock(mutex);
      terminations.push_back(info);
      // A job index of -1 marks the run's final event, which comes after every job's own event.
      if (info.JobIndex == -1) finalSeen = true;
    };
    converter.OnProgress = [this](TCustomConverter*, PProgressInfo info) {
      std::lock_guard lock(mutex);
      // The info is copied because the handler only receives a pointer to it.
      progress.push_back(*info);
      ++progressCount;
    };
  }
  std::vector<TTerminateInfo> Terminations() {
    std::lock_guard lock(mutex);
    return terminations;
  }
};

class ConverterTest : public ::testing::Test {
 protected:
  // Handler delivery to the main thread is only meaningful when the test itself is that thread, so
  // this is checked before any run.
  void SetUp() override {
    ASSERT_TRUE(IsMainThread());
    ASSERT_TRUE(converter.LoadLibrariesFrom(""));
    folder = TestFolder();
  }

  // Adds a job converting `title` into a small file; returns its output name.
  std::string AddJob(int title, const std::string& name, TOutputOptions options = SmallOutput()) {
    // If AddTask fails, the expectations record it and the job still gets a file name. The test
    // then fails on its later checks instead of crashing here.
    const int index = converter.AddTask(Title(title));
    EXPECT_GE(index, 0) << converter.LastError();
    const std::string output = folder + "/" + name + ".mkv";
    EXPECT_TRUE(converter.SetOutputFile(index, output, &options)) << converter.LastError();
    return output;
  }

  // Every job once, then one final event, in that order.
  void ExpectCompleteRun(const std::vector<TTerminateInfo>& events, int jobs, bool finished) {
    // With several threads, jobs can end in any order. Their indices are sorted and compared with
    // 0..jobs-1, so each job must appear exactly once, and the final -1 event must be last.
    ASSERT_EQ(events.size(), size_t(jobs + 1));
    std::vector<int> seen;
    for (int i = 0; i < jobs; ++i) {
      EXPECT_GE(events[size_t(i)].JobIndex, 0);
      EXPECT_EQ(events[size_t(i)].Finished, finished) << "job " << events[size_t(i)].JobIndex;
      EXPECT_FALSE(events[size_t(i)].Failed) << events[size_t(i)].ErrorMessage;
      seen.push_back(events[size_t(i)].JobIndex);
    }
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < jobs; ++i) EXPECT_EQ(seen[size_t(i)], i);
    const TTerminateInfo& last = events.back();
    EXPECT_EQ(last.JobIndex, -1);
    EXPECT_TRUE(last.Finished);
    EXPECT_FALSE(last.Failed);
    EXPECT_EQ(last.ErrorMessage, "");
  }

  TConverter converter;
  std::string folder;
  EventLog log;
};

TEST_F(ConverterTest, SynchronousRunConvertsAndReports) {
  log.Attach(converter);
  const std::string output = AddJob(3, "one");
  // With 0 threads the run happens inside StartTask, so every event has been delivered by the time
  // it returns and no pumping is needed.
  converter.StartTask(0);
  ExpectCompleteRun(log.Terminations(), 1, true);
  EXPECT_TRUE(converter.AllDone());
  EXPECT_GT(std::filesystem::file_size(output), 10000u);
}

// A slower job: full-size pictures, so that a run lasts long enough to be paused or stopped.
TOutputOptions FullSizeOutput() {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  return options;
}

TEST_F(ConverterTest, ThreeJobsRunWithTheRequestedNumberOfThreads) {
  // Per job: the order numbers of its first and last picture, taken on the worker.
  struct Span {
    int first = -1, last = -1;
  };
  // Repeats the same three-job run with 1, 2 and 0 threads. A fresh converter and log for each
  // pass keep events from one pass out of the next.
  for (int threads : {1, 2, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TConverter local;
    EventLog events;
    events.Attach(local);
    std::mutex mutex;
    std::map<int, Span> spans;
    int order = 0;
    // With two threads the second job is started while the first one runs. Hook calls are
    // serialised, so pictures of the two need not interleave on a busy machine; the witness
    // is the run's next index, which the start of job 1 moves to 2 (without a hook call).
    bool secondStartedDuringFirst = false;
    local.OnCustomHook = [&](TCustomConverter*, PHookInfo info) {
      if (threads > 0) {
        // Only a threaded run calls the hook off the main thread. With 0 threads the hook runs
        // inside StartTask.
        EXPECT_FALSE(IsMainThread());
      }
      info->Update = false;
      std::lock_guard lock(mutex);
      // On job 0's first picture with two threads, the hook waits up to 10 s for NextIndex to
      // reach 2. Reaching it shows that job 1 had been started while job 0 was still running.
      if (threads == 2 && info->JobIndex == 0 && spans[0].first < 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (local.NextIndex() < 2 && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        secondStartedDuringFirst = local.NextIndex() >= 2;
      }
      // order counts pictures across all jobs under the mutex. Each span holds a job's first and
      // last count, so comparing spans shows whether jobs overlapped.
      Span& span = spans[info->JobIndex];
      if (span.first < 0) span.first = order;
      span.last = order++;
    };
    TOutputOptions options = SmallOutput();
    options.CustomHook = true;
    for (int i = 0; i < 3; ++i) {
      const int index = local.AddTask(Title(3));
      ASSERT_EQ(index, i) << local.LastError();
      ASSERT_TRUE(local.SetOutputFile(
          index, folder + "/t" + std::to_string(threads) + "_" + std::to_string(i) + ".mkv",
          &options))
          << local.LastError();
    }
    local.StartTask(threads);
    if (threads == 0) {
      EXPECT_TRUE(local.AllDone());
      EXPECT_TRUE(events.finalSeen);
    }
    ASSERT_TRUE(PumpUntil([&] { return events.finalSeen.load(); }));
    ExpectCompleteRun(events.Terminations(), 3, true);
    EXPECT_EQ(local.FinishedCount(), 3);
    std::lock_guard lock(mutex);
    ASSERT_EQ(spans.size(), 3u);
    if (threads != 2) {
      // Strictly one after another, in list order.
      EXPECT_LT(spans[0].last, spans[1].first);
      EXPECT_LT(spans[1].last, spans[2].first);
    } else {
      // The first two at once; the third only after one of them ended.
      EXPECT_TRUE(secondStartedDuringFirst);
      // The third job's first picture must come after the earlier of the other two jobs' last
      // pictures. That shows it started only once a thread was free.
      EXPECT_GT(spans[2].first, std::min(spans[0].last, spans[1].last));
    }
  }
}

TEST_F(ConverterTest, StopDuringRunEndsEveryJobUnfinished) {
  log.Attach(converter);
  for (int i = 0; i < 3; ++i) AddJob(1, "stop" + std::to_string(i), FullSizeOutput());
  // 100 ms progress events let the test see soon that a job is actually encoding before stopping
  // it.
  converter.SetProgressInterval(100);
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.progressCount > 0; }));
  // StopTask(true) drains the queue at once, so Remaining reads 0 right after the call. The final
  // event is still delivered later through the pump.
  converter.StopTask(true);
  EXPECT_EQ(converter.Remaining(), 0);
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }));
  const auto events = log.Terminations();
  ExpectCompleteRun(events, 3, false);
  // The running job's event comes first, ahead of the queued jobs that never started.
  EXPECT_EQ(events[0].JobIndex, 0);  // the running job was stopped first
  // The stopped job still wrote a playable file up to where it got.
  EXPECT_GT(std::filesystem::file_size(folder + "/stop0.mkv"), 0u);
}

TEST_F(ConverterTest, StopFromInsideAProgressHandlerDoesNotDeadlock) {
  for (int threads : {1, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TConverter local;
    EventLog events;
    events.Attach(local);
    bool stopped = false;
    local.SetProgressInterval(100);
    // The stopped flag makes only the first event stop the run. Events already queued still arrive
    // afterwards, and they must not issue a second stop.
    local.OnProgress = [&](TCustomConverter* sender, PProgressInfo) {
      EXPECT_TRUE(IsMainThread());
      // A handler that blocks for a while serving the message loop, then stops the run.
      PumpFor(50ms);
      if (!stopped) {
        stopped = true;
        // This runs with a worker waiting to deliver events and, for 0 threads, inside StartTask
        // itself. Neither case may hang.
        sender->StopTask(true);
      }
    };
    for (int i = 0; i < 2; ++i) {
      const int index = local.AddTask(Title(1));
      ASSERT_GE(index, 0) << local.LastError();
      TOutputOptions options = FullSizeOutput();
      ASSERT_TRUE(local.SetOutputFile(
          index, folder + "/h" + std::to_string(threads) + std::to_string(i) + ".mkv", &options));
    }
    local.StartTask(threads);
    ASSERT_TRUE(PumpUntil([&] { return events.finalSeen.load(); }));
    EXPECT_TRUE(stopped);
    ExpectCompleteRun(events.Terminations(), 2, false);
  }
}

TEST_F(ConverterTest, PauseHoldsTheJobAndResumeContinues) {
  log.Attach(converter);
  const std::string output = AddJob(1, "pause", FullSizeOutput());
  converter.SetProgressInterval(100);
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.progressCount > 0; }));
  converter.PauseTask();
  // The 200 ms settle lets an event that was already in flight land before the baseline is taken.
  PumpFor(200ms);  // an event already on its way may still arrive
  const int eventsBefore = log.progressCount;
  const auto sizeBefore = std::filesystem::file_size(output);
  // For a full second after that, both the event count and the output size must stay exactly the
  // same.
  PumpFor(1000ms);
  EXPECT_EQ(log.progressCount, eventsBefore);
  EXPECT_EQ(std::filesystem::file_size(output), sizeBefore);
  EXPECT_FALSE(log.finalSeen);
  converter.ResumeTask();
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }));
  EXPECT_GT(log.progressCount, eventsBefore);
  ExpectCompleteRun(log.Terminations(), 1, true);
}

TEST_F(ConverterTest, PauseThenStopEndsPromptly) {
  log.Attach(converter);
  AddJob(1, "pausestop", FullSizeOutput());
  AddJob(1, "pausestop2", FullSizeOutput());
  converter.SetProgressInterval(100);
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.progressCount > 0; }));
  converter.PauseTask();
  // Stopping while paused must not wait for a resume. The shorter 10 s limit turns a stuck pause
  // into a failure.
  converter.StopTask(true);
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }, 10s));
  ExpectCompleteRun(log.Terminations(), 2, false);
}

TEST_F(ConverterTest, FinalHandlerMayClearTheJobs) {
  std::atomic<bool> cleared{false};
  std::atomic<int> jobEvents{0};
  converter.OnTerminate = [&](TCustomConverter* sender, const TTerminateInfo& info) {
    if (info.JobIndex >= 0) {
      ++jobEvents;
      return;
    }
    // In a threaded run, the final handler may empty the list, after which the converter is idle
    // again and accepts new jobs.
    sender->ClearTasks();
    cleared = true;
  };
  for (int i = 0; i < 2; ++i) AddJob(3, "clear" + std::to_string(i));
  converter.StartTask(2);
  ASSERT_TRUE(PumpUntil([&] { return cleared.load(); }));
  EXPECT_EQ(jobEvents, 2);
  EXPECT_EQ(converter.TaskCount(), 0);
  EXPECT_FALSE(converter.Working());
  // Back to idle: a new run can be set up.
  EXPECT_GE(converter.AddTask(Title(3)), 0) << converter.LastError();
}

TEST_F(ConverterTest, SynchronousFinalHandlerCannotClearTheRunningJob) {
  std::string refusal;
  converter.OnTerminate = [&](TCustomConverter* sender, const TTerminateInfo& info) {
    if (info.JobIndex != -1) return;
    try {
      // In a synchronous run, the final handler runs inside StartTask while the job is still held,
      // so ClearTasks throws. Once StartTask has returned, the same call succeeds.
      sender->ClearTasks();
    } catch (const std::runtime_error& e) {
      refusal = e.what();
    }
  };
  AddJob(3, "syncclear");
  converter.StartTask(0);
  EXPECT_EQ(refusal, "Cannot ClearTasks while working.");
  EXPECT_TRUE(converter.AllDone());
  converter.ClearTasks();
  EXPECT_EQ(converter.TaskCount(), 0);
}

TEST_F(ConverterTest, OperationsAreRefusedWhileWorking) {
  log.Attach(converter);
  converter.AddTask(Title(3));  // no output: fails at once
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }));
  const auto events = log.Terminations();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].Failed);
  EXPECT_FALSE(events[0].Finished);
  // The job fails before encoding, and its event carries this exact message. The final event still
  // reports Finished.
  EXPECT_EQ(events[0].ErrorMessage, "At least one output file must be specified");
  EXPECT_EQ(events[1].JobIndex, -1);
  EXPECT_TRUE(events[1].Finished);

  auto refused = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("not refused");
  };
  // Even after the final event, the converter refuses these calls with "while working" until
  // ClearTasks. After ClearTasks, AddTask succeeds again.
  EXPECT_EQ(refused([&] { converter.AddTask(Title(3)); }), "Cannot AddTask while working.");
  EXPECT_EQ(refused([&] { converter.SetOutputFile(0, folder + "/x.mkv"); }),
            "Cannot SetOutputFile while working.");
  EXPECT_EQ(refused([&] { converter.RemoveTask(0); }), "Cannot RemoveTask while working.");
  EXPECT_EQ(refused([&] { converter.StartTask(1); }), "Cannot StartTask while working.");
  EXPECT_EQ(converter.TaskCount(), 1);
  converter.ClearTasks();
  EXPECT_GE(converter.AddTask(Title(3)), 0);
}

TEST_F(ConverterTest, SynchronousJobWithoutOutputFails) {
  log.Attach(converter);
  converter.AddTask(Title(3));
  converter.StartTask(0);
  const auto events = log.Terminations();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].JobIndex, 0);
  EXPECT_TRUE(events[0].Failed);
  EXPECT_EQ(events[0].ErrorMessage, "At least one output file must be specified");
  EXPECT_EQ(events[1].JobIndex, -1);
}

TEST_F(ConverterTest, AtMostTwentyOutputs) {
  const int index = converter.AddTask(Title(3));
  ASSERT_EQ(index, 0);
  // Slots 0 to 19 are accepted. The 21st call fails and reports the limit in LastError.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(converter.SetOutputFile(index, folder + "/o" + std::to_string(i) + ".mkv"))
        << i << ": " << converter.LastError();
  EXPECT_FALSE(converter.SetOutputFile(index, folder + "/o20.mkv"));
  EXPECT_EQ(converter.LastError(), "max output files 20 reached");
}

TEST_F(ConverterTest, SetUpFailuresAreReportedByResult) {
  // Set-up errors come back as -1 or false, with the reason in LastError. A missing file's name
  // appears in that message, and the list stays empty.
  EXPECT_EQ(converter.AddTask(folder + "/missing.vob"), -1);
  EXPECT_NE(converter.LastError().find("missing.vob"), std::string::npos) << converter.LastError();
  EXPECT_EQ(converter.TaskCount(), 0);

  TInputOptions badInput;
  badInput.FileFormat = "no_such_format";
  EXPECT_EQ(converter.AddTask(Title(3), &badInput), -1);
  EXPECT_NE(converter.LastError(), "");

  ASSERT_EQ(converter.AddTask(Title(3)), 0);
  TOutputOptions badOutput;
  badOutput.VideoCodec = "no_such_codec";
  EXPECT_FALSE(converter.SetOutputFile(0, folder + "/bad.mkv", &badOutput));
  EXPECT_NE(converter.LastError(), "");
  // The rejected options do not stay in slot 0; its codec reads empty again. Index 7 names no job,
  // so it fails as well.
  EXPECT_EQ(converter.Task(0)->OutputOptions(0).VideoCodec, "");  // the slot was reset
  EXPECT_FALSE(converter.SetOutputFile(7, folder + "/bad.mkv"));
}

TEST_F(ConverterTest, ProgressReportsOfARealConversion) {
  log.Attach(converter);
  std::atomic<int> previews{0};
  converter.SetPreviewBitmap(true);
  converter.OnPreviewBitmap = [&](TCustomConverter*, const TPreviewInfo& info) {
    EXPECT_TRUE(IsMainThread());
    ASSERT_NE(info.Bitmap, nullptr);
    // Preview bitmaps arrive on the main thread at the source width, 720 for this title, even
    // though the encoded output is scaled.
    EXPECT_EQ(info.Bitmap->Width(), 720);
    EXPECT_EQ(info.JobIndex, 0);
    ++previews;
  };
  AddJob(1, "progress", FullSizeOutput());
  TMediaProbe* probe = converter.InputProbe(0, 0);
  ASSERT_NE(probe, nullptr);
  TFileStreamInfo info;
  probe->ReadFileInfo(info);
  // The job's expected duration is known before the run, and every progress report must carry this
  // same value.
  const int64_t duration = converter.Task(0)->ExpectedDuration();
  EXPECT_GT(duration, 11000000);
  converter.SetProgressInterval(100);
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }));
  ExpectCompleteRun(log.Terminations(), 1, true);

  std::lock_guard lock(log.mutex);
  const auto& reports = log.progress;
  ASSERT_GE(reports.size(), 2u);
  // Frame number, size and time may stay equal between reports but never go down. The first report
  // only comes after a picture has been encoded.
  EXPECT_GE(reports.front().FrameNumber, 1);  // only after the first encoded picture
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].FrameNumber, reports[i - 1].FrameNumber);
    EXPECT_GE(reports[i].OutputSize, reports[i - 1].OutputSize);
    EXPECT_GE(reports[i].OutputTime, reports[i - 1].OutputTime);
  }
  for (const auto& report : reports) {
    EXPECT_EQ(report.JobIndex, 0);
    EXPECT_EQ(report.ExpectedDuration, duration);
    EXPECT_GE(report.FPS, 0);
  }
  EXPECT_GT(reports.back().FrameNumber, reports.front().FrameNumber);
  EXPECT_GT(reports.back().OutputSize, reports.front().OutputSize);
  EXPECT_GT(reports.back().OutputTime, reports.front().OutputTime);
  // The last report is the only one with input index -1. Every earlier report names input 0.
  EXPECT_EQ(reports.back().InputIndex, -1);
  for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].InputIndex, 0);
  EXPECT_GT(previews, 0);
}

TEST_F(ConverterTest, ExpectedDurationFollowsTheRecordingTime) {
  log.Attach(converter);
  TOutputOptions options = SmallOutput();
  // A duration set in the output options replaces the input's length as the expected duration.
  options.Duration = 1000000;
  AddJob(3, "duration", options);
  converter.StartTask(0);
  std::lock_guard lock(log.mutex);
  ASSERT_FALSE(log.progress.empty());
  EXPECT_EQ(log.progress.back().ExpectedDuration, 1000000);
}

TEST_F(ConverterTest, InputProbeDescribesEachJobInput) {
  ASSERT_EQ(converter.AddTask(Title(3)), 0);
  TMediaProbe* probe = converter.InputProbe(0, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->VideoStreamCount(), 1);
  EXPECT_GE(probe->AudioStreamCount(), 1);
  // The job has one input, so input 1 gives nullptr, and so does job 3, which does not exist.
  EXPECT_EQ(converter.InputProbe(0, 1), nullptr);
  EXPECT_EQ(converter.InputProbe(3, 0), nullptr);
  converter.RemoveTask(0);
  EXPECT_EQ(converter.TaskCount(), 0);
}

TEST_F(ConverterTest, TaskStaysValidAfterItsRemovalFromTheList) {
  ASSERT_EQ(converter.AddTask(Title(3)), 0);
  // The shared hold keeps the job and its opened input alive after RemoveTask, while Task(0) on
  // the list then returns nullptr.
  TTranscoderPtr job = converter.Task(0);
  ASSERT_NE(job, nullptr);
  converter.RemoveTask(0);
  EXPECT_EQ(converter.TaskCount(), 0);
  EXPECT_EQ(converter.Task(0), nullptr);
  // The caller's hold keeps the job and its opened input.
  EXPECT_EQ(job->InputCount(), 1);
  EXPECT_NE(job->InputContext(0), nullptr);
}

TEST_F(ConverterTest, Properties) {
  EXPECT_EQ(converter.ProgressInterval(), 500);
  converter.SetProgressInterval(50);
  // The default interval is 500, and values below 100 are raised to it: 50 reads back as 100,
  // while 101 is kept.
  EXPECT_EQ(converter.ProgressInterval(), 100);
  converter.SetProgressInterval(101);
  EXPECT_EQ(converter.ProgressInterval(), 101);
  EXPECT_EQ(TConverter::Version(), "3.3");
  EXPECT_TRUE(converter.TriggerEventInMainThread);
  EXPECT_EQ(converter.ThreadPriority(), tpNormal);
  EXPECT_TRUE(converter.LibrariesReady());

  ASSERT_EQ(converter.AddTask(Title(3)), 0);
  EXPECT_EQ(converter.Task(0)->PreviewFlags(), 0);
  converter.SetPreviewBitmap(true);
  // The preview bitmap sets 2 and the preview sets 1 in the flags: both give 3, the preview alone
  // gives 1. Changes reach jobs already on the list, and a new job starts with the current value.
  EXPECT_EQ(converter.Task(0)->PreviewFlags(), 2);
  converter.SetPreview(true);
  EXPECT_EQ(converter.Task(0)->PreviewFlags(), 3);
  converter.SetPreviewBitmap(false);
  EXPECT_EQ(converter.Task(0)->PreviewFlags(), 1);
  ASSERT_EQ(converter.AddTask(Title(3)), 1);
  EXPECT_EQ(converter.Task(1)->PreviewFlags(), 1);  // later jobs take the current values
}

TEST_F(ConverterTest, EmptyListEndsTheRunAtOnce) {
  log.Attach(converter);
  // An empty list still produces exactly one event, the final one, with Finished set.
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }));
  EXPECT_TRUE(converter.AllDone());
  ExpectCompleteRun(log.Terminations(), 0, true);
}

TEST_F(ConverterTest, EventsOnTheWorkerWhenNotTriggeredInMainThread) {
  // With main-thread delivery off, handlers run on the worker, so every progress event must be
  // counted as off-main.
  converter.TriggerEventInMainThread = false;
  std::atomic<int> onWorker{0}, onMain{0};
  std::atomic<bool> done{false};
  converter.OnProgress = [&](TCustomConverter*, PProgressInfo) {
    (IsMainThread() ? onMain : onWorker)++;
  };
  converter.OnTerminate = [&](TCustomConverter*, const TTerminateInfo& info) {
    if (info.JobIndex == -1) done = true;
  };
  AddJob(3, "worker");
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  EXPECT_GT(onWorker, 0);
  EXPECT_EQ(onMain, 0);
}

struct PriorityCase {
  TThreadPriority priority;
  int policy;
  int nice;
};

class PriorityTest : public ConverterTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PriorityTest, WorkerRunsAtTheMappedPriority) {
  const PriorityCase c = GetParam();
  converter.SetThreadPriority(c.priority);
  std::atomic<int> policy{-1}, nice{-100};
  converter.OnCustomHook = [&](TCustomConverter*, PHookInfo info) {
    // The hook runs on the worker, so these calls read that thread's policy and nice value.
    // Setting DisableHook after the first call keeps it to a single reading.
    policy = sched_getscheduler(0);
    nice = getpriority(PRIO_PROCESS, CurrentThreadId());
    info->DisableHook = true;
  };
  TOutputOptions options = SmallOutput();
  options.CustomHook = true;
  AddJob(3, "priority", options);
  log.Attach(converter);
  converter.StartTask(1);
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }));
  EXPECT_EQ(policy, c.policy);
  // The nice value is compared only when the expected policy is SCHED_OTHER.
  if (c.policy == SCHED_OTHER) {
    EXPECT_EQ(nice, c.nice);
  }
}

INSTANTIATE_TEST_SUITE_P(Priorities, PriorityTest,
                         ::testing::Values(PriorityCase{tpIdle, SCHED_OTHER, 19},
                                           PriorityCase{tpLowest, SCHED_OTHER, 15},
                                           PriorityCase{tpLower, SCHED_OTHER, 10},
                                           PriorityCase{tpNormal, SCHED_OTHER, 0}));

TEST_F(ConverterTest, HookDisabledByTheHandlerIsNotCalledAgain) {
  std::atomic<int> calls{0};
  converter.OnCustomHook = [&](TCustomConverter*, PHookInfo info) {
    ++calls;
    EXPECT_NE(info->Bitmap, nullptr);
    // The hook is expected once, on picture 1, with Update set and DisableHook clear. Setting
    // DisableHook keeps it from being called again for the rest of the run.
    EXPECT_EQ(info->FrameNumber, 1);
    EXPECT_TRUE(info->Update);
    EXPECT_FALSE(info->DisableHook);
    info->DisableHook = true;
  };
  TOutputOptions options = SmallOutput();
  options.CustomHook = true;
  AddJob(3, "hookonce", options);
  log.Attach(converter);
  converter.StartTask(0);
  EXPECT_EQ(calls, 1);
  ExpectCompleteRun(log.Terminations(), 1, true);
}

// Handlers on the main thread that call back into the component while workers wait for them.
// A dead-lock would hold the main thread inside the handler, where no assertion can see it,
// so a watchdog thread ends the test with a message instead of letting it hang.
enum class CallbackEvent { Progress, PreviewBitmap };
// Each action calls back into the converter from inside a handler while a second worker may be
// waiting to deliver its own event.
enum class CallbackAction { TogglePreview, PauseAndResume, StopWithoutWaiting };

// The name doubles as the output file prefix and as the test name suffix.
struct CallbackCase {
  const char* name;
  CallbackEvent event;
  CallbackAction action;
};

// A separate thread waits on the condition for up to the limit. If the destructor has not set
// FFinished by then, it prints a message and ends the process with code 3. _Exit skips
// destructors, so the stuck main thread is never joined.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : FThread([this, limit] {
          std::unique_lock lock(FMutex);
          if (!FDone.wait_for(lock, limit, [this] { return FFinished; })) {
            std::fprintf(stderr, "dead-lock: the main thread did not come back in time\n");
            std::_Exit(3);
          }
        }) {}
  // The flag is set under the lock before notifying, so the wait cannot miss the change. join then
  // ends the watchdog thread before the members it uses are destroyed.
  ~Watchdog() {
    {
      std::lock_guard lock(FMutex);
      FFinished = true;
    }
    FDone.notify_all();
    FThread.join();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FFinished = false;
  // Members are initialised in declaration order, so the thread starts only after the mutex,
  // condition and flag exist.
  std::thread FThread;  // last: starts after the members it uses
};

class CallbackTest : public ConverterTest, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(CallbackTest, HandlerCallingBackIntoTheComponentDoesNotDeadlock) {
  const CallbackCase& c = GetParam();
  // The watchdog's 300 s is longer than the pump's 240 s limit, so a slow but live run fails
  // through the assertion while a stuck main thread trips the watchdog.
  Watchdog watchdog(std::chrono::seconds(300));
  log.Attach(converter);
  converter.SetProgressInterval(100);
  std::atomic<int> actions{0};
  auto act = [&](TCustomConverter* sender) {
    EXPECT_TRUE(IsMainThread());
    // The action runs at most four times, but handlers keep getting called. Later calls return at
    // once so that the run can finish.
    if (actions >= 4) return;  // a few times, from both jobs' events
    ++actions;
    switch (c.action) {
      case CallbackAction::TogglePreview:
        sender->SetPreview(!sender->Preview());
        break;
      case CallbackAction::PauseAndResume:
        sender->PauseTask();
        PumpFor(20ms);  // the other worker runs into the pause or into its own delivery
        sender->ResumeTask();
        break;
      case CallbackAction::StopWithoutWaiting:
        sender->StopTask(false);
        break;
    }
  };
  if (c.event == CallbackEvent::Progress) {
    converter.OnProgress = [&](TCustomConverter* sender, PProgressInfo) { act(sender); };
  } else {
    converter.SetPreviewBitmap(true);
    converter.OnPreviewBitmap = [&](TCustomConverter* sender, const TPreviewInfo& info) {
      EXPECT_NE(info.Bitmap, nullptr);
      act(sender);
    };
  }
  AddJob(1, std::string(c.name) + "0", FullSizeOutput());
  AddJob(1, std::string(c.name) + "1", FullSizeOutput());
  converter.StartTask(2);
  ASSERT_TRUE(PumpUntil([&] { return log.finalSeen.load(); }, 240s));
  EXPECT_GT(actions, 0);
  // Only the stop action leaves jobs unfinished. Toggling the preview or pausing and resuming must
  // still let both jobs complete.
  ExpectCompleteRun(log.Terminations(), 2, c.action != CallbackAction::StopWithoutWaiting);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, CallbackTest,
    ::testing::Values(
        CallbackCase{"progress_preview", CallbackEvent::Progress, CallbackAction::TogglePreview},
        CallbackCase{"progress_pause", CallbackEvent::Progress, CallbackAction::PauseAndResume},
        CallbackCase{"progress_stop", CallbackEvent::Progress, CallbackAction::StopWithoutWaiting},
        CallbackCase{"bitmap_preview", CallbackEvent::PreviewBitmap, CallbackAction::TogglePreview},
        CallbackCase{"bitmap_pause", CallbackEvent::PreviewBitmap, CallbackAction::PauseAndResume},
        CallbackCase{"bitmap_stop", CallbackEvent::PreviewBitmap,
                     CallbackAction::StopWithoutWaiting}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) {
      // Each case's name becomes its test's suffix, so a failure names the event and action it
      // came from.
      return std::string(info.param.name);
    });

}  // namespace
