// Tests of the login of db_open against SYS_USER. Groups:
//   - an empty SYS_USER admits everyone
//   - names and passwords: key form, empty passwords, unknown names
//   - every attempt on an existing name is counted, also a failed one
//   - the read-only user flag and the Access list, applied in order
//   - the stored password form
#include <cctype>

#include "engine/base_fixture.h"

namespace bases_test {
namespace {

class login : public base_test {
 protected:
  void make_base(const std::vector<user_spec> &users) { addresses_ = create_with_users(users); }

  // The Count of user K, read by an opening of ADMIN.
  int32_t count_of(size_t k, const char *admin, const char *password) {
    db_base *b = open(0, admin, password);
    if (b == nullptr) return -1;
    std::vector<uint8_t> row(kUserSize);
    int32_t count = -1;
    if (rec_read(b, SYS_USER, row.data(), nullptr, addresses_.at(k), 0, nullptr) == 1)
      std::memcpy(&count, row.data() + 72, 4);
    close(b);
    return count;
  }

  std::vector<int32_t> addresses_;
};

TEST_F(login, EmptySysUserAdmitsAnyone) {
  create_with_item();
  char who[34] = "whoever";
  char name[] = "test";
  db_base *b = db_open(name, path().c_str(), 0, 16, 4, who, "anything");
  ASSERT_NE(b, nullptr) << db_error(nullptr);
  EXPECT_STREQ(who, "whoever");
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_STREQ(info.username, "whoever");
  EXPECT_EQ(db_close(b), 1);
}

TEST_F(login, NamesAndPasswords) {
  make_base({{"Anna", "Secret"}, {"bob", ""}});
  struct login_case {
    const char *user;
    const char *password;
    bool admitted;
  };
  const login_case cases[] = {
      {"anna", "secret", true},   // both compared in key form
      {"ANNA", "SECRET", true},
      {"anna", "secre", false},
      {"anna", "", false},
      {"anna", nullptr, false},
      {"annab", "secret", false},  // a longer name is another name
      {"nobody", "secret", false},
      {nullptr, nullptr, false},
      {"bob", "", true},           // the empty stored form admits the empty password
      {"bob", nullptr, true},
      {"bob", "x", false},
  };
  for (const login_case &c : cases) {
    SCOPED_TRACE(std::string(c.user ? c.user : "(null)") + "/" + (c.password ? c.password : "(null)"));
    char name[] = "test";
    char who[34] = {};
    if (c.user) std::strcpy(who, c.user);
    db_base *b = db_open(name, path().c_str(), 0, 16, 4, c.user ? who : nullptr, c.password);
    if (!c.admitted) {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(db_error(nullptr), DB_ELOGIN);
      continue;
    }
    ASSERT_NE(b, nullptr) << db_error(nullptr);
    // The caller's string and the base get the name as stored.
    std::string stored = c.user;
    for (char &ch : stored) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(std::string(who), stored);
    baseinfo info{};
    ASSERT_EQ(db_baseinfo(b, &info), 1);
    EXPECT_EQ(std::string(info.username), stored);
    EXPECT_EQ(db_close(b), 1);
  }
}

TEST_F(login, EveryAttemptOnAnExistingNameIsCounted) {
  make_base({{"anna", "secret"}, {"admin", "admin"}});
  EXPECT_EQ(try_open(0, "anna", "wrong"), nullptr);
  EXPECT_EQ(try_open(DB_OPEN_SHARED | DB_OPEN_INDEXSHARED, "anna", "wrong"), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_ELOGIN);
  db_base *b = open(0, "anna", "secret");
  ASSERT_NE(b, nullptr);
  close(b);
  EXPECT_EQ(count_of(0, "admin", "admin"), 3);
  // A read-only opening counts nothing: it writes nothing.
  EXPECT_EQ(try_open(DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY, "anna", "wrong"), nullptr);
  b = open(DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY, "anna", "secret");
  ASSERT_NE(b, nullptr);
  close(b);
  EXPECT_EQ(count_of(0, "admin", "admin"), 3);
  EXPECT_EQ(count_of(1, "admin", "admin"), 3);  // the admin's own openings
}

TEST_F(login, ReadOnlyFlagAndAccessListNarrowRights) {
  const int16_t kEnd = DB_ACCESS_END;
  make_base({
      {"reader", "pw", DB_USER_READONLY},
      // The list comes after the flag: it gives ITEM its insert right back.
      {"clerk", "pw", DB_USER_READONLY, {ITEM, DB_RIGHTS_ALL, kEnd}},
      // Entries apply in order: the second ITEM entry wins, and the column
      // entry of the first is not undone by it.
      {"typist", "pw", 0, {ITEM, DB_RIGHT_READ, I_GRP, DB_RIGHT_READ, kEnd, ITEM, DB_RIGHTS_ALL}},
      {"stranger", "pw", 0, {99, DB_RIGHTS_ALL}},
      {"admin", "pw"},
  });
  db_base *reader = open(0, "reader", "pw");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(db_tablerights(reader, ITEM), DB_RIGHT_READ);
  EXPECT_EQ(db_tablerights(reader, SYS_TABLE), DB_RIGHT_READ);
  EXPECT_EQ(insert(reader, "no"), 0);
  EXPECT_EQ(db_error(reader), DB_ENOTALLOWED);
  close(reader);

  db_base *clerk = open(0, "clerk", "pw");
  ASSERT_NE(clerk, nullptr);
  EXPECT_EQ(db_tablerights(clerk, ITEM), static_cast<int16_t>(DB_RIGHTS_ALL));
  EXPECT_EQ(db_tablerights(clerk, SYS_INDEX), DB_RIGHT_READ);
  EXPECT_NE(insert(clerk, "yes"), 0) << db_error(clerk);
  close(clerk);

  db_base *typist = open(0, "typist", "pw");
  ASSERT_NE(typist, nullptr);
  EXPECT_EQ(db_tablerights(typist, ITEM), static_cast<int16_t>(DB_RIGHTS_ALL));
  EXPECT_EQ(db_fieldrights(typist, ITEM, I_GRP), DB_RIGHT_READ);
  item_row r = make_item("typed", 42);
  const int32_t address = insert(typist, r);
  ASSERT_NE(address, 0) << db_error(typist);
  close(typist);

  EXPECT_EQ(try_open(0, "stranger", "pw"), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_ELOGIN);

  // What the narrowed users wrote: a Grp without the insert right is stored
  // empty, and the stored catalog rows kept all four rights.
  db_base *admin = open(0, "admin", "pw");
  ASSERT_NE(admin, nullptr);
  item_row back{};
  ASSERT_EQ(rec_read(admin, ITEM, &back, nullptr, address, 0, nullptr), 1);
  EXPECT_STREQ(back.Name, "typed");
  EXPECT_EQ(db_isnull(DB_WORD, &back.Grp), 1);
  EXPECT_EQ(db_tablerights(admin, ITEM), static_cast<int16_t>(DB_RIGHTS_ALL));
  EXPECT_EQ(db_fieldrights(admin, ITEM, I_GRP), static_cast<int16_t>(DB_RIGHTS_ALL));
  EXPECT_EQ(recs(admin, ITEM), 2);
  EXPECT_EQ(base_check(admin), "");
}

TEST_F(login, StoredPasswordForm) {
  char a[DB_PASSWORD_ROOM], b[DB_PASSWORD_ROOM], c[DB_PASSWORD_ROOM], d[DB_PASSWORD_ROOM];
  ASSERT_EQ(db_userpassword(nullptr, "anna", "secret", a), 1);
  ASSERT_EQ(db_userpassword(nullptr, "ANNA", "SECRET", b), 1);
  ASSERT_EQ(db_userpassword(nullptr, "bert", "secret", c), 1);
  ASSERT_EQ(db_userpassword(nullptr, "anna", "", d), 1);
  EXPECT_EQ(std::strlen(a), 32u);
  for (const char *p = a; *p; ++p) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(*p)));
  EXPECT_STREQ(a, b);     // key forms
  EXPECT_STRNE(a, c);     // salted with the user name
  EXPECT_STREQ(d, "");    // the empty password
  EXPECT_EQ(std::string(a).find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace bases_test
