// A scratch directory of its own for each test, removed afterwards.
#ifndef TARVELO_TESTS_PLATFORM_TEST_DIR_H
#define TARVELO_TESTS_PLATFORM_TEST_DIR_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Names a directory after the process and the running test, empties it on construction and deletes
// it on destruction, so two objects in one test would share and wipe the same path.
class scratch_dir {
 public:
  scratch_dir() {
    // current_test_info is null outside a running test, so construct the object inside one.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
      if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    path_ = testing::TempDir() + "tarvelo-" + std::to_string(getpid()) + "-" + name;
    // Clears what an earlier run with the same process id and test name left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~scratch_dir() { std::filesystem::remove_all(path_); }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  std::string file(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

#endif
