// The command line of every program, in the forms people who use amidi and
// fwupdmgr type: "--name value", "--name=value", "-x value", "-xvalue",
// clustered flags ("-yq"), and "--" before arguments that are not options.
// A stray argument, an unknown option, a missing value, a value given to a
// flag and a second use of a single option are refused with a message.
//
// Each program's options are one table. A row holds an option's forms, the
// name of its value, its help lines and what it does to the program's
// options; the parser, the help text, the synopsis and the options that
// exclude each other are all read from it, so an option is written once.
#pragma once

#include <string>
#include <vector>

// What reading a command line asks the program to do.
enum class OptionAnswer { Run, Help, Version, Usage };

struct COptionForm {
  const char* pszLong;            // without the dashes
  char chShort = 0;               // 0: no short form
  const char* pszValue = nullptr; // the value's name in the help ("PORT"); nullptr: a flag
  bool bRepeatable = false;
  const char* pszHelp = "";       // its help, wrapped to fit 80 columns
  // Help and Version answer on their own, whatever else is given.
  OptionAnswer answer = OptionAnswer::Run;
  const char* pszExcludes = nullptr; // long names of the options it excludes, ' ' between
  const char* pszHeading = nullptr;  // begins a group of the help ("Faults")
  // Taken even when another option answers on its own: --version shows the
  // firmware file given.
  bool bTakenWithAnswer = false;
};

// A row of a program's table: the form, and how its use is taken into the
// program's options. The taker refuses a value by returning false, with
// strError set or left empty for the common message. nullptr for the
// options that answer on their own.
template <class TOptions>
struct COption {
  COptionForm form;
  bool (*pfnTake)(TOptions& options, const std::string& strValue, std::string& strError) =
      nullptr;
};

template <class TOptions>
using COptionTable = std::vector<COption<TOptions>>;

// Takers for the plain cases: a flag set, a value kept as given.
template <class TOptions, bool TOptions::*pbFlag>
bool TakeFlag(TOptions& options, const std::string&, std::string&) {
  options.*pbFlag = true;
  return true;
}
template <class TOptions, std::string TOptions::*pstrText>
bool TakeText(TOptions& options, const std::string& strValue, std::string&) {
  options.*pstrText = strValue;
  return true;
}

// A value that may not be empty: a file's name.
template <class TOptions, std::string TOptions::*pstrText>
bool TakeFileName(TOptions& options, const std::string& strValue, std::string&) {
  options.*pstrText = strValue;
  return !strValue.empty();
}

struct COptionUse {
  int nIndex; // into the table
  std::string strValue;
};

// Reads argv[1..argc-1] against the forms; false, with strError set (e.g.
// "unexpected argument foo"), on the first argument it refuses.
bool ParseCommandLine(int argc, const char* const* argv, const std::vector<COptionForm>& forms,
                      std::vector<COptionUse>& uses, std::string& strError);

// The first of the options given that answers on its own, else Run.
OptionAnswer AnswerOf(const std::vector<COptionForm>& forms, const std::vector<COptionUse>& uses);

// False, with strError set, when two options given exclude each other.
bool CheckExclusions(const std::vector<COptionForm>& forms, const std::vector<COptionUse>& uses,
                     std::string& strError);

// The spelling of an option for messages: "--port".
std::string OptionName(const COptionForm& form);

// Every line of a help text or a message fits a terminal of this many
// columns.
constexpr size_t TERMINAL_WIDTH = 80;

// strLine (a line begun, or empty), then strText's words wrapped within
// nWidth columns, each line from column nColumn on (spaces before); every
// line ends in a newline.
std::string WrapWords(std::string strLine, const std::string& strText, size_t nColumn,
                      size_t nWidth = TERMINAL_WIDTH);

// The options' part of a help text: each row's forms ("--port PATH, -p
// PATH"), its help from column nColumn wrapped within 80 columns (the forms
// on a line of their own when they reach it), and the headings of the
// groups ("Faults:").
std::string OptionsHelp(const std::vector<COptionForm>& forms, size_t nColumn);

// A synopsis of the options that do not answer on their own, after
// strPrefix ("  korvex-update "), wrapped within 80 columns under it:
// "[--in PORT]", "[--list | --identify]" for a pair that excludes only each
// other, "[--port PATH]..." for one that may be repeated.
std::string OptionsSynopsis(const std::vector<COptionForm>& forms, const std::string& strPrefix);

template <class TOptions>
std::vector<COptionForm> FormsOf(const COptionTable<TOptions>& table) {
  std::vector<COptionForm> forms;
  for (const COption<TOptions>& option : table)
    forms.push_back(option.form);
  return forms;
}

// Reads the command line into options: an option that answers on its own
// answers whatever else is given; else every use is taken in order, then
// the exclusions are checked. Usage with strError set when the line is
// wrong.
template <class TOptions>
OptionAnswer ReadCommandLine(int argc, const char* const* argv, const COptionTable<TOptions>& table,
                             TOptions& options, std::string& strError) {
  const std::vector<COptionForm> forms = FormsOf(table);
  std::vector<COptionUse> uses;
  if (!ParseCommandLine(argc, argv, forms, uses, strError))
    return OptionAnswer::Usage;
  const OptionAnswer answer = AnswerOf(forms, uses);
  for (const COptionUse& use : uses) {
    const COption<TOptions>& option = table[size_t(use.nIndex)];
    if (answer != OptionAnswer::Run && !option.form.bTakenWithAnswer)
      continue;
    if (!option.pfnTake(options, use.strValue, strError)) {
      if (strError.empty())
        strError = OptionName(option.form) + " needs a valid value, not '" + use.strValue +
                   "' (see --help)";
      return OptionAnswer::Usage;
    }
  }
  if (answer != OptionAnswer::Run)
    return answer;
  return CheckExclusions(forms, uses, strError) ? OptionAnswer::Run : OptionAnswer::Usage;
}
