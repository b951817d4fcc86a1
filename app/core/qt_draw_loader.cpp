/*
 * Loads the drawing module once per process and keeps either its table or an error string.
 * QtDrawApi publishes the outcome through gTried: once its acquire load reads true, the mutex is
 * skipped. Otherwise the first caller loads under gLock, passes on any sink given earlier, then
 * stores true with release, so readers see a finished gModule. RouteQtMessages may come before or
 * after the load, and it forwards the sink at once only when a table exists.
 */
#include "app/core/qt_draw_loader.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "media/loader.h"

namespace {

struct TModule {
  const TQtDrawApi* Api = nullptr;
  std::string Error;
};

std::mutex gLock;
std::atomic<bool> gTried{false};
TModule gModule;                              // written once under gLock, then read-only
void (*gMessageSink)(const char*) = nullptr;  // under gLock

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The error_code overload reports an unreadable link instead of throwing, and the result is then
  // an empty folder.
  return ec ? std::string() : exe.parent_path().string();
}

TModule Load() {
  TModule module;
  const std::string folder = ProgramFolder();
  std::string error;
  void* handle = LoadLibraryFromFolder(folder, kQtDrawModuleFileName, error);
  // The file name as LoadLibraryFromFolder chose it, for the messages.
  const std::filesystem::path beside = std::filesystem::path(folder) / kQtDrawModuleFileName;
  std::error_code ec;
  const std::string name = !folder.empty() && std::filesystem::exists(beside, ec)
                               ? beside.string()
                               : std::string(kQtDrawModuleFileName);
  if (!handle) {
    module.Error = "Load library " + name + " error: " + error;
    return module;
  }
  try {
    const auto entry = reinterpret_cast<TQtDrawEntry>(ResolveFunction(name, handle, kQtDrawEntry));
    const TQtDrawApi* api = entry();
    // A null table, or one whose version or size differs from this build's, is refused before any
    // call through it; its message ends in Error like the other failures.
    if (!api || api->Version != kQtDrawApiVersion || api->Size != sizeof(TQtDrawApi))
      throw std::runtime_error("Load library " + name +
                               " error: the drawing module belongs to another build");
    module.Api = api;
  } catch (const std::exception& e) {
    module.Error = e.what();
    // Kept open: closing a library that may have started Qt's threads is not safe.
  }
  return module;
}

}  // namespace

const TQtDrawApi* QtDrawApi() {
  if (gTried.load(std::memory_order_acquire)) return gModule.Api;
  std::lock_guard lock(gLock);
  if (!gTried.load(std::memory_order_relaxed)) {
    gModule = Load();
    if (gModule.Api && gMessageSink) gModule.Api->RouteMessages(gMessageSink);
    gTried.store(true, std::memory_order_release);
  }
  return gModule.Api;
}

std::string QtDrawLoadError() {
  if (!gTried.load(std::memory_order_acquire)) return "";
  return gModule.Error;
}

void RouteQtMessages(void (*sink)(const char* text)) {
  std::lock_guard lock(gLock);
  gMessageSink = sink;
  if (gTried.load(std::memory_order_relaxed) && gModule.Api) gModule.Api->RouteMessages(sink);
}
