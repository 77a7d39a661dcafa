// records/record_insert.cpp - a new record stored and entered under the
// indexes of its table (record layer).
//
// An insert changes, in this order: the data file (one new slot), each
// index tree (one entry per index whose key can be built), the index
// descriptors (written through or marked dirty), and the table's Recs with
// its SYS_TABLE row (which may wait for a dirty index descriptor, see
// records/descriptor_writeback.cpp). A failure after the body was written
// undoes nothing: the body and the keys already added stay, and Recs is not
// raised.
#include "records/records_internal.h"

namespace {

// The relations held in memory are nrelations rows. A SYS_REL row inserted
// through the base joins them, so the array grows by the new row;
// it is taken before the row is stored, so that running out of memory
// refuses the insert instead of leaving Recs past the array.
class relation_growth {
 public:
  relation_growth(db_base *base, int16_t table) : base_(base) {
    if (table != SYS_REL) return;
    have_ = base->nrelations;
    if (have_ < 0 || base->relations == nullptr) have_ = 0;
    grown_ = static_cast<cat_reldesc *>(
        mem_alloc((have_ + 1) * static_cast<int32_t>(sizeof(cat_reldesc))));
    wanted_ = true;
  }
  ~relation_growth() { mem_free(grown_); }
  relation_growth(const relation_growth &) = delete;
  relation_growth &operator=(const relation_growth &) = delete;

  bool ready() const { return !wanted_ || grown_ != nullptr; }
  // The stored ROW joins the relations in memory.
  void add(const void *row) {
    if (!wanted_) return;
    if (have_ > 0)
      mem_movelarge(grown_, base_->relations, have_ * static_cast<int32_t>(sizeof(cat_reldesc)));
    mem_movelarge(grown_ + have_, row, static_cast<int32_t>(sizeof(cat_reldesc)));
    mem_free(base_->relations);
    base_->relations = grown_;
    base_->nrelations = have_ + 1;
    grown_ = nullptr;
  }

 private:
  db_base *base_;
  int32_t have_ = 0;
  bool wanted_ = false;
  cat_reldesc *grown_ = nullptr;
};

}  // namespace

int16_t rec_addkeys(db_base *base, int16_t table, const void *record, int32_t dbadr,
                    int16_t onlybuild) {
  const cat_tabledesc &t = *cat_table(base, table);
  for (int16_t i = 0; i < t.Indexes && cat_validindex(base, table, i); ++i) {
    if (onlybuild && (cat_index(base, table, i)->Flags & DB_INX_BUILD) == 0) continue;
    uint8_t key[DB_KEYBUFSIZE];
    if (!rec_buildkey(base, table, i, record, key)) continue;  // absent from this index
    bt_tree tree = cat_tree(base, table, i);
    int ok = bt_insert(base->indexfile, key, dbadr, &tree);
    cat_settree(base, table, i, tree);
    if (!rec_afterbtree(base, table, i, ok)) return 0;
  }
  return 1;
}

int16_t rec_storenew(db_base *base, int16_t table, void *record) {
  auto *rec = static_cast<uint8_t *>(record);
  if (table == SYS_INDEX) {
    auto *x = static_cast<cat_indexdesc *>(record);
    x->Flags = static_cast<uint16_t>(x->Flags & ~DB_INX_DIRTY);
  }
  rec_nullcolumns(base, table, rec, DB_RIGHT_INSERT);
  int32_t length = 0;
  void *body = rec_packed(base, table, rec, &length);
  if (body == nullptr) return 0;
  int32_t dbadr = dat_newrec(base->datafile, table, length, body, table == SYS_USER);
  mem_free(body);
  rec_setaddress(base, table, rec, dbadr);
  if (dbadr == 0) return 0;
  return rec_addkeys(base, table, rec, dbadr, 0);
}

int16_t rec_insertcore(db_base *base, int16_t table, void *record, int16_t *offending) {
  if (offending != nullptr) *offending = 0;
  if (!cat_validtable(base, table) || (cat_table(base, table)->Flags & DB_RIGHT_INSERT) == 0) {
    err_set(DB_ENOTALLOWED);
    return 0;
  }
  if (!rec_uniquecheck(base, table, record, 0, offending) ||
      !rec_requiredcheck(base, table, record, offending) ||
      !rec_insrulecheck(base, table, record, offending))
    return 0;
  relation_growth relations(base, table);
  if (!relations.ready()) {
    err_set(DB_ENOMEM);
    return 0;
  }
  if (!rec_storenew(base, table, record)) return 0;
  cat_tabledesc *t = cat_table(base, table);
  ++t->Recs;
  relations.add(record);
  return rec_writecount(base, table);
}
