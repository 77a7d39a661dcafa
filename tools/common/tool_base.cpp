// tools/common/tool_base.cpp - the read-only opening, error lines and
// progress of the tools.
#include "tools/common/tool_base.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

// Opens a base for a tool, reporting a failed opening on standard error, and draws a throttled
// progress line there. A tool_progress shares its shown_ flag between show() and done(), so an
// undrawn line is never erased.
std::string tool_basetext(const tool_basename &base) { return base.path + base.name; }

void tool_error(const char *tool, const std::string &what, int16_t code) {
  std::fprintf(stderr, "%s: %s: error %d: %s\n", tool, what.c_str(), code, db_errortext(code));
}

void tool_fail(const char *tool, const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", tool, what.c_str());
}

db_base *tool_open(const char *tool, const tool_basename &base, uint16_t flags, int32_t cache_kb,
                   int16_t cursors) {
  // Names over 255 characters are cut here, user names over 33; both stay zero-terminated.
  char name[256] = {};
  std::snprintf(name, sizeof name, "%s", base.name.c_str());
  char user[34] = {};
  std::snprintf(user, sizeof user, "%s", base.user.c_str());
  db_base *b = db_open(name, base.path.c_str(), flags, cache_kb, cursors, user,
                       base.password.c_str());
  // No handle exists after a failed opening, so the code is asked for with null.
  if (b == nullptr) tool_error(tool, base.path + name, db_error(nullptr));
  return b;
}

bool tool_terminalprogress() { return stderr_isterminal() != 0; }

namespace {

// A steady clock keeps the interval right when the system time is changed.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

tool_progress::tool_progress(bool enabled) : enabled_(enabled) {}

tool_progress::~tool_progress() { done(); }

void tool_progress::show(const char *what, int64_t done, int64_t total) {
  if (!enabled_) return;
  const int64_t now = now_ms();
  // The first call draws at once; after a draw at 1000 ms, 1199 is skipped and 1200 drawn.
  if (shown_ && now - last_ms_ < 200) return;
  last_ms_ = now;
  shown_ = true;
  if (total > 0)
    std::fprintf(stderr, "\r%s: %lld of %lld\033[K", what, static_cast<long long>(done),
                 static_cast<long long>(total));
  else
    std::fprintf(stderr, "\r%s: %lld\033[K", what, static_cast<long long>(done));
  std::fflush(stderr);
}

void tool_progress::done() {
  // Makes a second call harmless, as when the destructor follows an explicit done().
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}
