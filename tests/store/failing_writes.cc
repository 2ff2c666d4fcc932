/*
 * Puts a layer between SQLite and its default file system that can make every file write fail as
 * if the disk were full. InstallFailingWrites registers the layer as the default, so databases
 * opened afterwards without naming another one go through it. Calls pass to the system below
 * unchanged, except that xWrite first looks at a flag shared by the whole process. A
 * FileWritesFail object raises that flag for as long as it lives.
 */
#include "failing_writes.h"

#include <sqlite3.h>

#include <atomic>

namespace marram::store::testing {
namespace {

// Atomic because the thread that sets it need not be the one on which SQLite writes.
std::atomic<bool> writesFail{false};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// A file of the layer: its own methods, then the file of the layer below.
struct LayerFile {
  // Must stay the first member: SQLite passes a sqlite3_file pointer, which is cast to LayerFile.
  sqlite3_file base;
};

// The lower file starts right after the LayerFile, in the same block that SQLite allocates. This
// holds only while szOsFile in layerOver counts both parts.
sqlite3_file* below(sqlite3_file* file) noexcept {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<LayerFile*>(file) + 1);
}

sqlite3_vfs* belowVfs(sqlite3_vfs* vfs) noexcept {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// Version 3 tells SQLite that the shared-memory and fetch entries are present. They are forwarded
// without a check, so the file below must provide them too. Each call hands down the lower file,
// never the layer's own.
constexpr sqlite3_io_methods kMethods = {
    .iVersion = 3,
    .xClose = [](sqlite3_file* f) { return below(f)->pMethods->xClose(below(f)); },
    .xRead = [](sqlite3_file* f, void* data, int amount,
                sqlite3_int64 offset) { return below(f)->pMethods->xRead(below(f), data, amount, offset); },
    .xWrite =
        [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
          // While the flag is up, nothing reaches the lower file and SQLite sees a full disk.
          // Reads, truncation, syncs and locks still work, so a failed transaction can be rolled
          // back.
          return writesFail ? SQLITE_FULL : below(f)->pMethods->xWrite(below(f), data, amount, offset);
        },
    .xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return below(f)->pMethods->xTruncate(below(f), size); },
    .xSync = [](sqlite3_file* f, int flags) { return below(f)->pMethods->xSync(below(f), flags); },
    .xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return below(f)->pMethods->xFileSize(below(f), size); },
    .xLock = [](sqlite3_file* f, int level) { return below(f)->pMethods->xLock(below(f), level); },
    .xUnlock = [](sqlite3_file* f, int level) { return below(f)->pMethods->xUnlock(below(f), level); },
    .xCheckReservedLock = [](sqlite3_file* f,
                             int* out) { return below(f)->pMethods->xCheckReservedLock(below(f), out); },
    .xFileControl = [](sqlite3_file* f, int op,
                       void* arg) { return below(f)->pMethods->xFileControl(below(f), op, arg); },
    .xSectorSize = [](sqlite3_file* f) { return below(f)->pMethods->xSectorSize(below(f)); },
    .xDeviceCharacteristics = [](sqlite3_file* f) { return below(f)->pMethods->xDeviceCharacteristics(below(f)); },
    .xShmMap = [](sqlite3_file* f, int page, int size, int extend,
                  void volatile** out) { return below(f)->pMethods->xShmMap(below(f), page, size, extend, out); },
    .xShmLock = [](sqlite3_file* f, int offset, int n,
                   int flags) { return below(f)->pMethods->xShmLock(below(f), offset, n, flags); },
    .xShmBarrier = [](sqlite3_file* f) { below(f)->pMethods->xShmBarrier(below(f)); },
    .xShmUnmap = [](sqlite3_file* f, int remove) { return below(f)->pMethods->xShmUnmap(below(f), remove); },
    .xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount,
                 void** out) { return below(f)->pMethods->xFetch(below(f), offset, amount, out); },
    .xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset,
                   void* page) { return below(f)->pMethods->xUnfetch(below(f), offset, page); },
};

