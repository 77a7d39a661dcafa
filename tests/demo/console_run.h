// Running the console on scripted input, for the console's tests.
//
// Each test gets a directory of its own (removed afterwards) in which the
// console runs, with `files` leading to the transcripts' import files and
// `examples` to the examples folder, so scripts name them by relative path
// as a user in the checkout would.
#ifndef TARVELO_TESTS_DEMO_CONSOLE_RUN_H
#define TARVELO_TESTS_DEMO_CONSOLE_RUN_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct run_result {
  std::string out;
  int status;
};

class console_dir {
 public:
  console_dir() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    dir_ = testing::TempDir() + "/demo-" + std::to_string(getpid()) + "-" + name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::create_directory_symlink(std::string(TARVELO_TRANSCRIPTS) + "/files",
                                              dir_ + "/files");
    std::filesystem::create_directory_symlink(TARVELO_EXAMPLES, dir_ + "/examples");
  }
  ~console_dir() { std::filesystem::remove_all(dir_); }
  console_dir(const console_dir &) = delete;
  console_dir &operator=(const console_dir &) = delete;

  const std::string &path() const { return dir_; }

  // Runs the console with INPUT on standard input and ARGS; its output. A
  // console that does not end within a minute is stopped (status non-zero).
  run_result run(const std::string &input, const std::vector<std::string> &args = {}) {
    const std::string in_path = dir_ + "/.input" + std::to_string(runs_++);
    std::ofstream(in_path, std::ios::binary) << input;
    std::string cmd = "cd '" + dir_ + "' && timeout 60 '" TARVELO_DEMO_PATH "'";
    for (const auto &a : args) cmd += " " + a;
    cmd += " < '" + in_path + "'";
    run_result r{{}, -1};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = pclose(p);
    return r;
  }

 private:
  std::string dir_;
  int runs_ = 0;
};

// Replaces the run of digits after each HEAD in OUT by '#'.
inline void mask_after(std::string &out, const std::string &head) {
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const size_t digits = at + head.size();
    size_t end = digits;
    while (end < out.size() &&
           (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == '-'))
      ++end;
    out.replace(digits, end - digits, "#");
  }
}

// The figures that change from run to run: the free memory, the times a
// base was created and last closed, and the page cache's counters (they
// follow the engine's page accesses, not the console; the ratio's
// arithmetic is tested in process).
inline std::string mask_output(std::string out) {
  mask_after(out, "Speicher: ");
  mask_after(out, "created   : ");
  mask_after(out, "lastuse   : ");
  mask_after(out, "\nCalls: ");
  mask_after(out, ", Hits: ");
  mask_after(out, ", not found: ");
  mask_after(out, "-> ");  // the ratio of the same line
  return out;
}

#endif
