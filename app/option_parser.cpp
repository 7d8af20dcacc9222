#include "app/option_parser.h"

namespace {

int FindLong(const std::vector<COptionSpec>& specs, const std::string& strName) {
  for (size_t i = 0; i < specs.size(); ++i)
    if (strName == specs[i].pszLong)
      return int(i);
  return -1;
}

int FindShort(const std::vector<COptionSpec>& specs, char ch) {
  for (size_t i = 0; i < specs.size(); ++i)
    if (specs[i].chShort != 0 && specs[i].chShort == ch)
      return int(i);
  return -1;
}

} // namespace

std::string OptionName(const COptionSpec& spec) { return std::string("--") + spec.pszLong; }

bool ParseCommandLine(int argc, const char* const* argv, const std::vector<COptionSpec>& specs,
                      std::vector<COptionUse>& uses, std::string& strError) {
  uses.clear();
  std::vector<int> counts(specs.size(), 0);
  const auto Use = [&](int nIndex, const std::string& strValue) {
    if (++counts[size_t(nIndex)] > 1 && !specs[size_t(nIndex)].bRepeatable) {
      strError = OptionName(specs[size_t(nIndex)]) + " is given twice";
      return false;
    }
    uses.push_back({nIndex, strValue});
    return true;
  };
  bool bOptionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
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
      const std::string strName = strArg.substr(2, nEquals == std::string::npos ? nEquals : nEquals - 2);
      const int nIndex = FindLong(specs, strName);
      if (nIndex < 0) {
        strError = "unknown option --" + strName;
        return false;
      }
      const COptionSpec& spec = specs[size_t(nIndex)];
      std::string strValue;
      if (nEquals != std::string::npos) {
        if (!spec.bTakesValue) {
          strError = OptionName(spec) + " takes no value";
          return false;
        }
        strValue = strArg.substr(nEquals + 1);
      } else if (spec.bTakesValue) {
        if (i + 1 >= argc) {
          strError = OptionName(spec) + " needs a value";
          return false;
        }
        strValue = argv[++i];
      }
      if (!Use(nIndex, strValue))
        return false;
      continue;
    }
    // One or more short options; one that takes a value takes the rest of
    // the argument, or the next one.
    for (size_t n = 1; n < strArg.size(); ++n) {
      const int nIndex = FindShort(specs, strArg[n]);
      if (nIndex < 0) {
        strError = std::string("unknown option -") + strArg[n];
        return false;
      }
      const COptionSpec& spec = specs[size_t(nIndex)];
      std::string strValue;
      if (spec.bTakesValue) {
        if (n + 1 < strArg.size()) {
          strValue = strArg.substr(n + 1);
        } else if (i + 1 < argc) {
          strValue = argv[++i];
        } else {
          strError = OptionName(spec) + " needs a value";
          return false;
        }
        n = strArg.size();
      }
      if (!Use(nIndex, strValue))
        return false;
    }
  }
  return true;
}
