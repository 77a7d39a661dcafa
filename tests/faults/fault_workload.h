// The fixed workload the failing-I/O and exhausted-memory tests replay once
// per injected failure, and the model of what it had acknowledged.
//
// The workload: create TEST, define ITEM through the catalog tables, close;
// open (exclusive or shared), insert eight items, update three, delete two,
// undelete one, flush, close; open again and read every item by address and
// by name; close. It stops at the first call that fails and remembers which
// one it was and the code it left. Every step that returned success is in
// the model; the one that failed may or may not have taken effect, so only
// its own record is allowed to be in either state afterwards.
#ifndef TARVELO_TESTS_FAULTS_FAULT_WORKLOAD_H
#define TARVELO_TESTS_FAULTS_FAULT_WORKLOAD_H

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base_fixture.h"
#include "platform/fault_inject.h"

namespace faults_test {

using namespace bases_test;

struct workload_result {
  bool completed = false;
  std::string failed_call;  // empty when every call succeeded
  int16_t code = 0;         // the code the failed call left
  bool created = false;     // db_create returned the base
  bool defined = false;     // ITEM defined and the base closed afterwards
  // The items as acknowledged, by name.
  std::map<std::string, item_row> acked;
  // The items failed calls worked on, each with the state the call would
  // have left (nullopt: not there). In the base such an item is as in
  // acked (or absent when acked lacks it) or in that state.
  std::map<std::string, std::optional<item_row>> uncertain;
  std::vector<int16_t> carried;  // codes of the failed calls the run carried on after
  db_base *open = nullptr;  // the base left open at the failure, if any
};

class workload {
 public:
  // CARRY_ON: a failed insert, update, delete, undelete or read does not
  // end the run; the program goes on with the same handle, as one that
  // met a passing error would, and leaves the item out of its later steps.
  workload(std::string path, uint16_t open_flags, bool carry_on = false)
      : path_(std::move(path)), flags_(open_flags), carry_on_(carry_on) {}

  workload_result run() {
    r_ = workload_result{};
    deleted_.clear();
    r_.completed = steps();
    return r_;
  }

 private:
  static std::string name_of(int i) { return "item " + std::to_string(1000 + i); }

  // Records a failed call; always false.
  bool failed(const char *call, db_base *b) {
    r_.failed_call = call;
    r_.code = db_error(b);
    r_.open = b;
    return false;
  }
  // A change of NAME that would leave AFTER failed: false when the run
  // ends here, true when it carries on.
  bool change_failed(const char *call, db_base *b, const std::string &name,
                     std::optional<item_row> after) {
    r_.uncertain[name] = after;
    if (!carry_on_) return failed(call, b);
    if (db_error(b) == 0) return failed(call, b);  // a failure without a code ends it
    r_.carried.push_back(db_error(b));
    return true;
  }
  bool certain(const std::string &name) const { return r_.uncertain.count(name) == 0; }

  // A failed db_close releases B, except when the bracket could not be
  // entered (39) or the base not brought up to date (37).
  bool close_failed(const char *call, db_base *b) {
    failed(call, nullptr);
    if (r_.code == DB_ELOCKBASE || r_.code == DB_EREAD) r_.open = b;
    return false;
  }

  db_base *open_base() {
    char name[] = "test";
    return db_open(name, path_.c_str(), flags_, 32, 8, nullptr, nullptr);
  }

  bool steps() {
    char name[] = "test";
    db_base *b = db_create(name, path_.c_str(), 0, 16, 16);
    if (b == nullptr) return failed("db_create", nullptr);
    r_.created = true;
    if (item_table().define(b) != 1) return failed("define ITEM", b);
    if (db_close(b) != 1) return close_failed("db_close after define", b);
    r_.defined = true;

    if ((b = open_base()) == nullptr) return failed("db_open", nullptr);
    for (int i = 0; i < 8; ++i) {
      item_row row = make_item(name_of(i).c_str(), static_cast<int16_t>(i % 3),
                               i % 2 ? "a longer note" : "n", i);
      int16_t offending = 0;
      if (db_insert(b, ITEM, &row, &offending) != 1) {
        // with the Address the insert gave it
        if (!change_failed("db_insert", b, name_of(i), row)) return false;
        continue;
      }
      r_.acked[name_of(i)] = row;
    }
    for (int i : {1, 4, 6}) {
      if (!certain(name_of(i))) continue;
      item_row row = r_.acked[name_of(i)];
      row.Qty += 100;
      row.Grp = 7;
      std::strncpy(row.Note, "updated note", sizeof row.Note - 1);
      int16_t offending = 0;
      if (db_update(b, ITEM, &row, &offending) != 1) {
        if (!change_failed("db_update", b, name_of(i), row)) return false;
        continue;
      }
      r_.acked[name_of(i)] = row;
    }
    for (int i : {2, 5}) {
      if (!certain(name_of(i))) continue;
      int16_t offending = 0;
      if (db_delete(b, ITEM, r_.acked[name_of(i)].Address, &offending) != 1) {
        if (!change_failed("db_delete", b, name_of(i), std::nullopt)) return false;
        continue;
      }
      deleted_[name_of(i)] = r_.acked[name_of(i)];
      r_.acked.erase(name_of(i));
    }
    if (deleted_.count(name_of(5))) {
      int16_t offending = 0;
      if (db_undelete(b, deleted_[name_of(5)].Address, &offending) != 1) {
        if (!change_failed("db_undelete", b, name_of(5), deleted_[name_of(5)])) return false;
      } else {
        r_.acked[name_of(5)] = deleted_[name_of(5)];
      }
    }
    if (db_flush(b) != 1) return failed("db_flush", b);
    if (db_close(b) != 1) return close_failed("db_close", b);

    if ((b = open_base()) == nullptr) return failed("db_open again", nullptr);
    db_cursor *c = db_opencursor(b);
    if (c == nullptr) return failed("db_opencursor", b);
    for (const auto &[key, row] : r_.acked) {
      if (!certain(key)) continue;
      item_row got{};
      if (db_read(b, ITEM, &got, nullptr, row.Address, 0) != 1) {
        if (carry_on_ && db_error(b) != 0) {
          r_.carried.push_back(db_error(b));
          continue;
        }
        return failed("db_read", b);
      }
      if (std::memcmp(&got, &row, sizeof row) != 0) return failed("db_read (contents)", b);
      if (db_search(b, ITEM, IX_NAME, 1, c, &row, 0) != 1) {
        if (carry_on_ && db_error(b) != 0) {
          r_.carried.push_back(db_error(b));
          continue;
        }
        return failed("db_search", b);
      }
    }
    (void)db_closecursor(b, c);
    if (db_close(b) != 1) return close_failed("db_close at the end", b);
    return true;
  }

  std::string path_;
  uint16_t flags_;
  bool carry_on_;
  workload_result r_;
  std::map<std::string, item_row> deleted_;
};

}  // namespace faults_test

#endif
