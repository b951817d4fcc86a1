/*
 * Tests of the process-wide library loader and the codec lock. Every fixture test works on the one
 * loader from GlobalLoader, so each test's file names, folder and loaded sets would reach the
 * next; TearDown undoes that. The tests cover loading the converter and player sets, resolving
 * functions and variables in a small test module, the text of each load error, and a set that
 * fails to load as a whole. The last two tests check that CodecLock is recursive and that the main
 * thread runs a holder's calls while it waits for the lock.
 */
#include "media/loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

extern "C" {
#include <libavcodec/version.h>
}

#include "media/file_names.h"
#include "media/io_scheme.h"
#include "media/main_thread.h"

namespace {

// The folder and file name of the small test module come from the build's macros.
const std::string kTinyDir = TINY_MODULE_DIR;
const std::string kTinyName = TINY_MODULE_NAME;
const std::string kTinyPath = kTinyDir + "/" + kTinyName;

// compare(0, n, prefix) is zero only when the first n characters equal prefix; a text shorter than
// the prefix compares unequal.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class LoaderTest : public ::testing::Test {
 protected:
  // Clears every override a test may have set, then reloads the player set, so the next test finds
  // the shared loader loaded; a failed reload fails the test that left the loader broken.
  void TearDown() override {
    for (int i = 0; i < kLibraryCount; ++i) loader.SetLibraryFileName(i, "");
    loader.SetLibraryPath("");
    ASSERT_TRUE(loader.LoadLibraries(PlayerLibraries)) << loader.LastError();
  }
  // A reference to the shared loader, not a copy: its state outlives the fixture.
  TLibraryLoader& loader = GlobalLoader();
};

}  // namespace

TEST_F(LoaderTest, SetValuesAreTheConverterAndPlayerSets) {
  // The sets are bit masks over library indices: 125 has bits 0 and 2 to 6, and 253 adds only bit
  // 7.
  EXPECT_EQ(ConverterLibraries, 125);
  EXPECT_EQ(PlayerLibraries, 253);
}

