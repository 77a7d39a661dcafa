// records/key_building.cpp - keys of an index built from a record buffer,
// and key text folding (record layer).
//
// A key is a binary value of the index's key type (its Type), or a text of
// at most 81 characters and a zero byte; every caller holds it in a key
// buffer of DB_KEYBUFSIZE (82) bytes. The index's InxCols entries decide
// its shape:
//
//   ENTRIES               KEY
//   one                   the column's value: a TEXT or FILE key type takes
//                         the text cut to the entry's length and folded;
//                         other key types the value's key size in bytes
//   two WORD columns      one LONG: the first column in the high 16 bits,
//                         the second in the low 16 bits (3, 7 give
//                         3 * 65536 + 7), so keys sort by the first column,
//                         then the second. Such keys are compared as LONG
//                         whatever key type the index's row names
//                         (cat_keytype)
//   any other number      a text: each column's key text (db_keytext) in
//                         turn; a TEXT or FILE column gives its text cut to
//                         the entry's length, folded and filled with blanks
//                         to that width; the other types have fixed widths.
//                         A key that would reach 82 characters is refused.
//
// A single-column text key whose entry length is 82 or more cannot fit the
// key buffer: such a key takes at most its first 81 characters. (Refusing
// it instead would leave every record with a longer text out of the index,
// since the record calls skip keys that cannot be built.)
//
// Key form of a text: each character c becomes entry c of the base's
// collation table (256 bytes of the data-file header, offset 768); an
// empty entry (0) leaves c below 0x80 as it is and gives the plain letter
// of the CP437 characters from 0x80 (0x84 gives a); then a..z are raised to
// A..Z. With an empty table 0x84, 0x8E, a and A all become A.
//
// Nothing here reads a value of a built-in type outside its field: texts
// are measured inside the field, and binary values are taken from a copy of
// the field that is zero past its room. The bytes of a key past its text or
// value are 0. Values are taken as a stored body keeps them (a text without
// its zero byte in the field cut to the field, a BLOB length kept to the
// field), so a record has the same keys before it is stored and after it is
// read back: the keys an insert adds are the keys a delete looks for.
#include <cstring>

#include "records/records.h"
#include "types/types.h"

namespace {

static_assert(DB_KEYTEXT_ROOM <= DB_KEYBUFSIZE, "a fixed-width key text fits a piece buffer");

// The widest value a key reads from a field that is not a text: a blob
// reference.
constexpr int32_t kValueMax = BREF_VALUE_SIZE;

bool is_keytext_type(int16_t type) { return type == DB_TEXT || type == DB_FILE; }

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// One key column: its field and where its value is in the record.
struct key_field {
  const cat_fielddesc *f;
  const uint8_t *value;
  int32_t room;
};

bool find_field(db_base *base, int16_t table, int16_t column, const void *record, key_field *out) {
  if (!cat_validfield(base, table, column)) return false;
  out->f = cat_field(base, table, column);
  out->value = static_cast<const uint8_t *>(record) + out->f->Addr;
  out->room = cat_fieldroom(*cat_table(base, table), *out->f);
  return true;
}

// The value of field K for reading: built-in types from SCRATCH (kValueMax
// bytes), a copy of the field that is zero past its room; the application's
// own types (above 14) in place, since only their handlers know their size.
const uint8_t *value_view(const key_field &k, uint8_t *scratch) {
  if (k.f->Type > DB_BLOBREF) return k.value;
  std::memset(scratch, 0, kValueMax);
  std::memcpy(scratch, k.value, static_cast<size_t>(smaller(k.room, kValueMax)));
  // A BLOB's length as it is stored (kept to its field), so that the key
  // of a record is the same before it is stored and after it is read back.
  if (cat_isblob(k.f->Type))
    le32_put(scratch, static_cast<uint32_t>(cat_blobinfield(k.value, k.room)));
  return scratch;
}

// TEXT (82 bytes) gets at most N characters of the text in field K,
// zero-ended; N is kept to the 81 a key holds. A text without its zero
// byte in the field counts as cut to the field, as it is stored.
void take_text(const key_field &k, int32_t n, char *text) {
  n = smaller(n < 0 ? 0 : n, REC_KEYTEXT_MAX);
  n = smaller(n, cat_textinfield(k.value, k.room));
  std::memcpy(text, k.value, static_cast<size_t>(n));
  text[n] = 0;
}

int16_t single_key(db_base *base, const cat_indexdesc &x, const key_field &k, uint8_t *key) {
  char *text = reinterpret_cast<char *>(key);
  if (is_keytext_type(x.Type)) {
    take_text(k, x.InxCols.cols[0].length, text);
    rec_foldtext(base, text);
    return 1;
  }
  if (cat_istext(x.Type)) {  // CFLOA: the whole text, which must fit
    int32_t len = cat_textinfield(k.value, k.room);
    if (len > REC_KEYTEXT_MAX) return 0;
    take_text(k, len, text);
    return 1;
  }
  uint8_t scratch[kValueMax];
  const uint8_t *value = value_view(k, scratch);
  int32_t size = db_keysize(static_cast<uint16_t>(x.Type), value);
  if (size < 0 || size > DB_KEYBUFSIZE) return 0;
  // Bytes of the key past the value stay 0 (a blob reference is 76 bytes,
  // its key 79).
  int32_t have = value == scratch ? kValueMax : k.room;
  std::memcpy(key, value, static_cast<size_t>(smaller(size, have)));
  return 1;
}

// The key text of one column of a composite key into PIECE (82 bytes); 0
// when it alone would not fit a key.
bool column_piece(db_base *base, const key_field &k, int16_t length, char *piece) {
  int16_t type = k.f->Type;
  if (length < 0) length = 0;
  if (is_keytext_type(type)) {
    if (length > REC_KEYTEXT_MAX) return false;
    char work[DB_KEYBUFSIZE];
    take_text(k, length, work);
    rec_foldtext(base, work);
    db_keytext(type, length, work, piece);
    return true;
  }
  if (cat_istext(type)) {  // CFLOA: its own text, kept inside the field
    char work[DB_KEYBUFSIZE];
    take_text(k, REC_KEYTEXT_MAX, work);
    db_keytext(type, length, work, piece);
    return true;
  }
  uint8_t scratch[kValueMax];
  db_keytext(type, length, value_view(k, scratch), piece);
  return true;
}

}  // namespace

