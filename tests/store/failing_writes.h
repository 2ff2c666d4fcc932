#pragma once

// A full disk on demand, the same on every platform. InstallFailingWrites
// makes a pass-through file layer SQLite's default; connections opened after
// it go through the layer, and while a FileWritesFail lives every write they
// make to a file (database, log, journal) fails with SQLITE_FULL, as a full
// disk would. Reads, locks and the shared memory of the write-ahead log are
// left alone.

namespace marram::store::testing {

// Idempotent; call it before opening the connections that should fail.
void InstallFailingWrites();

class FileWritesFail {
 public:
  FileWritesFail();
  ~FileWritesFail();
  FileWritesFail(const FileWritesFail&) = delete;
  FileWritesFail& operator=(const FileWritesFail&) = delete;
};

}  // namespace marram::store::testing
