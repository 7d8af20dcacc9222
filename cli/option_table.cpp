/*
 * Turns a table of option forms into a parser, a help text and a synopsis. ParseCommandLine only
 * records which row was used and with what value, in command-line order; AnswerOf and
 * CheckExclusions then judge that list, and nothing here writes to a program's options. Row
 * indices link the steps, so all of them must be given the same forms in the same order. The help
 * and the synopsis are laid out from the same rows and share one width limit.
 */
#include "cli/option_table.h"

#include <sstream>

namespace {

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
  uses.clear();
  std::vector<int> counts(forms.size(), 0);
  // Counts uses per row, not per spelling, so "-p A --port B" counts as two uses of one option. On
  // refusal, uses keeps the entries recorded before it.
  const auto Use = [&](int nIndex, const std::string& strValue) {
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
    // A lone "-" is refused like a word, and so is whatever follows "--", since no argument here
    // may stand without an option.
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
      // Only the first '=' splits: "--port=a=b" has nEquals 6, so the name is the 4 characters
      // from index 2 and the value is "a=b".
      const std::string strName = strArg.substr(2, nEquals == std::string::npos ? nEquals : nEquals - 2);
      const int nIndex = FindLong(forms, strName);
      if (nIndex < 0) {
        strError = "unknown option --" + strName;
        return false;
      }
      const COptionForm& form = forms[size_t(nIndex)];
      std::string strValue;
      if (nEquals != std::string::npos) {
        if (!form.pszValue) {
          strError = OptionName(form) + " takes no value";
          return false;
        }
        strValue = strArg.substr(nEquals + 1);
      } else if (form.pszValue) {
        if (i + 1 >= argc) {
          strError = OptionName(form) + " needs a value";
          return false;
        }
        // The next argument is taken as it stands, even with a leading dash: "--firmware --paced"
        // names a file "--paced".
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
      if (form.pszValue) {
        if (n + 1 < strArg.size()) {
          strValue = strArg.substr(n + 1);
        } else if (i + 1 < argc) {
          strValue = argv[++i];
        } else {
          strError = OptionName(form) + " needs a value";
          return false;
        }
        // The value used up the rest of the argument, so this ends the cluster loop; otherwise the
        // value's letters would be read as options.
        n = strArg.size();
      }
      if (!Use(nIndex, strValue))
        return false;
    }
  }
  return true;
}

OptionAnswer AnswerOf(const std::vector<COptionForm>& forms, const std::vector<COptionUse>& uses) {
  // Command-line order decides, not table order: "-Vh" answers Version and "-hV" answers Help.
  for (const COptionUse& use : uses)
    if (forms[size_t(use.nIndex)].answer != OptionAnswer::Run)
      return forms[size_t(use.nIndex)].answer;
  return OptionAnswer::Run;
}

namespace {

std::vector<std::string> Words(const char* psz) {
  std::vector<std::string> words;
  // A null pszExcludes gives no words; a string must not be built from a null pointer.
  std::istringstream stream(psz ? psz : "");
  for (std::string strWord; stream >> strWord;)
    words.push_back(strWord);
  return words;
}

bool IsGiven(const std::vector<COptionForm>& forms, const std::vector<COptionUse>& uses,
             const std::string& strLong) {
  for (const COptionUse& use : uses)
    if (strLong == forms[size_t(use.nIndex)].pszLong)
      return true;
  return false;
}

// "--port PATH, -p PATH", as the help shows an option.
std::string FormsText(const COptionForm& form) {
  const std::string strValue = form.pszValue ? std::string(" ") + form.pszValue : std::string();
  std::string strText = OptionName(form) + strValue;
  if (form.chShort != 0)
    strText += std::string(", -") + form.chShort + strValue;
  return strText;
}

// Excludes exactly one option, which excludes nothing, and no other
// exclusion names either: the synopsis shows the two as one choice.
int PartnerOf(const std::vector<COptionForm>& forms, size_t nIndex) {
  const std::vector<std::string> excluded = Words(forms[nIndex].pszExcludes);
  if (excluded.size() != 1)
    return -1;
  const int nPartner = FindLong(forms, excluded[0]);
  if (nPartner < 0 || forms[size_t(nPartner)].pszExcludes)
    return -1;
  // A third option naming either of the two would make "[--a | --b]" tell only part of the rule,
  // so the pair is then shown as separate items.
  for (size_t i = 0; i < forms.size(); ++i)
    for (const std::string& strWord : Words(forms[i].pszExcludes))
      if (i != nIndex && (strWord == excluded[0] || strWord == forms[nIndex].pszLong))
        return -1;
  return nPartner;
}

} // namespace