int16_t rec_buildkey(db_base *base, int16_t table, int16_t index, const void *record, void *key) {
  const cat_indexdesc &x = *cat_index(base, table, index);
  auto *out = static_cast<uint8_t *>(key);
  int32_t n = cat_inxcount(x.InxCols);
  key_field k[2];
  // The whole buffer starts zeroed, so that the bytes of a key past its
  // text or value (the padding byte of a text's key size) are always 0.
  std::memset(out, 0, DB_KEYBUFSIZE);

  if (n == 1) {
    if (!find_field(base, table, x.InxCols.cols[0].column, record, &k[0])) return 0;
    return single_key(base, x, k[0], out);
  }
  if (cat_wordpair(base, table, index) &&
      find_field(base, table, x.InxCols.cols[0].column, record, &k[0]) &&
      find_field(base, table, x.InxCols.cols[1].column, record, &k[1])) {
    uint32_t value = (static_cast<uint32_t>(le16_get(k[0].value)) << 16) | le16_get(k[1].value);
    le32_put(out, value);
    return 1;
  }

  char *text = reinterpret_cast<char *>(out);
  int32_t len = 0;
  text[0] = 0;
  for (int32_t e = 0; e < n; ++e) {
    key_field column;
    if (!find_field(base, table, x.InxCols.cols[e].column, record, &column)) return 0;
    char piece[DB_KEYBUFSIZE];
    if (!column_piece(base, column, x.InxCols.cols[e].length, piece)) return 0;
    int32_t plen = static_cast<int32_t>(std::strlen(piece));
    if (len + plen >= DB_KEYBUFSIZE) return 0;
    std::memcpy(text + len, piece, static_cast<size_t>(plen) + 1);
    len += plen;
  }
  return 1;
}

uint8_t rec_foldchar(const uint8_t *collation, uint8_t c) {
  uint8_t t = collation ? collation[c] : 0;
  if (t == 0) t = c < 0x80 ? c : char_plain(c);
  return (t >= 'a' && t <= 'z') ? static_cast<uint8_t>(t - 32) : t;
}

void rec_foldtext(const db_base *base, char *text) {
  const uint8_t *collation = base ? base->collation : nullptr;
  for (auto *p = reinterpret_cast<uint8_t *>(text); *p != 0; ++p) *p = rec_foldchar(collation, *p);
}
