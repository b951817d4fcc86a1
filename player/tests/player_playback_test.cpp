// Playing the fixture discs: real time, pause and resume, stepping, seeking, the end of a
// title, opening paused, the play window, the aspect rules, subtitles, the hook, the
// current frame, and stopping.
//
// The discs draw their time code and frame number into every picture; a shown picture is
// identified by comparing it with the disc's own decoded pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "dvd/tests/dvd_test_support.h"
#include "media/main_thread.h"
#include "media/sanitizers.h"
#include "media/slice_workers.h"
#include "player/player.h"
#include "player/recording_output.h"
#include "player/tests/player_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PlayerPlayback : public ::testing::Test {
 protected:
  void SetUp() override { LoadPlayerLibraries(); }

  // Disc A title 1 through "opendvd:" (English, no subtitle unless asked).
  bool OpenTitle(TMediaPlayer& player, TVideoOutput* output, bool paused = false,
                 int subtitleId = 0) {
    const bool opened = player.Open(SelectDVDTitle("disc_a", 1, 0x80, subtitleId), output, paused);
    EXPECT_TRUE(opened) << player.LastError();
    return opened;
  }
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Positions advance with the wall clock. The rate is measured over at least 5 s between
// two reports, after the first second (the clocks settle while the queues fill).
TEST_F(PlayerPlayback, PositionsAdvanceAtRealTime) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return events.LastPosition() >= 1000000; }));
  const auto first = events.Positions().back();
  ASSERT_TRUE(PumpUntil([&] {
    const auto all = events.Positions();
    return Seconds(all.back().At - first.At) >= 5.0;
  }));
  const auto last = events.Positions().back();
  const double media = double(last.PTS - first.PTS) / 1e6;
  const double wall = Seconds(last.At - first.At);
#if defined(DVDSWF_THREAD_SANITIZER) || defined(DVDSWF_ADDRESS_SANITIZER)
  // Under a sanitizer decoding may fall behind real time (the sound starves and its clock
  // waits): the 5 % bound measures the machine there, so only "never faster" holds.
  EXPECT_GT(media / wall, 0.5) << media << " s of media in " << wall << " s";
  EXPECT_LT(media / wall, 1.05) << media << " s of media in " << wall << " s";
#else
  EXPECT_NEAR(media / wall, 1.0, 0.05) << media << " s of media in " << wall << " s";
#endif
  // Every report moved more than 10 ms, and pictures were shown all along.
  const auto all = events.Positions();
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_GT(std::llabs(all[i].PTS - all[i - 1].PTS), 10000) << i;
  EXPECT_GT(output.PictureCount(), 50u);
}

TEST_F(PlayerPlayback, PauseHoldsThePositionAndResumeGoesOn) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return events.LastPosition() >= 500000; }));
  EXPECT_FALSE(player.Paused());
  player.Pause();
  EXPECT_TRUE(player.Paused());
  ASSERT_TRUE(PumpUntil([&] { return events.Has(psPause); }));
  // The pictures queued before the pause (the ring's two, and one the decoder was
  // finishing) still show at their times, then nothing more.
  const size_t atPause = output.PictureCount();
  size_t seen = atPause;
  auto lastChange = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] {
    const size_t now = output.PictureCount();
    if (now != seen) {
      seen = now;
      lastChange = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - lastChange > 1s;
  }));
  const size_t pictures = output.PictureCount();
  EXPECT_LE(pictures - atPause, 3u);
  const int64_t held = events.LastPosition();
  PumpFor(1000ms);
  EXPECT_EQ(output.PictureCount(), pictures);
  EXPECT_LE(std::llabs(events.LastPosition() - held), 10000);

  player.Resume();
  EXPECT_FALSE(player.Paused());
  ASSERT_TRUE(PumpUntil([&] { return events.Has(psResume); }));
  ASSERT_TRUE(PumpUntil([&] { return events.LastPosition() >= held + 500000; }));
  EXPECT_GT(output.PictureCount(), pictures);
  // Playback went on from where it stopped, not from where the wall clock would put it.
  EXPECT_LT(events.LastPosition(), held + 2000000);
}

