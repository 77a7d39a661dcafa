// platform/terminal.cpp - where standard input and output lead, and the
// locale's character set.
#include "platform/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The locale name that governs character types, by the POSIX precedence.
const char *ctype_locale_name() {
  for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// True when CODESET spells UTF-8 ("UTF-8", "utf8", "Utf-8"...).
bool is_utf8_name(const char *codeset, const char *end) {
  std::string plain;
  for (const char *p = codeset; p < end; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p)))
      plain += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return plain == "utf8";
}

}  // namespace

int stdin_isterminal() { return isatty(STDIN_FILENO) ? 1 : 0; }
int stdout_isterminal() { return isatty(STDOUT_FILENO) ? 1 : 0; }
int stderr_isterminal() { return isatty(STDERR_FILENO) ? 1 : 0; }

int locale_isutf8() {
  // A locale object of its own: setlocale() would change the character
  // classes of the whole program.
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    const char *codeset = nl_langinfo_l(CODESET, loc);
    const bool utf8 = codeset && is_utf8_name(codeset, codeset + std::strlen(codeset));
    freelocale(loc);
    return utf8 ? 1 : 0;
  }
  // Not installed: language_TERRITORY.CODESET@modifier names its set.
  const char *name = ctype_locale_name();
  const char *dot = std::strchr(name, '.');
  if (!dot) return 0;
  const char *at = std::strchr(dot, '@');
  return is_utf8_name(dot + 1, at ? at : dot + std::strlen(dot)) ? 1 : 0;
}