bool CheckExclusions(const std::vector<COptionForm>& forms, const std::vector<COptionUse>& uses,
                     std::string& strError) {
  for (const COptionForm& form : forms) {
    // One row naming the other is enough, whichever was typed first; the message puts the row that
    // holds the exclusion first.
    if (!IsGiven(forms, uses, form.pszLong))
      continue;
    for (const std::string& strOther : Words(form.pszExcludes)) {
      if (IsGiven(forms, uses, strOther)) {
        strError = OptionName(form) + " and --" + strOther + " exclude each other";
        return false;
      }
    }
  }
  return true;
}

std::string WrapWords(std::string strLine, const std::string& strText, size_t nColumn,
                      size_t nWidth) {
  std::string strLines;
  std::istringstream words(strText);
  for (std::string strWord; words >> strWord;) {
    // Breaks only once the line holds something past nColumn, so a word too long for the width
    // gets a line of its own instead of looping or leaving blank lines. Newlines in the text count
    // as plain spaces.
    if (strLine.size() > nColumn && strLine.size() + 1 + strWord.size() > nWidth) {
      strLines += strLine + "\n";
      strLine.clear();
    }
    if (strLine.size() < nColumn)
      strLine.resize(nColumn, ' ');
    else if (strLine.size() > nColumn)
      strLine += ' ';
    strLine += strWord;
  }
  return strLine.empty() ? strLines : strLines + strLine + "\n";
}

std::string OptionsHelp(const std::vector<COptionForm>& forms, size_t nColumn) {
  std::string strHelp;
  for (const COptionForm& form : forms) {
    if (form.pszHeading)
      strHelp += std::string(form.pszHeading) + ":\n";
    std::string strLine = "  " + FormsText(form);
    // The + 1 keeps at least one space before the help: with nColumn 24, forms of 23 characters
    // stay on the line and forms of 24 get their own.
    if (strLine.size() + 1 > nColumn) {
      strHelp += strLine + "\n";
      strLine.clear();
    }
    strHelp += WrapWords(strLine, form.pszHelp, nColumn);
  }
  return strHelp;
}

std::string OptionsSynopsis(const std::vector<COptionForm>& forms, const std::string& strPrefix) {
  std::vector<bool> shown(forms.size(), false);
  std::string strSynopsis;
  std::string strLine = strPrefix;
  for (size_t i = 0; i < forms.size(); ++i) {
    if (shown[i] || forms[i].answer != OptionAnswer::Run)
      continue;
    const auto Spelled = [&](size_t n) {
      shown[n] = true;
      return OptionName(forms[n]) + (forms[n].pszValue ? std::string(" ") + forms[n].pszValue : "");
    };
    std::string strItem = "[";
    strItem += Spelled(i);
    const int nPartner = PartnerOf(forms, i);
    // The pair is joined only when the excluding row comes first; a partner listed earlier has
    // already been shown alone and must not appear twice.
    if (nPartner >= 0 && !shown[size_t(nPartner)])
      strItem += " | " + Spelled(size_t(nPartner));
    strItem += forms[i].bRepeatable ? "]..." : "]";
    // A line no longer than the prefix has no item yet, so the first item never wraps. For the
    // dialog, the prefix is 22 characters and the items before "[--paced]" bring the line to 69;
    // 69 + 1 + 9 = 79 still fits in 80.
    if (strLine.size() > strPrefix.size() && strLine.size() + 1 + strItem.size() > TERMINAL_WIDTH) {
      strSynopsis += strLine + "\n";
      strLine = std::string(strPrefix.size(), ' ');
    } else if (strLine.size() > strPrefix.size()) {
      strLine += ' ';
    }
    strLine += strItem;
  }
  return strSynopsis + strLine + "\n";
}
