// Texts between our UTF-8 and the UTF-16 of the Windows interfaces.
#pragma once

#include <string>
#include <vector>

std::wstring WideFromUtf8(const std::string& strText);
std::string Utf8FromWide(const wchar_t* pszText);

// Writes UTF-8 text to a C runtime descriptor (standard output or error).
// A console is given the text's characters (WriteConsoleW), which it shows
// whatever its code page; a file or a pipe takes the bytes as they are.
// The count of bytes taken, or -errno.
long long WriteUtf8(int fd, const char* pData, size_t nCount);

// The program's arguments in UTF-8, in argv's form. The runtime's argv is in
// the ANSI code page, which turns what it cannot spell into "?"; these are
// read from the wide command line, and are the runtime's only when that
// cannot be split.
class CUtf8Arguments {
public:
  CUtf8Arguments(int argc, const char* const* argv);
  CUtf8Arguments(const CUtf8Arguments&) = delete;
  CUtf8Arguments& operator=(const CUtf8Arguments&) = delete;

  int Count() const { return static_cast<int>(m_arguments.size()); }
  const char* const* Values() const { return m_values.data(); }

private:
  std::vector<std::string> m_arguments;
  std::vector<const char*> m_values; // into m_arguments, a null after the last
};
