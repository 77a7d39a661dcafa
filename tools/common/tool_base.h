// tools/common/tool_base.h - what the command-line tools share: opening the
// base named on the command line (tools/common/tool_args.h) for reading
// only, the error line, and progress on a terminal.
//
// Layer: tools (above every layer of the engine).
#ifndef TARVELO_TOOLS_COMMON_TOOL_BASE_H
#define TARVELO_TOOLS_COMMON_TOOL_BASE_H

#include <cstdint>
#include <string>

#include "tarvelo.h"
#include "tools/common/tool_args.h"

// Open flags of a reading tool: both files shared and read-only, so that it
// works beside programs that have the base open shared and writes no byte.
constexpr uint16_t TOOL_OPEN_READONLY = DB_OPEN_SHARED | DB_OPEN_READONLY | DB_OPEN_INDEXSHARED |
                                        DB_OPEN_INDEXREADONLY;

// tool_open: db_open of BASE with FLAGS, a cache of CACHE_KB kilobytes and
// CURSORS cursors; null after printing the error line (tool_error). The
// warning DB_WINUSE is no failure.
db_base *tool_open(const char *tool, const tool_basename &base, uint16_t flags, int32_t cache_kb,
                   int16_t cursors);

// tool_error: "TOOL: WHAT: error CODE: TEXT" on standard error.
void tool_error(const char *tool, const std::string &what, int16_t code);
// tool_fail: "TOOL: WHAT" on standard error.
void tool_fail(const char *tool, const std::string &what);

// The full name of the base for messages: PATH NAME.
std::string tool_basetext(const tool_basename &base);

// Progress of long work on standard error, shown only when standard error
// is a terminal: one line rewritten in place, at most a few times a second,
// and cleared by done().
class tool_progress {
 public:
  explicit tool_progress(bool enabled);
  ~tool_progress();
  tool_progress(const tool_progress &) = delete;
  tool_progress &operator=(const tool_progress &) = delete;

  // show: WHAT with DONE of TOTAL (TOTAL 0: no total known).
  void show(const char *what, int64_t done, int64_t total);
  void done();
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  bool shown_ = false;
  int64_t last_ms_ = 0;
};

// tool_terminalprogress: progress shown when standard error is a terminal.
bool tool_terminalprogress();

#endif