TEST_F(PlayerPlayback, StepFrameShowsOnePicturePerCall) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 10; }));

  // From playing: the first step pauses after one picture and raises psStep once.
  player.StepFrame();
  ASSERT_TRUE(PumpUntil([&] { return player.Paused(); }));
  PumpFor(500ms);
  for (int step = 0; step < 3; ++step) {
    const size_t before = output.PictureCount();
    const int64_t last = output.LastPicture().PTS;
    player.StepFrame();
    ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() > before; })) << step;
    PumpFor(400ms);
    EXPECT_EQ(output.PictureCount(), before + 1) << step;
    EXPECT_TRUE(player.Paused());
    // The next picture: 40 ms later.
    EXPECT_NEAR(double(output.LastPicture().PTS - last), 40000, 1000) << step;
  }
  EXPECT_EQ(events.Count(psStep), 1);

  // Resume clears step mode: the next step raises psStep again.
  player.Resume();
  PumpFor(300ms);
  player.StepFrame();
  ASSERT_TRUE(PumpUntil([&] { return events.Count(psStep) == 2; }));
}

// Seeking to 6 s shows the picture of 6 s (frame 150) first, and nothing decoded before.
TEST_F(PlayerPlayback, SeekShowsTheTargetPictureFirst) {
  const TDecodedInput reference = DecodeInput(FixtureVob("disc_a", 1), 140, 160);
  ASSERT_EQ(reference.Luma.size(), 21u);
  TRecordingOutput output(720, 576, 64);
  TMediaPlayer player;
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 25; }));

  player.Seek(0, true, 6000000);
  const size_t afterSeek = output.PictureCount();
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= afterSeek + 5; }));
  const auto pictures = output.Pictures();
  const TRecordedPicture& first = pictures[afterSeek];
  double difference = 0;
  EXPECT_EQ(BestMatch(first.Y, reference.Luma, &difference) + 140, 150);
  EXPECT_LT(difference, 0.5);
  EXPECT_NEAR(double(first.PTS), 6000000, 40000);
  for (size_t i = afterSeek; i < pictures.size(); ++i)
    EXPECT_GE(pictures[i].PTS, 6000000 - 20000) << "picture " << i << " is from before the seek";
}

TEST_F(PlayerPlayback, SeekWhilePausedShowsTheNewPictureAndStaysPaused) {
  const TDecodedInput reference = DecodeInput(FixtureVob("disc_a", 1), 95, 105);
  TRecordingOutput output(720, 576, 64);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 10; }));
  player.Pause();
  PumpFor(300ms);
  const size_t before = output.PictureCount();
  player.Seek(0, true, 4000000);
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() > before; }));
  PumpFor(500ms);
  const TRecordedPicture shown = output.LastPicture();
  EXPECT_EQ(BestMatch(shown.Y, reference.Luma) + 95, 100);
  EXPECT_TRUE(player.Paused());
  EXPECT_LE(output.PictureCount(), before + 2);
}

TEST_F(PlayerPlayback, TheEndOfATitleGivesPsEnd) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(player.Open(SelectDVDTitle("disc_a", 3, 0x80, 0), &output)) << player.LastError();
  ASSERT_TRUE(PumpUntil([&] { return events.Has(psEnd); }, 30s));
  // The last position is the title's duration (3 s), and playback stays open.
  EXPECT_NEAR(double(events.LastPosition()), 3000000, 100000);
  EXPECT_FALSE(events.Has(psStop));
  // Pictures were shown from the start to the end (not every one: late pictures are dropped
  // on a slow machine).
  const auto pictures = output.Pictures();
  ASSERT_FALSE(pictures.empty());
  EXPECT_LT(pictures.front().PTS, 500000);
  EXPECT_GT(pictures.back().PTS, 2500000);
  player.Stop(true);
  PumpUntil([&] { return events.Has(psStop); });
  EXPECT_EQ(player.PlayState(), psStop);
}

// What the main window does at the end: seek to the start (any picture) and pause, from
// inside the psEnd handler.
TEST_F(PlayerPlayback, SeekToTheStartAndPauseFromThePsEndHandler) {
  TRecordingOutput output(720, 576, 0);
  TMediaPlayer player;
  int ends = 0;
  player.OnState = [&](TCustomPlayer* sender, TPlayState state) {
    if (state != psEnd) return;
    ++ends;
    sender->Seek(kSeekAny, false, 0);
    sender->Pause();
  };
  ASSERT_TRUE(player.Open(SelectDVDTitle("disc_a", 3, 0x80, 0), &output)) << player.LastError();
  ASSERT_TRUE(PumpUntil([&] { return ends > 0 && player.Paused(); }, 30s));
  ASSERT_TRUE(PumpUntil([&] { return output.LastPicture().PTS < 100000; }));
  PumpFor(500ms);
  EXPECT_EQ(ends, 1);
  EXPECT_LT(output.LastPicture().PTS, 500000);  // back at the title's start
  EXPECT_TRUE(player.Paused());
}

