// Tests of key building, key text folding and relation keys.
//
// Groups:
//  - fold_text: the default fold and the collation table.
//  - single_key: keys of one column, text and binary; text entries of 82
//    characters and more.
//  - word_pair_key: two WORD columns as one LONG.
//  - composite_key: key texts of several columns, the 82-character limit
//    (81 characters accepted, 82 refused with 45), an empty InxCols.
//  - relation_key: copying key columns from a parent record, and clearing
//    them without one.
//  - stored_keys: a record has the same keys before it is packed and after
//    it is unpacked, also with values that overfill their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/test_catalog.h"
#include "records/records.h"
#include "types/types.h"

namespace {

std::string key_text(const uint8_t *key) { return reinterpret_cast<const char *>(key); }

TEST(fold_text, default_fold_makes_a_umlaut_and_its_letters_one) {
  memory_base base;
  char text[] =
      "\x84\x8E"
      "aA"
      "\x81z\x9A"
      "1-";
  EXPECT_EQ(db_foldtext(base, text), 0);
  EXPECT_STREQ(text, "AAAAUZU1-");
  char other[] = "\xE1\xC4";                  // sharp s, a box character
  EXPECT_EQ(db_foldtext(nullptr, other), 0);  // no base: the default fold
  EXPECT_STREQ(other, "S~");
}

TEST(fold_text, collation_entries_come_first_and_are_raised_after) {
  memory_base base;
  uint8_t collation[256] = {};
  collation[static_cast<uint8_t>('a')] = 'Z';
  collation[0x84] = 'b';  // a lower-case entry is raised too
  collation[0x94] = 0x99;
  base.get()->collation = collation;
  char text[] =
      "a\x84"
      "c\x94\x8E";
  EXPECT_EQ(db_foldtext(base, text), 0);
  EXPECT_STREQ(text,
               "ZBC\x99"
               "A");
  EXPECT_EQ(rec_foldchar(nullptr, 0x8E), 'A');
  EXPECT_EQ(rec_foldchar(collation, 'a'), 'Z');
}

class keys : public ::testing::Test {
 protected:
  keys() : table_("Schluessel") {
    text_ = table_.column("Text", DB_TEXT, 120);
    word1_ = table_.column("W1", DB_WORD, 2);
    word2_ = table_.column("W2", DB_WORD, 2);
    long_ = table_.column("L", DB_LONG, 4);
    bref_ = table_.column("Bref", DB_BLOBREF, 76);
    date_ = table_.column("Datum", DB_DATE, 4);
    cut10_ = table_.index(DB_TEXT, {{text_, 10}});
    whole_ = table_.index(DB_TEXT, {{text_, 119}});
    pair_ = table_.index(DB_LONG, {{word1_, 0}, {word2_, 0}});
    long1_ = table_.index(DB_LONG, {{long_, 0}});
    bref1_ = table_.index(DB_BLOBREF, {{bref_, 0}});
    mixed_ = table_.index(DB_TEXT, {{word1_, 0}, {text_, 8}, {date_, 0}});
    text3_ = table_.index(DB_TEXT, {{text_, 30}, {text_, 30}, {text_, 30}});
    wide_ = table_.index(DB_TEXT, {{word1_, 0}, {text_, 90}});
    empty_ = table_.index(DB_TEXT, {});
  }
  void SetUp() override {
    base_ = std::make_unique<memory_base>(std::initializer_list<const user_table *>{&table_});
    rec_ = record_of(*base_, 20);
    ASSERT_EQ(db_initrec(*base_, 20, rec_.data()), 1);
  }
  void put(int16_t column, const void *value) {
    ASSERT_EQ(db_putfield(*base_, 20, column, rec_.data(), value), 1);
  }
  void put_word(int16_t column, int16_t v) { put(column, &v); }
  // The key of INDEX into an 82-byte heap block (any overrun is caught).
  int16_t make(int16_t index) {
    key_.reset(new uint8_t[DB_KEYBUFSIZE]);
    std::memset(key_.get(), 0xCC, DB_KEYBUFSIZE);
    return db_makekey(*base_, 20, index, rec_.data(), key_.get());
  }

