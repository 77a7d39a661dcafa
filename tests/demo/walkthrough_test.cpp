// The README's first session, run as it stands.
//
// Groups:
//   Walkthrough - the section "A first session" of README.md is read: its
//                 ```dialog blocks show prompts as the console prints them,
//                 each followed by what the user types, and its ```output
//                 blocks show what the console prints. The typed answers
//                 are fed to the console, run where `examples/` is at hand
//                 as in the checkout; every prompt and every output block
//                 must then appear in the console's output in the README's
//                 order, and the whole output must match
//                 transcripts/walkthrough.out (masked as the transcripts
//                 are). The README is UTF-8, the console in a pipe CP437.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "demo/terminal_codec.h"
#include "tests/demo/console_run.h"

namespace {

// One block of the section, in document order.
struct block {
  bool dialog;                       // else output
  std::vector<std::string> prompts;  // dialog: each prompt with its ": "
  std::vector<std::string> answers;  // dialog: what is typed after it
  std::string text;                  // output: the block's lines
};

std::string first_session(const std::string &readme) {
  const std::string head = "\n## A first session\n";
  const size_t from = readme.find(head);
  if (from == std::string::npos) return "";
  const size_t to = readme.find("\n## ", from + head.size());
  return readme.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// A dialog line is PROMPT ": " ANSWER, or PROMPT ":" for an empty answer;
// the prompt ends at its first ": " (or the line's final ':').
bool split_dialog_line(const std::string &line, std::string *prompt, std::string *answer) {
  const size_t at = line.find(": ");
  if (at != std::string::npos) {
    *prompt = line.substr(0, at + 2);
    *answer = line.substr(at + 2);
    return true;
  }
  if (!line.empty() && line.back() == ':') {
    *prompt = line + " ";
    answer->clear();
    return true;
  }
  return false;
}

std::vector<block> read_blocks(const std::string &section) {
  std::vector<block> blocks;
  std::istringstream in(section);
  std::string line;
  block *open = nullptr;
  while (std::getline(in, line)) {
    if (open == nullptr) {
      if (line == "```dialog" || line == "```output") {
        blocks.push_back({line == "```dialog", {}, {}, ""});
        open = &blocks.back();
      }
      continue;
    }
    if (line == "```") {
      open = nullptr;
      continue;
    }
    const std::string cp437 = utf8_to_cp437(line);
    if (open->dialog) {
      std::string prompt, answer;
      EXPECT_TRUE(split_dialog_line(cp437, &prompt, &answer)) << "not a dialog line: " << line;
      open->prompts.push_back(prompt);
      open->answers.push_back(answer);
    } else {
      open->text += cp437 + "\n";
    }
  }
  EXPECT_EQ(open, nullptr) << "a block is not closed";
  return blocks;
}

TEST(Walkthrough, ReadmeFirstSessionRunsAsWritten) {
  const std::vector<block> blocks = read_blocks(first_session(read_file(TARVELO_README)));
  ASSERT_GT(blocks.size(), 10u) << "README section \"A first session\" not found";
  std::string input;
  for (const block &b : blocks)
    for (const std::string &a : b.answers) input += a + "\n";

  console_dir dir;
  const run_result r = dir.run(input);
  EXPECT_EQ(r.status, 0);
  const std::string out = mask_output(r.out);

  // Everything the README shows, in its order.
  size_t at = 0;
  for (const block &b : blocks) {
    const std::vector<std::string> pieces = b.dialog ? b.prompts : std::vector{b.text};
    for (const std::string &piece : pieces) {
      const size_t found = out.find(piece, at);
      ASSERT_NE(found, std::string::npos)
          << "README shows what the console does not print here:\n"
          << cp437_to_utf8(piece) << "\nconsole output from there:\n"
          << cp437_to_utf8(out.substr(at, 2000));
      at = found + piece.size();
    }
  }
  // The whole run, as in the transcripts; a difference is shown from its
  // line on, since the run is long.
  const std::string expected = read_file(std::string(TARVELO_TRANSCRIPTS) + "/walkthrough.out");
  if (out != expected) {
    size_t diff = 0;
    while (diff < out.size() && diff < expected.size() && out[diff] == expected[diff]) ++diff;
    const size_t line = out.rfind('\n', diff) == std::string::npos ? 0 : out.rfind('\n', diff) + 1;
    ADD_FAILURE() << "output differs from walkthrough.out at byte " << diff << ":\n"
                  << cp437_to_utf8(out.substr(line, 400)) << "\nexpected:\n"
                  << cp437_to_utf8(expected.substr(line < expected.size() ? line : 0, 400));
  }
}

}  // namespace
