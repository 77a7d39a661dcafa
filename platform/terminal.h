// platform/terminal.h - the console's terminal: where standard input and
// output lead, the locale's character set, and CP437 <-> UTF-8 at the edge.
//
// Everything inside the program is CP437; a console on a UTF-8 terminal
// translates at its edge, each direction on its own (input may come from a
// terminal while output goes to a pipe, and the other way round).
#ifndef TARVELO_PLATFORM_TERMINAL_H
#define TARVELO_PLATFORM_TERMINAL_H

#include <cstdint>

// 1 when standard input (output) is a terminal, not a pipe or a file.
int stdin_isterminal();
int stdout_isterminal();
// 1 when standard error is a terminal (tools show progress only there).
int stderr_isterminal();

// 1 when the environment's locale for character types (LC_ALL, else
// LC_CTYPE, else LANG) uses UTF-8. An installed locale is asked for its
// character set; a locale that is not installed (common in containers)
// counts by the character set in its name ("de_DE.UTF-8", "C.utf8").
// Leaves the program's own locale as it was.
int locale_isutf8();

// cp437_utf8: the UTF-8 form of CP437 character C into OUT (room for 4
// bytes, no zero byte added); the number of bytes, 1 to 3. Characters below
// 0x80 stay as they are.
int32_t cp437_utf8(uint8_t c, char *out);

// UTF-8 to CP437, one byte at a time, in time linear in the input. A
// character without a CP437 form becomes '?'; so does an invalid or cut
// sequence, together with the continuation bytes that follow its first byte.
class utf8_decoder {
 public:
  utf8_decoder();
  ~utf8_decoder();
  utf8_decoder(const utf8_decoder &) = delete;
  utf8_decoder &operator=(const utf8_decoder &) = delete;

  // Takes BYTE; writes the CP437 characters it completes into OUT (room for
  // 2: a '?' for a sequence it cuts short, then its own) and answers how
  // many, 0 while a sequence is still open.
  int put(char byte, char *out);
  // The end of the text: an open sequence becomes '?'. Answers 0 or 1; the
  // decoder then starts afresh.
  int finish(char *out);

 private:
  int decode_pending(char *out);

  void *cd_;  // iconv descriptor, UTF-8 to UTF-32LE; null when unavailable
  char pending_[4] = {};
  int npending_ = 0;
  bool skipping_ = false;  // dropping the continuation bytes of a bad sequence
};

#endif