  user_table table_;
  int16_t text_, word1_, word2_, long_, bref_, date_;
  int16_t cut10_, whole_, pair_, long1_, bref1_, mixed_, text3_, wide_, empty_;
  std::unique_ptr<memory_base> base_;
  std::vector<uint8_t> rec_;
  std::unique_ptr<uint8_t[]> key_;
};

TEST_F(keys, single_text_key_is_cut_to_its_length_and_folded) {
  put(text_,
      "m\x81ller-l\x81"
      "denscheid");
  EXPECT_EQ(make(cut10_), 1);
  EXPECT_EQ(key_text(key_.get()), "MULLER-LUD");
  put(text_, "Abc");
  EXPECT_EQ(make(cut10_), 1);
  EXPECT_EQ(key_text(key_.get()), "ABC");
  EXPECT_EQ(key_[4], 0);  // the padding byte of its key size is 0 too
  EXPECT_EQ(db_keysize(DB_TEXT, key_.get()), 4);
}

// An entry length of 82 or more: the key takes the first 81 characters.
TEST_F(keys, single_text_key_longer_than_the_key_buffer_takes_81_characters) {
  const std::string long_text(110, 'q');
  put(text_, long_text.c_str());
  EXPECT_EQ(make(whole_), 1);
  EXPECT_EQ(key_text(key_.get()), std::string(81, 'Q'));
  put(text_, "kurz");
  EXPECT_EQ(make(whole_), 1);
  EXPECT_EQ(key_text(key_.get()), "KURZ");
}

TEST_F(keys, binary_keys_are_the_value) {
  int32_t v = -123456;
  put(long_, &v);
  EXPECT_EQ(make(long1_), 1);
  EXPECT_EQ(le32_geti(key_.get()), -123456);

  uint8_t bref[76] = {};
  le32_put(bref, 4096);
  le32_put(bref + 4, 9);
  std::memcpy(bref + 12, "name", 5);
  put(bref_, bref);
  EXPECT_EQ(make(bref1_), 1);  // 79 bytes: the value and three zero bytes
  EXPECT_EQ(0, std::memcmp(key_.get(), bref, 76));
  EXPECT_EQ(0, std::memcmp(key_.get() + 76, "\0\0\0", 3));

  le32_put(rec_.data(), 5000);  // Address: index 0
  EXPECT_EQ(make(0), 1);
  EXPECT_EQ(le32_geti(key_.get()), 5000);
}

TEST_F(keys, two_word_columns_make_one_long) {
  put_word(word1_, 3);
  put_word(word2_, 7);
  EXPECT_EQ(make(pair_), 1);
  EXPECT_EQ(le32_geti(key_.get()), 3 * 65536 + 7);
  EXPECT_EQ(db_keysize(DB_LONG, key_.get()), 4);
  // Keys sort by the first column, then the second.
  std::vector<int32_t> order;
  for (auto [a, b] : {std::pair{-1, 5}, {0, 0}, {0, 1}, {1, 0}}) {
    put_word(word1_, static_cast<int16_t>(a));
    put_word(word2_, static_cast<int16_t>(b));
    ASSERT_EQ(make(pair_), 1);
    order.push_back(le32_geti(key_.get()));
  }
  for (size_t k = 1; k < order.size(); ++k)
    EXPECT_LT(db_compare(DB_LONG, &order[k - 1], &order[k]), 0);
}

TEST_F(keys, built_in_catalog_keys_of_two_words) {
  std::vector<uint8_t> row = record_of(*base_, SYS_COLUMN);
  le16_put(row.data() + 4, 1);  // Table
  le16_put(row.data() + 6, 2);  // Number
  uint8_t key[DB_KEYBUFSIZE];
  EXPECT_EQ(db_makekey(*base_, SYS_COLUMN, 1, row.data(), key), 1);
  EXPECT_EQ(le32_geti(key), 65536 + 2);
}

TEST_F(keys, composite_key_is_the_key_texts_in_turn) {
  put_word(word1_, -5);
  put(text_,
      "Stra\xE1"
      "enbahn");
  uint8_t date[4] = {5, 3, 0xC6, 0x07};  // 5.3.1990
  put(date_, date);
  EXPECT_EQ(make(mixed_), 1);
  // WORD (6), the text folded and cut or filled to 8, DATE (8).
  EXPECT_EQ(key_text(key_.get()), "     5STRASENB19900305");

  put(text_, "ab");
  EXPECT_EQ(make(mixed_), 1);
  EXPECT_EQ(key_text(key_.get()), "     5AB      19900305");
}

TEST_F(keys, built_in_composite_text_key) {
  std::vector<uint8_t> row = record_of(*base_, SYS_CALC);
  std::memcpy(row.data() + 4, "kunde", 6);   // Tablename
  std::memcpy(row.data() + 38, "summe", 6);  // Name
  uint8_t key[DB_KEYBUFSIZE];
  EXPECT_EQ(db_makekey(*base_, SYS_CALC, 1, row.data(), key), 1);
  EXPECT_EQ(key_text(key), "KUNDE" + std::string(28, ' ') + "SUMME" + std::string(28, ' '));
}

TEST_F(keys, composite_key_reaching_82_characters_is_refused) {
  put(text_, "abc");
  EXPECT_EQ(make(text3_), 0);  // 3 x 30 characters
  EXPECT_EQ(code_of(*base_), DB_EKEYBUILD);
  // The buffer holds the pieces appended so far.
  EXPECT_EQ(key_text(key_.get()), "ABC" + std::string(27, ' ') + "ABC" + std::string(27, ' '));

  EXPECT_EQ(make(wide_), 0);  // one text piece alone wider than a key
  EXPECT_EQ(code_of(*base_), DB_EKEYBUILD);
  EXPECT_EQ(rec_buildkey(*base_, 20, wide_, rec_.data(), key_.get()), 0);
}

// The limit of a composite key text: pieces that add up to 81 characters
// are accepted (81 and the zero byte fill the key buffer), 82 are refused.
TEST(composite_key, limit_is_81_characters) {
  user_table t("Grenze");
  int16_t word = t.column("W", DB_WORD, 2);
  int16_t text = t.column("T", DB_TEXT, 100);
  int16_t other = t.column("U", DB_TEXT, 100);
  struct {
    std::vector<std::pair<int16_t, int16_t>> columns;
    int32_t width;  // characters of the key text
  } cases[] = {
      {{{text, 40}, {other, 41}}, 81}, {{{text, 40}, {other, 42}}, 82},
      {{{word, 0}, {text, 75}}, 81},  // a WORD's key text has 6 characters
      {{{word, 0}, {text, 76}}, 82},   {{{text, 1}, {other, 80}}, 81},
      {{{text, 81}, {word, 0}}, 87},
  };
  std::vector<int16_t> indexes;
  for (const auto &c : cases) indexes.push_back(t.index(DB_TEXT, c.columns));
  memory_base base({&t});
  std::vector<uint8_t> rec = record_of(base, 20);
  ASSERT_EQ(db_initrec(base, 20, rec.data()), 1);
  int16_t w = 12;
  ASSERT_EQ(db_putfield(base, 20, word, rec.data(), &w), 1);
  ASSERT_EQ(db_putfield(base, 20, text, rec.data(), "a"), 1);
  ASSERT_EQ(db_putfield(base, 20, other, rec.data(), "b"), 1);
  for (size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].width);
    std::vector<uint8_t> key(DB_KEYBUFSIZE, 0xCC);  // an overrun is caught
    if (cases[n].width <= 81) {
      EXPECT_EQ(db_makekey(base, 20, indexes[n], rec.data(), key.data()), 1);
      EXPECT_EQ(code_of(base), 0);
      EXPECT_EQ(key_text(key.data()).size(), static_cast<size_t>(cases[n].width));
    } else {
      EXPECT_EQ(db_makekey(base, 20, indexes[n], rec.data(), key.data()), 0);
      EXPECT_EQ(code_of(base), DB_EKEYBUILD);
    }
  }
}

