// records/relation_rules.cpp - the delete and update rules of the relations
// in SYS_REL (record layer).
//
// A relation (a SYS_REL row, layout in catalog/catalog_rows.h) ties the
// parent index RefIndex of RefTable to the child index RelIndex of
// RelTable; the child's key columns hold the parent's key. Rule codes of
// DelRule and UpdRule:
//   1 restrict  the change is refused while a child has the parent's key
//   2 cascade   the children are deleted, or rewritten with the new key
//   3 set null  the children's referring columns are cleared
//   other       no rule
//
// Invariants:
//  (1) A table runs its rules with its busy flag (DB_TAB_BUSY, in memory
//      only) set, and the flag is cleared on every way out. A busy table
//      runs no rules, and relations whose child table is busy are passed
//      over: chains through the delete and update cores stop at cycles and
//      at a relation of a table with itself.
//  (2) Every child is locked while it is changed and released right after;
//      a child another program holds stops the rule with 49.
//  (3) Each loop searches the child index again from the top for the
//      parent's key and ends when no child has it. Every pass must take one
//      child off that key: a child that would keep it (its referring
//      columns are already null, or its key does not follow the parent's)
//      ends the relation before it is touched, and a user who may not
//      update the referring columns (the rewrite would keep them) is
//      refused with 47. So a loop never repeats on the same child.
//  (4) A rule that needs the parent's key refuses the change with 45 when
//      the key cannot be built: a search with a part of the key would find
//      the children of other parents.
// Children changed before a failure stay changed.
#include "records/change_internal.h"

namespace {

enum : int16_t { RULE_RESTRICT = 1, RULE_CASCADE = 2, RULE_SETNULL = 3 };

bool is_rule(int16_t rule) { return rule >= RULE_RESTRICT && rule <= RULE_SETNULL; }

// The busy flag of a table, set for the life of the scope (invariant 1).
class busy_table {
 public:
  busy_table(db_base *base, int16_t table) : t_(cat_table(base, table)) {
    t_->Flags |= DB_TAB_BUSY;
  }
  ~busy_table() { t_->Flags &= static_cast<uint16_t>(~DB_TAB_BUSY); }
  busy_table(const busy_table &) = delete;
  busy_table &operator=(const busy_table &) = delete;

