// engine/password_form.cpp - the stored form of a SYS_USER password and
// db_userpassword (engine layer).
//
// The Password column (TEXT, 34 bytes) of a SYS_USER row holds the
// password as a salted, deliberately slow one-way hash: PBKDF2-HMAC-SHA256
// of the password in key form (at most 33 characters), salted with the user
// name in key form, kPasswordIterations rounds; the first 16 bytes of the
// derived key as 32 lower-case hexadecimal digits and a zero byte. The
// empty password is stored as the empty text, so a row whose Password is
// empty admits the empty password and no other.
//
// DO NOT CHANGE the hash, the salt, the key length or the iteration count:
// every stored SYS_USER row depends on them.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "engine/engine.h"

namespace {

constexpr int kPasswordIterations = 100000;
constexpr int kHashBytes = 16;  // 32 hex digits fit the 34-byte column
constexpr int32_t kTextMax = CAT_NAMESIZE - 1;
static_assert(2 * kHashBytes < DB_PASSWORD_ROOM);

// TEXT (null: empty), at most 33 characters of it, in key form into OUT.
void key_form(const db_base *base, const char *text, char (&out)[CAT_NAMESIZE]) {
  std::memset(out, 0, sizeof out);
  if (text != nullptr) text_copyn(out, text, kTextMax);
  out[kTextMax] = 0;
  rec_foldtext(base, out);
}

}  // namespace

int eng_passwordform(const db_base *base, const char *user, const char *password, char *stored) {
  char name[CAT_NAMESIZE];
  char secret[CAT_NAMESIZE];
  key_form(base, user, name);
  key_form(base, password, secret);
  std::memset(stored, 0, DB_PASSWORD_ROOM);
  if (secret[0] == 0) return 1;
  unsigned char hash[kHashBytes];
  const int ok = PKCS5_PBKDF2_HMAC(secret, static_cast<int>(std::strlen(secret)),
                                   reinterpret_cast<const unsigned char *>(name),
                                   static_cast<int>(std::strlen(name)), kPasswordIterations,
                                   EVP_sha256(), kHashBytes, hash);
  OPENSSL_cleanse(secret, sizeof secret);
  if (ok != 1) return 0;
  static const char kHex[] = "0123456789abcdef";
  for (int k = 0; k < kHashBytes; ++k) {
    stored[2 * k] = kHex[hash[k] >> 4];
    stored[2 * k + 1] = kHex[hash[k] & 0x0F];
  }
  OPENSSL_cleanse(hash, sizeof hash);
  return 1;
}

int eng_passwordmatches(const db_base *base, const char *user, const char *password,
                        const char *stored) {
  char expected[DB_PASSWORD_ROOM];
  if (!eng_passwordform(base, user, password, expected)) return 0;
  // The field as a zero-ended text, the bytes after its end as zeros, so
  // that the comparison does not depend on what follows the text.
  char field[DB_PASSWORD_ROOM] = {};
  std::memcpy(field, stored, static_cast<size_t>(cat_textinfield(stored, DB_PASSWORD_ROOM)));
  return CRYPTO_memcmp(expected, field, sizeof field) == 0 ? 1 : 0;
}

int16_t db_userpassword(db_base *base, const char *user, const char *password, char *stored) {
  if (stored == nullptr) return 0;
  return static_cast<int16_t>(eng_passwordform(base, user, password, stored));
}
