// The command line of every program, in the forms people who use amidi and
// fwupdmgr type: "--name value", "--name=value", "-x value", "-xvalue",
// clustered flags ("-yq"), and "--" before arguments that are not options.
// A stray argument, an unknown option, a missing value, a value given to a
// flag and a second use of a single option are refused with a message.
#pragma once

#include <string>
#include <vector>

struct COptionForm {
  const char* pszLong; // without the dashes
  char chShort;        // 0: no short form
  bool bTakesValue;
  bool bRepeatable;
};

struct COptionUse {
  int nIndex; // into the table
  std::string strValue;
};

// Reads argv[1..argc-1] against the table; false, with strError set (e.g.
// "unexpected argument foo"), on the first argument it refuses.
bool ParseCommandLine(int argc, const char* const* argv, const std::vector<COptionForm>& forms,
                      std::vector<COptionUse>& uses, std::string& strError);

// The spelling of an option for messages: "--port".
std::string OptionName(const COptionForm& form);
