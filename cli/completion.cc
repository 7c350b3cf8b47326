/*
 * Turns a CLI11 command description into the text of a bash completion script. bashCompletion
 * writes fixed helper functions and a function that finds the first subcommand word typed, then a
 * case with one branch per subcommand and a '' branch for the top command; writeCommand writes
 * each branch's body. valueCompletion maps an option's type name to the helper to call.
 * isPlainWord keeps validator words to letters, digits, '-', '_' and '.', so that they can go into
 * single quotes and case patterns as they are.
 */
#include "cli/completion.h"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <vector>

#include "cli/help.h"

namespace qx {
namespace {

// Words that a shell takes as they are, unquoted in a case pattern and
// inside single quotes alike.
bool isPlainWord(const std::string& word) {
  if (word.empty()) return false;
  for (const char c : word) {
    // A word with any other character, such as "$(rm)", is dropped, not escaped.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// The separator goes only between words; an empty list gives an empty string.
std::string join(const std::vector<std::string>& words, char separator) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

std::vector<std::string> optionNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  return names;
}

// The shell command that completes a value of the option, from its kind of
// value: "<kind>" or "<kind>:<word>|<word>..." (a validator's list). Empty
// when nothing is offered.
std::string valueCompletion(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  const size_t colon = type.find(':');
  const std::string kind = type.substr(0, colon);
  // File and folder kinds are checked before any list, so such a kind completes names even with a
  // list attached.
  if (kind == kValueFile) return "_qxconvert_files";
  if (kind == kValueFolder) return "_qxconvert_folders";
  if (colon == std::string::npos) return {};
  std::vector<std::string> words;
  std::istringstream list(type.substr(colon + 1));
  // For "<kind>:x|y" this reads x and y, giving _qxconvert_words 'x y'. When every word is
  // dropped, nothing is offered.
  for (std::string word; std::getline(list, word, '|');) {
    if (isPlainWord(word)) words.push_back(word);
  }
  return words.empty() ? std::string() : "_qxconvert_words '" + join(words, ' ') + "'";
}

// The body of one command's case: values of its options, then option names
// for a word starting with "-", else its positional.
void writeCommand(const CLI::App& command, std::ostream& out) {
  std::vector<std::string> names;
  std::string positional;
  out << "      case $prev in\n";
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) {
      // Only the first positional counts. ":" marks it taken when it offers nothing, so a later
      // positional is never used.
      if (positional.empty()) positional = valueCompletion(*option);
      if (positional.empty()) positional = ":";
      continue;
    }
    const std::vector<std::string> optionWords = optionNames(*option);
    names.insert(names.end(), optionWords.begin(), optionWords.end());
    // A flag's names are already in the word list, but it gets no $prev arm, as no value follows
    // it.
    if (option->get_expected_max() == 0) continue;  // a flag
    const std::string value = valueCompletion(*option);
    out << "        " << join(optionWords, '|') << ") " << (value.empty() ? ":" : value)
        << "; return ;;\n";
  }
  out << "      esac\n";
  std::vector<std::string> words;
  // Subcommand names come before option names; for the top command these are what is offered.
  for (const CLI::App* sub : command.get_subcommands({})) words.push_back(sub->get_name());
  words.insert(words.end(), names.begin(), names.end());
  const std::string wordList = "_qxconvert_words '" + join(words, ' ') + "'";
  // With a positional to complete, option names are offered only for a word starting with "-".
  if (positional.empty() || positional == ":") {
    out << "      " << wordList << "\n";
  } else {
    out << "      if [[ $cur == -* ]]; then " << wordList << "; else " << positional << "; fi\n";
  }
}

}  // namespace

std::string bashCompletion(const CLI::App& app) {
  const std::string name = app.get_name();
  std::vector<std::string> commands;
  for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());

  std::ostringstream out;
  out << "# bash completion for " << name << ": source it, or put it in\n"
      << "# ~/.local/share/bash-completion/completions/" << name << "\n"
      << "_qxconvert_words() { mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$cur\"); }\n"
      << "_qxconvert_files() {\n"
      << "  compopt -o filenames 2>/dev/null\n"
      << "  mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      << "}\n"
      << "_qxconvert_folders() {\n"
      << "  compopt -o filenames 2>/dev/null\n"
      << "  mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
      << "}\n"
      << "_" << name << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  # --option=value: the shell makes \"=\" a word of its own.\n"
      << "  if [[ $cur == = ]]; then\n"
      << "    cur=\n"
      << "  elif [[ $prev == = ]]; then\n"
      << "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
      << "  fi\n"
      << "  local command= i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case ${COMP_WORDS[i]} in\n"
      << "      " << join(commands, '|') << ") command=${COMP_WORDS[i]}; break ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  COMPREPLY=()\n"
      << "  case $command in\n"
      << "    '')\n";
  // The top command's body goes under '', the branch taken when no subcommand word precedes the
  // cursor.
  writeCommand(app, out);
  out << "      ;;\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    out << "    " << sub->get_name() << ")\n";
    writeCommand(*sub, out);
    out << "      ;;\n";
  }
  out << "  esac\n"
      << "}\n"
      << "complete -F _" << name << " " << name << "\n";
  return out.str();
}

}  // namespace qx
