/*
 * Matches arguments against a table of option forms and records each use as a table index and a
 * value. Long and short spellings share one check for repeats, and the first refused argument ends
 * the parse.
 */
#include "app/option_parser.h"

namespace {

// Only the full name matches; "--sim" does not find "simulate".
int FindLong(const std::vector<COptionForm>& forms, const std::string& strName) {
  for (size_t i = 0; i < forms.size(); ++i)
    if (strName == forms[i].pszLong)
      return int(i);
  return -1;
}

int FindShort(const std::vector<COptionForm>& forms, char ch) {
  for (size_t i = 0; i < forms.size(); ++i)
    if (forms[i].chShort != 0 && forms[i].chShort == ch)
      return int(i);
  return -1;
}

} // namespace

std::string OptionName(const COptionForm& form) { return std::string("--") + form.pszLong; }

bool ParseCommandLine(int argc, const char* const* argv, const std::vector<COptionForm>& forms,
                      std::vector<COptionUse>& uses, std::string& strError) {
  // After a refusal, uses still holds the options read before it.
  uses.clear();
  std::vector<int> counts(forms.size(), 0);
  const auto Use = [&](int nIndex, const std::string& strValue) {
    // Counts by table index, so "-h --help" is the same option given twice.
    if (++counts[size_t(nIndex)] > 1 && !forms[size_t(nIndex)].bRepeatable) {
      strError = OptionName(forms[size_t(nIndex)]) + " is given twice";
      return false;
    }
    uses.push_back({nIndex, strValue});
    return true;
  };
  bool bOptionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    // A lone "-" is too short to be an option and is refused, as is whatever follows "--".
    if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
      strError = "unexpected argument " + strArg;
      return false;
    }
    if (strArg == "--") {
      bOptionsEnded = true;
      continue;
    }
    if (strArg[1] == '-') {
      const size_t nEquals = strArg.find('=');
      // For "--port=/dev/x" the "=" is at 6, so 4 characters from position 2 give "port"; without
      // "=", the count npos takes the rest.
      const std::string strName = strArg.substr(2, nEquals == std::string::npos ? nEquals : nEquals - 2);
      const int nIndex = FindLong(forms, strName);
      if (nIndex < 0) {
        strError = "unknown option --" + strName;
        return false;
      }
      const COptionForm& form = forms[size_t(nIndex)];
      std::string strValue;
      if (nEquals != std::string::npos) {
        // Even "--help=" is refused: the sign counts, not the length of the value.
        if (!form.bTakesValue) {
          strError = OptionName(form) + " takes no value";
          return false;
        }
        strValue = strArg.substr(nEquals + 1);
      } else if (form.bTakesValue) {
        if (i + 1 >= argc) {
          strError = OptionName(form) + " needs a value";
          return false;
        }
        // The next argument is taken whatever it looks like: "--port --help" gives the path
        // "--help". Advancing i keeps it from being read again as an option.
        strValue = argv[++i];
      }
      if (!Use(nIndex, strValue))
        return false;
      continue;
    }
    // One or more short options; one that takes a value takes the rest of
    // the argument, or the next one.
    for (size_t n = 1; n < strArg.size(); ++n) {
      const int nIndex = FindShort(forms, strArg[n]);
      if (nIndex < 0) {
        strError = std::string("unknown option -") + strArg[n];
        return false;
      }
      const COptionForm& form = forms[size_t(nIndex)];
      std::string strValue;
      if (form.bTakesValue) {
        if (n + 1 < strArg.size()) {
          // In "-p/dev/x" the value starts right after the letter; an "=" there would be part of
          // it.
          strValue = strArg.substr(n + 1);
        } else if (i + 1 < argc) {
          strValue = argv[++i];
        } else {
          strError = OptionName(form) + " needs a value";
          return false;
        }
        // The value used up the argument, so the loop over its letters must end.
        n = strArg.size();
      }
      if (!Use(nIndex, strValue))
        return false;
    }
  }
  return true;
}
