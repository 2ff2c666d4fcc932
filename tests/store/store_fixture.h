#pragma once

// A store on a real database file in a fresh temporary directory, and a
// second, plain connection to the same file for building old shapes and
// looking at what the store wrote.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/sqlite.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace marram::store::testing {

inline std::unique_ptr<Store> MustOpen(const std::string& path) {
  Result<std::unique_ptr<Store>> opened = Store::Open(path);
  if (!opened) {
    ADD_FAILURE() << "open " << path << ": " << opened.error().Message();
    return nullptr;
  }
  return std::move(*opened);
}

// A plain connection, outside the store.
inline sqlite::Database RawConnection(const std::string& path) {
  return {path, sqlite::kOpenReadWrite | sqlite::kOpenCreate};
}

// The first column of every row of `sql`, as text.
inline std::vector<std::string> Column(sqlite::Database& raw, const std::string& sql) {
  sqlite::Statement query(raw, sql);
  std::vector<std::string> values;
  while (query.Step()) {
    values.push_back(query.Column(0).Text());
  }
  return values;
}

inline std::int64_t IntValue(sqlite::Database& raw, const std::string& sql) {
  sqlite::Statement query(raw, sql);
  query.Step();
  return query.Column(0).Int64();
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = MustOpen(path_);
    ASSERT_NE(store_, nullptr);
    db_ = &store_->Write();
  }

  // The reader, once the writer's batch is committed.
  Reader& Committed() {
    EXPECT_TRUE(db_->Commit());
    return store_->Read();
  }

  marram::testing::TempDir dir_;
  std::string path_ = (dir_ / "marram.sqlite").string();
  std::unique_ptr<Store> store_;
  Writer* db_ = nullptr;
};

}  // namespace marram::store::testing