 private:
  cat_tabledesc *t_;
};

bool is_busy(db_base *base, int16_t table) {
  return (cat_table(base, table)->Flags & DB_TAB_BUSY) != 0;
}

// Whether TABLE runs rules at all: it is referred to, and not busy.
bool has_rules(db_base *base, int16_t table) {
  const cat_tabledesc &t = *cat_table(base, table);
  return t.Children > 0 && !(t.Flags & DB_TAB_BUSY);
}

// A relation of parent TABLE that applies now: its numbers name existing
// tables and indexes (a damaged row is passed over) and its child table is
// not busy.
bool applies(db_base *base, const cat_reldesc &r, int16_t table) {
  return r.RefTable == table && cat_validindex(base, r.RefTable, r.RefIndex) &&
         cat_validindex(base, r.RelTable, r.RelIndex) && !is_busy(base, r.RelTable);
}

// The parent key of relation R from PARENT into KEY; 45 when it cannot be
// built (invariant 4).
bool parent_key(db_base *base, const cat_reldesc &r, const void *parent, uint8_t *key,
                int16_t *offending) {
  if (rec_buildkey(base, r.RefTable, r.RefIndex, parent, key)) return true;
  err_set(DB_EKEYBUILD);
  *offending = r.RefIndex;
  return false;
}

// Keys of the child index compared under its key type.
bool same_key(db_base *base, const cat_reldesc &r, const void *a, const void *b) {
  const uint16_t type = static_cast<uint16_t>(cat_index(base, r.RelTable, r.RelIndex)->Type) &
                        static_cast<uint16_t>(~DB_PATTERN);
  return db_compare(type, a, b) == 0;
}

// Search result of the child index.
enum class found { none, child, failed };

// Looks for a child with KEY in the child index of R; on a child its
// address into *CHILD. A search that sets a code fails with it.
found find_child(db_base *base, const cat_reldesc &r, const void *key, int32_t *child) {
  bool failed = false;
  int hit = rec_findkey(base, r.RelTable, r.RelIndex, key, child, &failed);
  if (failed) return found::failed;
  if (!hit) return found::none;
  if (*child == 0) {
    err_set(DB_ENOADDR);
    return found::failed;
  }
  return found::child;
}

// A child change failed: the relation names itself in place of any number
// the child reported.
int16_t child_failed(const cat_reldesc &r, int16_t child_offending, int16_t *offending) {
  if (child_offending != 0) *offending = r.RefIndex;
  return 0;
}

// Restrict: CODE while a child has KEY.
int16_t restrict_rule(db_base *base, const cat_reldesc &r, const void *key, int16_t code,
                      int16_t *offending) {
  int32_t child = 0;
  switch (find_child(base, r, key, &child)) {
    case found::none:
      return 1;
    case found::child:
      err_set(code);
      *offending = r.RefIndex;
      return 0;
    case found::failed:
      break;
  }
  return 0;
}

// Cascade on delete: every child with KEY deleted, each locked meanwhile.
int16_t cascade_delete(db_base *base, const cat_reldesc &r, const void *key, int16_t *offending) {
  for (;;) {
    int32_t child = 0;
    found f = find_child(base, r, key, &child);
    if (f == found::none) return 1;
    if (f == found::failed) return 0;
    if (!rec_lock(base, child)) return 0;
    rec_heldlock held(base, child);
    int16_t child_offending = 0;
    if (!rec_deletecore(base, r.RelTable, child, &child_offending))
      return child_failed(r, child_offending, offending);
  }
}

// Whether the user may update the child's referring columns (the pairs
// rec_copyrelkey sets). A rewrite keeps the stored value of a column
// without the update right, so such a child would keep the parent's key
// for ever (invariant 3).
bool may_rekey(db_base *base, const cat_reldesc &r) {
  const cat_indexdesc &cx = *cat_index(base, r.RelTable, r.RelIndex);
  const cat_indexdesc &px = *cat_index(base, r.RefTable, r.RefIndex);
  int32_t n = cat_inxcount(cx.InxCols);
  if (cat_inxcount(px.InxCols) < n) n = cat_inxcount(px.InxCols);
  for (int32_t k = 0; k < n; ++k) {
    int16_t c = cx.InxCols.cols[k].column;
    if (cat_validfield(base, r.RelTable, c) &&
        !(cat_field(base, r.RelTable, c)->Flags & DB_RIGHT_UPDATE))
      return false;
  }
  return true;
}

// Cascade or set null on a change of the parent: every child with KEY
// rewritten, its referring columns taken from NEWPARENT (cascade) or
// cleared (NEWPARENT null), without insert rules. KEPT is the code for a
// child whose key would not change (invariant 3): 0 ends the relation as
// done, else the rule fails with it.
int16_t rekey_children(db_base *base, const cat_reldesc &r, const void *key, const void *newparent,
                       int16_t kept, int16_t *offending) {
  for (;;) {
    int32_t child = 0;
    found f = find_child(base, r, key, &child);
    if (f == found::none) return 1;
    if (f == found::failed) return 0;
    if (!rec_lock(base, child)) return 0;
    rec_heldlock held(base, child);
    rec_block record(rec_readstored(base, r.RelTable, child, nullptr, nullptr));
    if (!record) return 0;
    rec_copyrelkey(base, r.RelTable, r.RelIndex, record.get(), r.RefTable, r.RefIndex, newparent);
    uint8_t newkey[DB_KEYBUFSIZE] = {};
    if (rec_buildkey(base, r.RelTable, r.RelIndex, record.get(), newkey) &&
        same_key(base, r, newkey, key)) {
      if (kept == 0) return 1;
      err_set(kept);
      *offending = r.RefIndex;
      return 0;
    }
    if (!may_rekey(base, r)) {
      err_set(DB_ENOTALLOWED);
      *offending = r.RefIndex;
      return 0;
    }
    int16_t child_offending = 0;
    if (!rec_updatecore(base, r.RelTable, record.get(), 0, &child_offending, 0))
      return child_failed(r, child_offending, offending);
  }
}

}  // namespace