TEST_F(keys, empty_key_columns_give_the_empty_text) {
  EXPECT_EQ(make(empty_), 1);
  EXPECT_EQ(key_[0], 0);
  EXPECT_EQ(code_of(*base_), 0);
}

TEST_F(keys, invalid_numbers) {
  uint8_t key[DB_KEYBUFSIZE];
  EXPECT_EQ(db_makekey(*base_, 21, 0, rec_.data(), key), 0);
  EXPECT_EQ(code_of(*base_), DB_ETABLE);
  EXPECT_EQ(db_makekey(*base_, 20, empty_ + 1, rec_.data(), key), 0);
  EXPECT_EQ(code_of(*base_), DB_EINDEX);
}

// A parent with a code and a number, a child referring to both.
class relation_key : public ::testing::Test {
 protected:
  relation_key() : parent_("Kunde"), child_("Auftrag") {
    p_code_ = parent_.column("Code", DB_TEXT, 34);
    p_num_ = parent_.column("Nummer", DB_LONG, 4);
    p_word_ = parent_.column("Art", DB_WORD, 2);
    parent_.index(DB_TEXT, {{p_code_, 20}, {p_num_, 0}, {p_word_, 0}});
    c_other_ = child_.column("Menge", DB_WORD, 2);
    c_code_ = child_.column("Kunde", DB_TEXT, 10);
    c_num_ = child_.column("Nummer", DB_LONG, 4);
    c_word_ = child_.column("Art", DB_LONG, 4);  // not the parent's type
    child_.index(DB_TEXT, {{c_code_, 6}, {c_num_, 0}, {c_word_, 0}});
  }
  void SetUp() override {
    base_ =
        std::make_unique<memory_base>(std::initializer_list<const user_table *>{&parent_, &child_});
    parent_rec_ = record_of(*base_, 20);
    child_rec_ = record_of(*base_, 21);
    ASSERT_EQ(db_initrec(*base_, 20, parent_rec_.data()), 1);
    ASSERT_EQ(db_initrec(*base_, 21, child_rec_.data()), 1);
    ASSERT_EQ(db_putfield(*base_, 20, p_code_, parent_rec_.data(), "ABCDEFGHIJKLMN"), 1);
    int32_t num = 4711;
    ASSERT_EQ(db_putfield(*base_, 20, p_num_, parent_rec_.data(), &num), 1);
    int16_t art = 3, menge = 12;
    ASSERT_EQ(db_putfield(*base_, 20, p_word_, parent_rec_.data(), &art), 1);
    ASSERT_EQ(db_putfield(*base_, 21, c_other_, child_rec_.data(), &menge), 1);
    int32_t old_art = 99;
    ASSERT_EQ(db_putfield(*base_, 21, c_word_, child_rec_.data(), &old_art), 1);
  }
  const uint8_t *child_field(int16_t c) {
    return child_rec_.data() + cat_field(*base_, 21, c)->Addr;
  }