TEST_F(LoaderTest, FileNamesAreTheLinkedSharedObjectsUnlessOverridden) {
  EXPECT_EQ(loader.LibraryFileName(liAVCodec),
            "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(loader.LibraryFileName(liSDL), "libSDL2-2.0.so.0");
  loader.SetLibraryFileName(liAVCodec, "/opt/x/libavcodec.so");
  EXPECT_EQ(loader.LibraryFileName(liAVCodec), "/opt/x/libavcodec.so");
}

TEST_F(LoaderTest, PlayerSetAfterConverterSetAddsOnlySDL) {
  // Unloading the larger set first lets the converter set load from nothing.
  loader.UnloadLibraries(PlayerLibraries);
  EXPECT_FALSE(loader.LibrariesLoaded(ConverterLibraries));
  ASSERT_TRUE(loader.LoadLibraries(ConverterLibraries)) << loader.LastError();
  EXPECT_TRUE(loader.LibrariesLoaded(ConverterLibraries));
  EXPECT_FALSE(loader.LibrariesLoaded(PlayerLibraries));
  EXPECT_FALSE(loader.LibraryLoaded(liSDL));
  EXPECT_FALSE(loader.LibraryLoaded(liAVDevice));
  ASSERT_TRUE(loader.LoadLibraries(PlayerLibraries)) << loader.LastError();
  EXPECT_TRUE(loader.LibrariesLoaded(PlayerLibraries));
  // The device library is in neither set: bit 1 is clear in both 125 and 253.
  EXPECT_FALSE(loader.LibraryLoaded(liAVDevice));
}

TEST_F(LoaderTest, LoadingRegistersTheUnicodeScheme) {
  ASSERT_TRUE(loader.LoadLibraries(ConverterLibraries));
  EXPECT_TRUE(InputSchemeRegistered("unicode"));
  // Registering a second time leaves the scheme registered.
  RegisterUnicodeProtocol();  // again: harmless
  EXPECT_TRUE(InputSchemeRegistered("unicode"));
}

TEST_F(LoaderTest, LoadFromFolderAndResolveEntries) {
  std::string error;
  void* module = LoadLibraryFromFolder(kTinyDir, kTinyName, error);
  ASSERT_NE(module, nullptr) << error;
  auto answer = reinterpret_cast<int (*)()>(ResolveFunction(kTinyName, module, "tiny_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto* value = static_cast<int*>(ResolveVariable(kTinyName, module, "tiny_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 7);
  // With optional set, a missing entry gives null instead of an exception.
  EXPECT_EQ(ResolveFunction(kTinyName, module, "absent", /*optional=*/true), nullptr);
  try {
    ResolveFunction(kTinyName, module, "absent");
    // Reached only if the lookup did not throw.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(StartsWith(e.what(), "Load function absent@" + kTinyName + " error: ")) << e.what();
    EXPECT_NE(std::string(e.what()).find("absent"), std::string::npos);
  }
  try {
    ResolveVariable(kTinyName, module, "absent_value");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(StartsWith(e.what(), "Load variable absent_value@" + kTinyName + " error: "))
        << e.what();
  }
  FreeLibraryModule(module);
}

TEST_F(LoaderTest, MissingFileGivesTheSystemText) {
  std::string error;
  EXPECT_EQ(LoadLibraryFromFolder(kTinyDir, "libnothing.so", error), nullptr);
  EXPECT_NE(error.find("libnothing.so"), std::string::npos) << error;

  loader.UnloadLibraries(PlayerLibraries);
  loader.SetLibraryPath(kTinyDir);
  loader.SetLibraryFileName(liSWScale, "libnothing.so");
  EXPECT_FALSE(loader.LoadLibraries(ConverterLibraries));
  EXPECT_TRUE(StartsWith(loader.LastError(), "Load library " + kTinyDir + "/libnothing.so error: "))
      << loader.LastError();
  // A failed set leaves no library loaded, whichever set it belonged to.
  for (int i = 0; i < kLibraryCount; ++i) EXPECT_FALSE(loader.LibraryLoaded(i)) << i;
}

TEST_F(LoaderTest, MissingEntryFailsTheWholeSet) {
  ASSERT_TRUE(loader.LoadLibraries(ConverterLibraries));
  loader.UnloadLibraries(ConverterLibraries);
  // The test module loads, so the failure comes at the first avformat entry, and the whole
  // converter set is unloaded again.
  loader.SetLibraryFileName(liAVFormat, kTinyPath);  // loads, but has none of avformat's entries
  EXPECT_FALSE(loader.LoadLibraries(ConverterLibraries));
  EXPECT_TRUE(
      StartsWith(loader.LastError(), "Load function avformat_version@" + kTinyPath + " error: "))
      << loader.LastError();
  for (int i = 0; i < kLibraryCount; ++i) {
    if (ConverterLibraries & (1u << i)) {
      EXPECT_FALSE(loader.LibraryLoaded(i)) << i;
    }
  }
}

TEST_F(LoaderTest, BareNameFromLibraryPathFolder) {
  loader.SetLibraryPath(kTinyDir);
  std::string error;
  void* module = LoadLibraryFromFolder(loader.LibraryPath(), kTinyName, error);
  ASSERT_NE(module, nullptr) << error;
  FreeLibraryModule(module);
  // With no folder the system's search finds the linked libraries by name.
  loader.SetLibraryPath("");
  loader.UnloadLibraries(ConverterLibraries);
  EXPECT_TRUE(loader.LoadLibraries(ConverterLibraries)) << loader.LastError();
}

TEST(CodecLock, IsRecursiveAndShared) {
  std::lock_guard outer(CodecLock());
  // Locking twice on one thread would deadlock unless the lock is recursive.
  std::lock_guard inner(CodecLock());
  EXPECT_EQ(&CodecLock(), &CodecLock());
}

// A conversion thread opening x264 holds the lock while x264 logs its settings, and the log
// line waits for the main thread; the main thread checking a finished job's file takes the
// same lock. Its wait must serve the log line, or neither goes on (seen as a hung stop).
TEST(CodecLock, MainThreadServesTheHoldersCallsWhileItWaits) {
  // Atomic because the main thread polls it while the worker sets it.
  std::atomic<bool> held{false};
  bool served = false;  // main thread only
  std::thread worker([&] {
    std::lock_guard lock(CodecLock());
    held = true;
    CallInMainThread([&] { served = true; });
  });
  while (!held) std::this_thread::yield();
  {
    // The worker holds the lock until its main-thread call has run, so this wait must run that
    // call; served is then already true.
    std::lock_guard lock(CodecLock());
    EXPECT_TRUE(served);
  }
  worker.join();
}