TEST_F(PlayerPlayback, OpenPausedShowsTheFirstPicturesThenPauses) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(OpenTitle(player, &output, true));
  ASSERT_TRUE(PumpUntil([&] { return events.Has(psPause); }));
  PumpFor(500ms);
  const size_t shown = output.PictureCount();
  EXPECT_GE(shown, 1u);
  EXPECT_LE(shown, 2u);
  PumpFor(1000ms);
  EXPECT_EQ(output.PictureCount(), shown);
  EXPECT_TRUE(player.Paused());
  EXPECT_LT(output.LastPicture().PTS, 200000);
  const auto states = events.States();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[0], psPlay);
  EXPECT_EQ(states[1], psPause);
}

TEST_F(PlayerPlayback, PlayWindowWithEndActionTwoReturnsToItsStart) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  player.SetPlayStart(2000000);
  player.SetPlayDuration(2000000);
  player.SetEndAction(2);
  ASSERT_TRUE(OpenTitle(player, &output));
  // The settings applied to this file only.
  EXPECT_EQ(player.PlayStart(), kNoPTS);
  EXPECT_EQ(player.EndAction(), 1);
  ASSERT_TRUE(PumpUntil(
      [&] {
        const auto all = events.Positions();
        for (size_t i = 1; i < all.size(); ++i)
          if (all[i - 1].PTS >= 4000000 && all[i].PTS < 2500000) return true;
        return false;
      },
      30s));
  // It started at the window's start and never went far past its end. The end is noticed
  // where positions are delivered (the main thread's loop), which a loaded machine delays by
  // some pictures; playing on to the title's end is the fault this catches.
  const auto pictures = output.Pictures();
  ASSERT_FALSE(pictures.empty());
  EXPECT_NEAR(double(pictures.front().PTS), 2000000, 40000);
  for (const auto& picture : pictures) EXPECT_LT(picture.PTS, 5000000);
}

TEST_F(PlayerPlayback, PlayWindowWithEndActionOneStops) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  player.SetPlayStart(1000000);
  player.SetPlayDuration(1000000);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return events.Has(psStop); }, 30s));
  EXPECT_GE(events.LastPosition(), 2000000);
  EXPECT_LT(events.LastPosition(), 2500000);
}

// The aspect rules on a square window: the stream's 4:3 letterboxes, -1 fills, a forced
// 16:9 letterboxes more.
struct TAspectCase {
  const char* Name;
  float AspectRatio;
  TVideoRect Rect;
};

class PlayerAspect : public PlayerPlayback, public ::testing::WithParamInterface<TAspectCase> {};

TEST_P(PlayerAspect, ShowsThePictureInItsRectangle) {
  TRecordingOutput output(400, 400, 0);
  TMediaPlayer player;
  player.SetAspectRatio(GetParam().AspectRatio);
  ASSERT_TRUE(OpenTitle(player, &output, true));
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 1; }));
  const TRecordedPicture picture = output.LastPicture();
  EXPECT_EQ(picture.SurfaceWidth, 400);
  EXPECT_EQ(picture.SurfaceHeight, 400);
  EXPECT_EQ(picture.Rect, GetParam().Rect) << picture.Rect.X << "," << picture.Rect.Y << " "
                                           << picture.Rect.Width << "x" << picture.Rect.Height;
}

INSTANTIATE_TEST_SUITE_P(DiscA, PlayerAspect,
                         ::testing::Values(TAspectCase{"Fill", -1, {0, 0, 400, 400}},
                                           TAspectCase{"Stream", 0, {0, 50, 400, 300}},
                                           TAspectCase{
                                               "SixteenNine", 1.7777778f, {0, 88, 400, 224}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PlayerPlayback, AspectChangeAndWindowResizeRedrawWhilePaused) {
  TRecordingOutput output(400, 400, 0);
  TMediaPlayer player;
  ASSERT_TRUE(OpenTitle(player, &output, true));
  ASSERT_TRUE(PumpUntil([&] { return player.Paused() && output.PictureCount() >= 1; }));
  PumpFor(300ms);
  const size_t shown = output.PictureCount();
  player.SetAspectRatio(-1);
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() > shown; }));
  EXPECT_EQ(output.LastPicture().Rect, (TVideoRect{0, 0, 400, 400}));
  output.Resize(640, 360);
  ASSERT_TRUE(PumpUntil([&] { return output.LastPicture().SurfaceWidth == 640; }));
  EXPECT_EQ(output.LastPicture().Rect, (TVideoRect{0, 0, 640, 360}));
  EXPECT_EQ(player.ScreenWidth(), 640);
  player.SetAspectRatio(0);
  ASSERT_TRUE(PumpUntil([&] { return output.LastPicture().Rect.Width == 480; }));
  EXPECT_EQ(output.LastPicture().Rect, (TVideoRect{80, 0, 480, 360}));
}