// Opens the lower file in the space behind the layer's own. The lower system gets its own
// sqlite3_vfs, since its functions expect that one and not the layer.
int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* lower = belowVfs(vfs);
  const int code = lower->xOpen(lower, name, below(file), flags, outFlags);
  // SQLite closes a file whose methods are set, also after a failed open.
  file->pMethods = below(file)->pMethods != nullptr ? &kMethods : nullptr;
  return code;
}

// Describes a system that keeps the lower one in pAppData, where belowVfs finds it. The file size
// is the sum of both parts: with an 8-byte LayerFile and a lower size of 120, SQLite must allocate
// 128 bytes. Version 2 covers xCurrentTimeInt64 but not the system-call entries, which can
// therefore stay null.
sqlite3_vfs layerOver(sqlite3_vfs* lower) {
  return {
      .iVersion = 2,
      .szOsFile = static_cast<int>(sizeof(LayerFile)) + lower->szOsFile,
      .mxPathname = lower->mxPathname,
      .pNext = nullptr,
      .zName = "marram-failing-writes",
      .pAppData = lower,
      .xOpen = open,
      .xDelete = [](sqlite3_vfs* v, const char* name,
                    int sync) { return belowVfs(v)->xDelete(belowVfs(v), name, sync); },
      .xAccess = [](sqlite3_vfs* v, const char* name, int flags,
                    int* out) { return belowVfs(v)->xAccess(belowVfs(v), name, flags, out); },
      .xFullPathname = [](sqlite3_vfs* v, const char* name, int size,
                          char* out) { return belowVfs(v)->xFullPathname(belowVfs(v), name, size, out); },
      .xDlOpen = [](sqlite3_vfs* v, const char* name) { return belowVfs(v)->xDlOpen(belowVfs(v), name); },
      .xDlError = [](sqlite3_vfs* v, int size, char* out) { belowVfs(v)->xDlError(belowVfs(v), size, out); },
      .xDlSym = [](sqlite3_vfs* v, void* handle,
                   const char* symbol) { return belowVfs(v)->xDlSym(belowVfs(v), handle, symbol); },
      .xDlClose = [](sqlite3_vfs* v, void* handle) { belowVfs(v)->xDlClose(belowVfs(v), handle); },
      .xRandomness = [](sqlite3_vfs* v, int size,
                        char* out) { return belowVfs(v)->xRandomness(belowVfs(v), size, out); },
      .xSleep = [](sqlite3_vfs* v, int micros) { return belowVfs(v)->xSleep(belowVfs(v), micros); },
      .xCurrentTime = [](sqlite3_vfs* v, double* out) { return belowVfs(v)->xCurrentTime(belowVfs(v), out); },
      .xGetLastError = [](sqlite3_vfs* v, int size,
                          char* out) { return belowVfs(v)->xGetLastError(belowVfs(v), size, out); },
      .xCurrentTimeInt64 = [](sqlite3_vfs* v,
                              sqlite3_int64* out) { return belowVfs(v)->xCurrentTimeInt64(belowVfs(v), out); },
      .xSetSystemCall = nullptr,
      .xGetSystemCall = nullptr,
      .xNextSystemCall = nullptr,
  };
}

}  // namespace

void InstallFailingWrites() {
  // Static because SQLite keeps the pointer after registration. The lower system is looked up
  // before the layer becomes the default, otherwise the layer could find itself and call itself
  // without end.
  static sqlite3_vfs layer = layerOver(sqlite3_vfs_find(nullptr));
  // The 1 makes the layer the default. As a static, the registration runs once, however often the
  // function is called. Connections that are already open keep the system they were opened with.
  static const int registered = sqlite3_vfs_register(&layer, 1);
  (void)registered;
}

// Affects every connection that goes through the layer, including those opened before this object
// was made.
FileWritesFail::FileWritesFail() {
  writesFail = true;
}

// The flag is not a count: when two objects overlap, the first to be destroyed lets writes through
// again.
FileWritesFail::~FileWritesFail() {
  writesFail = false;
}

}  // namespace marram::store::testing