  user_table parent_, child_;
  int16_t p_code_, p_num_, p_word_, c_other_, c_code_, c_num_, c_word_;
  std::unique_ptr<memory_base> base_;
  std::vector<uint8_t> parent_rec_, child_rec_;
};

TEST_F(relation_key, copies_the_parent_key_columns_into_the_child) {
  EXPECT_EQ(rec_copyrelkey(*base_, 21, 1, child_rec_.data(), 20, 1, parent_rec_.data()), 3);
  EXPECT_STREQ(reinterpret_cast<const char *>(child_field(c_code_)), "ABCDEF");  // entry 6
  EXPECT_EQ(le32_geti(child_field(c_num_)), 4711);
  EXPECT_EQ(le32_geti(child_field(c_word_)), 99);   // types differ: left alone
  EXPECT_EQ(le16_geti(child_field(c_other_)), 12);  // not a key column
}

TEST_F(relation_key, without_a_parent_every_key_column_becomes_null) {
  ASSERT_EQ(rec_copyrelkey(*base_, 21, 1, child_rec_.data(), 20, 1, parent_rec_.data()), 3);
  EXPECT_EQ(rec_copyrelkey(*base_, 21, 1, child_rec_.data(), 20, 1, nullptr), 3);
  EXPECT_EQ(db_isnull(DB_TEXT, child_field(c_code_)), 1);
  EXPECT_EQ(db_isnull(DB_LONG, child_field(c_num_)), 1);
  EXPECT_EQ(db_isnull(DB_LONG, child_field(c_word_)), 1);
  EXPECT_EQ(le16_geti(child_field(c_other_)), 12);
}