// The OnFileOpen handler's screen size wins over the window's.
TEST_F(PlayerPlayback, FileOpenReportsTheTitleAndFixesTheScreenSize) {
  TRecordingOutput output(400, 400, 0);
  TMediaPlayer player;
  int64_t duration = 0;
  int width = 0, height = 0;
  player.OnFileOpen = [&](TCustomPlayer*, int64_t d, int w, int h, int& sw, int& sh) {
    duration = d;
    width = w;
    height = h;
    EXPECT_EQ(sw, 0);
    sw = 320;
    sh = 240;
  };
  ASSERT_TRUE(OpenTitle(player, &output, true));
  EXPECT_NEAR(double(duration), 12000000, 100000);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 576);
  EXPECT_EQ(player.ScreenWidth(), 320);
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 1; }));
  EXPECT_EQ(output.ModeWidth(), 320);
  EXPECT_EQ(output.ModeHeight(), 240);
  // The probe describes the file being played.
  EXPECT_EQ(player.Probe().VideoStreamCount(), 1);
  EXPECT_EQ(player.Probe().AudioStreamCount(), 1);
}

// Disc A's English subtitles read "EN 1" from 0.2 s to 3.8 s and "EN 2" from 4.2 s, in a
// black box at the bottom of the picture.
double BoxShare(const TRecordedPicture& picture, int top, int bottom) {
  int dark = 0, all = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 300; x < 420; ++x, ++all)
      if (picture.Y[size_t(y) * picture.Width + x] < 30) ++dark;
  return double(dark) / all;
}

TEST_F(PlayerPlayback, SubtitleIsBlendedAtItsPlaceOnlyInItsTimeWindow) {
  TRecordingOutput output(720, 576, 1000);
  TMediaPlayer player;
  ASSERT_TRUE(OpenTitle(player, &output, false, 0x20));
  ASSERT_TRUE(PumpUntil([&] { return output.LastPicture().PTS >= 4600000; }));
  player.Stop(true);
  int before = 0, inside = 0, gap = 0, next = 0;
  for (const auto& picture : output.Pictures()) {
    if (picture.Y.empty()) continue;
    const double bottom = BoxShare(picture, 470, 530);
    const double top = BoxShare(picture, 50, 110);
    EXPECT_LT(top, 0.01) << picture.PTS;  // the other track's place
    if (picture.PTS < 150000) {
      EXPECT_LT(bottom, 0.01) << picture.PTS;
      ++before;
    } else if (picture.PTS >= 250000 && picture.PTS <= 3700000) {
      EXPECT_GT(bottom, 0.2) << picture.PTS;
      ++inside;
    } else if (picture.PTS >= 3900000 && picture.PTS <= 4100000) {
      EXPECT_LT(bottom, 0.01) << picture.PTS;
      ++gap;
    } else if (picture.PTS >= 4300000) {
      EXPECT_GT(bottom, 0.2) << picture.PTS;
      ++next;
    }
  }
  // Slow builds (sanitizers) drop late pictures: a few in each window suffice.
  EXPECT_GE(before, 1);
  EXPECT_GT(inside, 10);
  EXPECT_GE(gap, 1);
  EXPECT_GE(next, 1);
}

