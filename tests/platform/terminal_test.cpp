// The console's terminal queries.
//
// Groups:
//   Locale - whether the environment's locale uses UTF-8, by the POSIX
//            precedence of LC_ALL, LC_CTYPE and LANG, for installed locales
//            and for names that are not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/terminal.h"
#include "support/env_var.h"

namespace {


TEST(Locale, Utf8ByPrecedenceInstalledOrNot) {
  const std::nullopt_t unset = std::nullopt;
  // zz_ZZ is installed nowhere; C.UTF-8 comes with the C library.
  struct {
    std::optional<std::string> lc_all, lc_ctype, lang;
    int utf8;
  } cases[] = {
      {"C.UTF-8", unset, unset, 1},
      {"zz_ZZ.UTF-8", unset, unset, 1},
      {"zz_ZZ.utf8@euro", unset, unset, 1},
      {"zz_ZZ.ISO-8859-1", unset, unset, 0},
      {"zz_ZZ", unset, unset, 0},
      {"zz_ZZ.UTF-8x", unset, unset, 0},
      {"C", "zz_ZZ.UTF-8", "zz_ZZ.UTF-8", 0},  // LC_ALL decides
      {unset, "zz_ZZ.UTF-8", "C", 1},          // then LC_CTYPE
      {"", "", "zz_ZZ.UTF-8", 1},              // empty counts as unset
      {unset, unset, "C.UTF-8", 1},
      {unset, unset, unset, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lc_all.value_or("-") + " / " + c.lc_ctype.value_or("-") + " / " +
                 c.lang.value_or("-"));
    const env_var all("LC_ALL", c.lc_all), ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang);
    EXPECT_EQ(locale_isutf8(), c.utf8);
  }
}

}  // namespace
