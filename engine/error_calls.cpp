// engine/error_calls.cpp - db_error and the table of error texts.
#include "engine/base_handle.h"
#include "tarvelo.h"
#include "platform/error_cell.h"

namespace {

// Gives callers the current error code and turns a code into readable text. A caller takes the
// number from db_error and passes it to db_errortext, which looks it up in a constant table of
// code and text pairs. The lookup needs no base and depends only on the number it is given.
struct error_text {
  int16_t code;
  // Points at a string literal, so the text lasts as long as the program and must not be freed or
  // altered.
  const char *text;
};

// One line per code of include/tarvelo.h.
constexpr error_text kErrorTexts[] = {
    {DB_OK, "no error"},
    {DB_ENOMEM, "out of memory"},
    {DB_EINDCREATE, "cannot create the index file"},
    {DB_EINDOPEN, "cannot open the index file"},
    {DB_EINDCLOSE, "cannot close the index file"},
    {DB_EPAGEREAD, "cannot read an index page"},
    {DB_EPAGEWRITE, "cannot write an index page"},
    {DB_EKEYNOTFOUND, "key not found in the index"},
    {DB_EDATCREATE, "cannot create the data file"},
    {DB_EDATOPEN, "cannot open the data file"},
    {DB_EDATCLOSE, "cannot close the data file"},
    {DB_WINUSE, "base in use elsewhere or not closed properly"},
    {DB_EVERSION, "data file version not supported"},
    {DB_ENEWREC, "cannot write a new record"},
    {DB_EDELMARK, "cannot mark the record deleted"},
    {DB_EUNDELETE, "cannot bring the record back"},
    {DB_EREWRITE, "cannot rewrite the record"},
    {DB_EREAD, "cannot read from the data file"},
    {DB_EWRITE, "cannot write to the data file"},
    {DB_ELOCKBASE, "cannot lock the base"},
    {DB_EUNLOCKBASE, "cannot unlock the base"},
    {DB_WDELETED, "the record is marked deleted"},
    {DB_ETABLE, "table number out of range"},
    {DB_EFIELD, "field number out of range"},
    {DB_EINDEX, "index number out of range"},
    {DB_EKEYBUILD, "composite key too long"},
    {DB_EUNIQUE, "duplicate key in a unique index"},
    {DB_ENOTALLOWED, "operation not allowed"},
    {DB_EVERLOCKED, "the record is locked by another program"},
    {DB_ELOCKREC, "cannot lock the record"},
    {DB_EUNLOCKREC, "cannot unlock the record"},
    {DB_ELOGIN, "login failed"},
    {DB_ECATWRITE, "cannot write the catalog"},
    {DB_ECATLOAD, "cannot load the catalog"},
    {DB_ENOADDR, "no record address and no positioned cursor"},
    {DB_EREQUIRED, "a required field is empty"},
    {DB_EINSRULE, "referenced record does not exist"},
    {DB_EDELRULE, "record is still referred to"},
    {DB_EUPDRULE, "referenced key is still referred to"},
    {DB_ECHANGED, "the record changed since it was read"},
    {DB_EUPDDELETED, "the record to be updated is marked deleted"},
};

}  // namespace

// A null base falls back to the shared error cell, so a code can still be asked for when an open
// failed and left no base to hold it.
int16_t db_error(db_base *base) { return base ? base->error : err_get(); }

const char *db_errortext(int16_t code) {
  // Rows are compared one by one, so their order is free: 22 (DB_EINDCREATE) passes DB_OK and
  // DB_ENOMEM and matches the third row.
  for (const error_text &e : kErrorTexts)
    if (e.code == code) return e.text;
  // A code without a row ends here, so the result is never null.
  return "unknown error";
}
