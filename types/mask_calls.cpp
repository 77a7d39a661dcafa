// types/mask_calls.cpp - db_compilemask, db_formatmask and db_parsemask:
// compiling a mask text into pairs and running a text through the format or
// parse step of the type's class in fixed work areas (mask_internal.h).
#include <cstring>

#include "types/mask_internal.h"
#include "types/types.h"

namespace {

// Turns a mask into byte pairs, each a character and a code, and later applies them to a text. The
// type's class picks the token table when compiling and the format or parse step afterwards, so
// both calls need types of the same class. The caller's text is copied to a work area, processed
// into a separate output, and overwritten with the result.
struct token {
  uint8_t code;
  const char *text;
};

// Tried in ascending code order: "MONTH" before "MON" before "MM", "YYYY"
// before "YY". Matching is exact and case-sensitive ("mm" is two fraction
// digits, "MM" the month).
constexpr token date_tokens[] = {{MASK_DD, "DD"},       {MASK_MONTH, "MONTH"}, {MASK_MON, "MON"},
                                 {MASK_MM, "MM"},       {MASK_YYYY, "YYYY"},   {MASK_YY, "YY"},
                                 {MASK_HH, "HH"},       {MASK_AM, "AM"},       {MASK_PM, "PM"},
                                 {MASK_AM_LOWER, "am"}, {MASK_PM_LOWER, "pm"}, {MASK_MI, "MI"},
                                 {MASK_SS, "SS"},       {MASK_FRACTION, "m"}};
constexpr token text_tokens[] = {{MASK_DIGIT, "9"}, {MASK_ZERO, "0"},  {MASK_STAR, "*"},
                                 {MASK_ANY, "X"},   {MASK_UPPER, "A"}, {MASK_LOWER, "a"}};
constexpr token number_tokens[] = {{MASK_DIGIT, "9"}, {MASK_ZERO, "0"}, {MASK_STAR, "*"}};

struct token_set {
  const token *first;
  int32_t n;
};

token_set tokens_of(mask_class c) {
  switch (c) {
    case mask_class::date:
      // The counts here are written by hand and must follow the tables; with a count too small,
      // the last tokens would be taken as literals.
      return {date_tokens, 14};
    case mask_class::text:
      return {text_tokens, 6};
    case mask_class::number:
      return {number_tokens, 3};
    default:
      // With no tokens, every character of the mask compiles to a literal.
      return {nullptr, 0};
  }
}

// The work copy of a caller's text: at most MASK_TEXT_MAX characters.
void work_copy(const char *text, char *work) {
  // The zero byte follows the last copied character, so WORK needs MASK_TEXT_MAX + 1 bytes.
  int32_t n = 0;
  while (n < MASK_TEXT_MAX && text[n] != '\0') ++n;
  std::memcpy(work, text, static_cast<size_t>(n));
  work[n] = '\0';
}

// An empty mask compiles to the end pair alone, so the code byte of the first pair is enough to
// tell.
bool compiled_empty(const void *compiled) {
  return static_cast<const uint8_t *>(compiled)[1] == MASK_END;
}

}  // namespace

mask_class mask_classof(int16_t type) {
  switch (type) {
    case DB_TEXT:
    case DB_FILE:
      return mask_class::text;
    case DB_WORD:
    case DB_LONG:
    case DB_FLOAT:
    case DB_CFLOA:
    case DB_DBADR:
      return mask_class::number;
    case DB_DATE:
    case DB_TIME:
    case DB_TSTMP:
      return mask_class::date;
    default:
      return mask_class::none;
  }
}

bool mask_pairs::has(uint8_t code) const {
  for (int32_t i = 0; i < n; ++i)
    if (pair[i].code == code) return true;
  return false;
}

void mask_readpairs(const void *compiled, mask_pairs *pairs) {
  const auto *b = static_cast<const uint8_t *>(compiled);
  pairs->n = 0;
  // The code byte, not the character, marks the end. The limit keeps a longer mask inside the pair
  // array; its remaining pairs are ignored.
  while (pairs->n < MASK_TEXT_MAX && b[2 * pairs->n + 1] != MASK_END) {
    pairs->pair[pairs->n] = {static_cast<char>(b[2 * pairs->n]), b[2 * pairs->n + 1]};
    ++pairs->n;
  }
}

// Writes one pair per token or literal and then the end pair, so COMPILED needs up to 2 * (mask
// length + 1) bytes. For a DATE, DD.MM.YYYY becomes five pairs and the end pair, 12 bytes.
void db_compilemask(int16_t type, const char *mask, void *compiled) {
  auto *out = static_cast<uint8_t *>(compiled);
  const token_set tokens = tokens_of(mask_classof(type));
  const char *p = mask;
  while (*p != '\0') {
    // A character that starts no token stays a literal and advances by one. The pair keeps the
    // token's first character, whose case later chooses between AM and am.
    uint8_t code = MASK_LITERAL;
    size_t step = 1;
    for (int32_t t = 0; t < tokens.n; ++t) {
      const size_t len = std::strlen(tokens.first[t].text);
      if (std::strncmp(p, tokens.first[t].text, len) == 0) {
        code = tokens.first[t].code;
        step = len;
        break;
      }
    }
    *out++ = static_cast<uint8_t>(*p);
    *out++ = code;
    p += step;
  }
  out[0] = 0;
  out[1] = MASK_END;
}

void db_formatmask(int16_t type, char *text, const void *compiled) {
  const mask_class c = mask_classof(type);
  // With nothing to format, the text stays exactly as the caller passed it.
  if (text[0] == '\0' || compiled_empty(compiled) || c == mask_class::none) return;
  char work[MASK_WORK];
  work_copy(text, work);
  mask_pairs m;
  mask_readpairs(compiled, &m);
  mask_out out;
  if (c == mask_class::text)
    mask_formattext(work, m, &out);
  else if (c == mask_class::number)
    mask_formatnumber(type, work, m, &out);
  else
    mask_formatdate(type, work, m, &out);
  // The extra byte copies the closing zero. The result can be longer than the input, so TEXT needs
  // room for the formatted form.
  std::memcpy(text, out.text(), static_cast<size_t>(out.len) + 1);
}

int16_t db_parsemask(int16_t type, char *text, const void *compiled) {
  const mask_class c = mask_classof(type);
  // Nothing to parse counts as success, and the text is left unchanged.
  if (text[0] == '\0' || compiled_empty(compiled) || c == mask_class::none) return 1;
  char work[MASK_WORK];
  work_copy(text, work);
  mask_pairs m;
  mask_readpairs(compiled, &m);
  mask_out out;
  int16_t result;
  if (c == mask_class::text)
    result = mask_parsetext(work, m, &out);
  else if (c == mask_class::number)
    result = mask_parsenumber(type, work, &out);
  else
    result = mask_parsedate(type, work, m, &out);
  // The text is replaced even when the result is 0: a date with day 45 reports 0 and leaves day 13
  // (45 % 32).
  std::memcpy(text, out.text(), static_cast<size_t>(out.len) + 1);
  return result;
}