TEST_F(relation_key, pairs_are_counted_up_to_the_shorter_index) {
  // Index 0 of the parent (Address) against the child's three columns.
  EXPECT_EQ(rec_copyrelkey(*base_, 21, 1, child_rec_.data(), 20, 0, parent_rec_.data()), 1);
  // Address (DBADR) against Kunde (TEXT): different types, nothing copied.
  EXPECT_STREQ(reinterpret_cast<const char *>(child_field(c_code_)), "");
}

// Values that do not fit their fields: a text and a CFLOA without their
// zero byte, BLOBs whose length claims more than the field or is negative.
// Their keys used to be taken from the raw bytes, while the stored body
// keeps them cut, so the key an insert added was not the one a delete of
// the record read back looked for.
TEST(stored_keys, keys_of_values_overfilling_their_fields_survive_storing) {
  user_table t("Voll");
  int16_t word = t.column("W", DB_WORD, 2);
  int16_t text = t.column("T", DB_TEXT, 6);
  int16_t cfloa = t.column("C", DB_CFLOA, 6);
  int16_t blob = t.column("B", DB_BLOB8, 8);
  int16_t neg = t.column("N", DB_BLOB9, 8);
  std::vector<int16_t> indexes = {
      t.index(DB_TEXT, {{text, 10}}),             // entry longer than the field
      t.index(DB_TEXT, {{text, 6}}),              // entry as long as the field
      t.index(DB_CFLOA, {{cfloa, 0}}),            // the whole number text
      t.index(DB_TEXT, {{word, 0}, {text, 8}}),   // composite: text piece
      t.index(DB_TEXT, {{cfloa, 0}, {blob, 0}}),  // composite: CFLOA and BLOB
      t.index(DB_BLOB8, {{blob, 0}}),             // the length is the key
      t.index(DB_BLOB9, {{neg, 0}}),
  };
  memory_base base({&t});
  std::vector<uint8_t> rec = record_of(base, 20);
  ASSERT_EQ(db_initrec(base, 20, rec.data()), 1);
  le16_put(rec.data() + cat_field(base, 20, word)->Addr, 4);
  std::memcpy(rec.data() + cat_field(base, 20, text)->Addr, "abcdef", 6);  // no zero byte
  std::memcpy(rec.data() + cat_field(base, 20, cfloa)->Addr, "123456", 6);
  le32_put(rec.data() + cat_field(base, 20, blob)->Addr, 100);
  le32_put(rec.data() + cat_field(base, 20, neg)->Addr, static_cast<uint32_t>(-3));

  std::vector<uint8_t> body(static_cast<size_t>(db_packrec(base, 20, rec.data(), nullptr)));
  ASSERT_EQ(db_packrec(base, 20, rec.data(), body.data()), static_cast<int32_t>(body.size()));
  std::vector<uint8_t> back = record_of(base, 20, 0x5A);
  db_unpackrec(base, 20, back.data(), body.data(), static_cast<int32_t>(body.size()));

  for (int16_t index : indexes) {
    SCOPED_TRACE(index);
    uint8_t before[DB_KEYBUFSIZE], after[DB_KEYBUFSIZE];
    ASSERT_EQ(db_makekey(base, 20, index, rec.data(), before), 1);
    ASSERT_EQ(db_makekey(base, 20, index, back.data(), after), 1);
    EXPECT_EQ(0, std::memcmp(before, after, DB_KEYBUFSIZE));
  }
  uint8_t key[DB_KEYBUFSIZE];
  ASSERT_EQ(db_makekey(base, 20, indexes[0], rec.data(), key), 1);
  EXPECT_EQ(key_text(key), "ABCDE");  // as the body keeps it
  ASSERT_EQ(db_makekey(base, 20, indexes[5], rec.data(), key), 1);
  EXPECT_EQ(le32_geti(key), 4);  // the data the field holds
}

}  // namespace