TEST_F(PlayerPlayback, HookChangesWhatIsShown) {
  TRecordingOutput output(720, 576, 8);
  TMediaPlayer player;
  std::atomic<int> calls{0};
  std::atomic<int64_t> lastPts{-1};
  std::atomic<bool> ordered{true};
  player.SetHook(true);
  player.OnHook = [&](TCustomPlayer*, TBitmap* bitmap, int64_t pts) {
    ++calls;
    if (pts <= lastPts) ordered = false;
    lastPts = pts;
    // A white square at the top left.
    for (int y = 0; y < 64; ++y) std::fill_n(bitmap->ScanLine(y), 64 * 3, uint8_t(255));
  };
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 10; }));
  player.Stop(true);
  EXPECT_GE(calls.load(), 10);
  EXPECT_TRUE(ordered);
  const TRecordedPicture picture = output.LastPicture();
  ASSERT_FALSE(picture.Y.empty());
  EXPECT_GT(picture.Y[size_t(32) * picture.Width + 32], 225);
  EXPECT_LT(picture.Y[size_t(32) * picture.Width + 100], 120);
}

TEST_F(PlayerPlayback, CurrentFrameIsThePictureOnScreen) {
  TRecordingOutput output(720, 576, 4);
  TMediaPlayer player;
  int64_t pts = 0;
  EXPECT_EQ(player.CurrentFrame(pts)->Width(), 0);
  EXPECT_EQ(pts, -1);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 20; }));
  player.Pause();
  PumpFor(500ms);
  const TRecordedPicture shown = output.LastPicture();
  TBitmap* frame = player.CurrentFrame(pts);
  ASSERT_EQ(frame->Width(), 720);
  ASSERT_EQ(frame->Height(), 576);
  EXPECT_EQ(pts, shown.PTS);
  // Its brightness matches the shown picture's (BGR against studio-range luma).
  double bitmapLuma = 0, shownLuma = 0;
  for (int y = 0; y < 576; y += 8)
    for (int x = 0; x < 720; x += 8) {
      const uint8_t* p = frame->ScanLine(y) + x * 3;
      bitmapLuma += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
      shownLuma += (shown.Y[size_t(y) * 720 + x] - 16) * 255.0 / 219.0;
    }
  EXPECT_NEAR(bitmapLuma / shownLuma, 1.0, 0.03);
}

TEST_F(PlayerPlayback, OpenWhilePlayingStopsTheFirstFile) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return events.LastPosition() > 300000; }));
  ASSERT_TRUE(player.Open(SelectDVDTitle("disc_a", 2, 0x80, 0), &output)) << player.LastError();
  // The first file's psStop came before Open returned; the second plays from its start.
  EXPECT_TRUE(events.Has(psStop));
  events.Clear();
  ASSERT_TRUE(PumpUntil([&] { return events.LastPosition() > 300000; }));
  EXPECT_LT(events.Positions().front().PTS, 200000);
  EXPECT_EQ(events.Count(psStop), 0);
}

TEST_F(PlayerPlayback, StopWithoutWaitingReturnsAtOnceAndStopsLater) {
  TRecordingOutput output(720, 576, 0);
  TEventLog events;
  TMediaPlayer player;
  events.Attach(player);
  ASSERT_TRUE(OpenTitle(player, &output));
  ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 5; }));
  const auto start = Clock::now();
  player.Stop(false);
  EXPECT_LT(Seconds(Clock::now() - start), 0.5);
  ASSERT_TRUE(PumpUntil([&] { return events.Has(psStop); }));
  EXPECT_TRUE(player.Paused());
}

TEST_F(PlayerPlayback, DestroyingAPlayingPlayerLeavesNoThreadAndNoEvent) {
  // The process's slice pool starts its helpers at its first use and keeps them to the end
  // of the process: they are not the player's.
  TSliceWorkers::Shared()->RunRows(256, 1, 1, [](int, int, int) {});
  const int threads = ProcessThreadCount();
  TRecordingOutput output(720, 576, 0);
  std::atomic<int> late{0}, hooks{0};
  bool destroying = false;  // main thread, where positions and states are delivered
  {
    TMediaPlayer player;
    player.OnPosition = [&](TCustomPlayer*, int64_t) { late += destroying ? 1 : 0; };
    player.OnState = [&](TCustomPlayer*, TPlayState) { late += destroying ? 1 : 0; };
    player.SetHook(true);
    player.OnHook = [&](TCustomPlayer*, TBitmap*, int64_t) { ++hooks; };
    ASSERT_TRUE(OpenTitle(player, &output));
    ASSERT_TRUE(PumpUntil([&] { return output.PictureCount() >= 5; }));
    EXPECT_GT(ProcessThreadCount(), threads);
    destroying = true;
  }
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(ProcessThreadCount(), threads);
  const int afterwards = hooks;
  PumpFor(200ms);
  EXPECT_EQ(hooks.load(), afterwards);
}

}  // namespace
