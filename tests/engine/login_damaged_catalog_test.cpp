// A login on a base whose SYS_TABLE row of SYS_USER is damaged: it counts
// more columns than were loaded, or fewer than the login uses. (Found by
// the base-file fuzzer: a row counting more columns than were loaded made
// the login read past the field descriptors.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base_fixture.h"
#include "engine/engine.h"

namespace bases_test {
namespace {

class login_damaged_catalog : public base_test {
 protected:
  // TEST with the user anna, open and logged in; the SYS_USER descriptor
  // in memory then counts COLS columns, as a damaged SYS_TABLE row loads.
  db_base *open_with_user_cols(int16_t cols) {
    create_with_users({{"anna", "secret"}});
    char who[34] = "anna";
    db_base *b = open(0, who, "secret");
    if (b != nullptr) cat_table(b, SYS_USER)->Cols = cols;
    return b;
  }
};

// Cols far beyond the loaded descriptors: the login reads none of the
// columns that were never loaded (the sanitizer build saw it read past the
// array). Whether the login then succeeds is the read core's business:
// what matters is that nothing outside the descriptors is touched.
TEST_F(login_damaged_catalog, columns_counted_beyond_the_loaded_ones_are_not_read) {
  db_base *b = open_with_user_cols(30000);
  ASSERT_NE(b, nullptr);
  char who[34] = "anna";
  const int ok = eng_login(b, who, "secret");
  EXPECT_TRUE(ok == 0 || ok == 1);
}

// Fewer columns than the login uses: Flags would be another table's
// column, so the login fails with 51 rather than reading and writing
// another table's bytes.
TEST_F(login_damaged_catalog, a_user_table_short_of_the_login_columns_fails_it) {
  db_base *b = open_with_user_cols(4);
  ASSERT_NE(b, nullptr);
  char who[34] = "anna";
  err_clear();
  EXPECT_EQ(eng_login(b, who, "secret"), 0);
  EXPECT_EQ(err_get(), DB_ELOGIN);
}

}  // namespace
}  // namespace bases_test
