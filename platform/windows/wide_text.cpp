#include "platform/windows/wide_text.h"

#include <windows.h>
#include <shellapi.h>

std::wstring WideFromUtf8(const std::string& strText) {
  if (strText.empty())
    return std::wstring();
  const int nChars = MultiByteToWideChar(CP_UTF8, 0, strText.data(),
                                         static_cast<int>(strText.size()), nullptr, 0);
  std::wstring strWide(static_cast<size_t>(nChars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()),
                      strWide.data(), nChars);
  return strWide;
}

std::string Utf8FromWide(const wchar_t* pszText) {
  const int nBytes = WideCharToMultiByte(CP_UTF8, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
  if (nBytes <= 1)
    return std::string();
  std::string strText(static_cast<size_t>(nBytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, pszText, -1, strText.data(), nBytes, nullptr, nullptr);
  strText.resize(static_cast<size_t>(nBytes - 1));
  return strText;
}

CUtf8Arguments::CUtf8Arguments(int argc, const char* const* argv) {
  int nCount = 0;
  if (LPWSTR* ppArgs = CommandLineToArgvW(GetCommandLineW(), &nCount)) {
    for (int i = 0; i < nCount; ++i)
      m_arguments.push_back(Utf8FromWide(ppArgs[i]));
    LocalFree(ppArgs);
  } else {
    m_arguments.assign(argv, argv + argc);
  }
  for (const std::string& strArgument : m_arguments)
    m_values.push_back(strArgument.c_str());
  m_values.push_back(nullptr);
}