// ---- the relations in memory ------------------------------------------

namespace {

// The relation with Address DBADR among the first COUNT rows in memory.
cat_reldesc *find_relation(db_base *base, int32_t dbadr, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    if (base->relations[k].Address == dbadr) return &base->relations[k];
  return nullptr;
}

}  // namespace

void rec_relforget(db_base *base, int32_t dbadr) {
  if (base->relations == nullptr) return;
  // A row another program added is not held here: nothing to drop.
  cat_reldesc *r = find_relation(base, dbadr, rec_relcount(base));
  if (r == nullptr) return;
  const int32_t remaining = rec_relcount(base) - 1;
  const int32_t after = static_cast<int32_t>(base->relations + remaining - r);
  if (after > 0) mem_movelarge(r, r + 1, after * static_cast<int32_t>(sizeof(cat_reldesc)));
  base->nrelations = remaining;
  if (remaining == 0) {
    mem_free(base->relations);
    base->relations = nullptr;
  }
}

void rec_relrefresh(db_base *base, const void *row) {
  if (base->relations == nullptr) return;
  cat_reldesc *r = find_relation(base, rec_address(row), rec_relcount(base));
  if (r != nullptr) mem_movelarge(r, row, static_cast<int32_t>(sizeof(cat_reldesc)));
}

// ---- the rules ---------------------------------------------------------

int16_t rec_deleterules(db_base *base, int16_t table, const void *parent, int16_t *offending) {
  if (!has_rules(base, table)) return 1;
  busy_table busy(base, table);
  // Counted anew each time: a change of SYS_REL itself changes the array.
  for (int32_t k = 0; k < rec_relcount(base); ++k) {
    const cat_reldesc r = base->relations[k];
    if (!is_rule(r.DelRule) || !applies(base, r, table)) continue;
    uint8_t key[DB_KEYBUFSIZE] = {};
    if (!parent_key(base, r, parent, key, offending)) return 0;
    int16_t ok = 0;
    switch (r.DelRule) {
      case RULE_RESTRICT:
        ok = restrict_rule(base, r, key, DB_EDELRULE, offending);
        break;
      case RULE_CASCADE:
        ok = cascade_delete(base, r, key, offending);
        break;
      default:  // set null; children whose columns are null already are left
        ok = rekey_children(base, r, key, nullptr, 0, offending);
        break;
    }
    if (!ok) return 0;
  }
  return 1;
}

int16_t rec_updaterules(db_base *base, int16_t table, const void *newrec, const void *oldrec,
                        int16_t *offending) {
  if (!has_rules(base, table)) return 1;
  busy_table busy(base, table);
  // Counted anew each time: a change of SYS_REL itself changes the array.
  for (int32_t k = 0; k < rec_relcount(base); ++k) {
    const cat_reldesc r = base->relations[k];
    if (!is_rule(r.UpdRule) || !applies(base, r, table)) continue;
    uint8_t oldkey[DB_KEYBUFSIZE] = {};
    uint8_t newkey[DB_KEYBUFSIZE] = {};
    if (!parent_key(base, r, oldrec, oldkey, offending) ||
        !parent_key(base, r, newrec, newkey, offending))
      return 0;
    const uint16_t type = static_cast<uint16_t>(cat_index(base, r.RefTable, r.RefIndex)->Type) &
                          static_cast<uint16_t>(~DB_PATTERN);
    if (db_compare(type, oldkey, newkey) == 0) continue;  // the key stays: nothing to do
    int16_t ok = 0;
    switch (r.UpdRule) {
      case RULE_RESTRICT:
        ok = restrict_rule(base, r, oldkey, DB_EUPDRULE, offending);
        break;
      case RULE_CASCADE:
        // A child whose key would not follow the new key still refers to
        // the old one: the change is refused as by a restrict.
        ok = rekey_children(base, r, oldkey, newrec, DB_EUPDRULE, offending);
        break;
      default:
        ok = rekey_children(base, r, oldkey, nullptr, 0, offending);
        break;
    }
    if (!ok) return 0;
  }
  return 1;
}
