/*
 * Each conversion calls Windows twice: once for the needed size, once to fill a string of that
 * size.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

std::wstring WideFromUtf8(const std::string& strText) {
  if (strText.empty())
    return std::wstring();
  // With the length given, the count includes no terminator.
  const int nChars = MultiByteToWideChar(CP_UTF8, 0, strText.data(),
                                         static_cast<int>(strText.size()), nullptr, 0);
  std::wstring strWide(static_cast<size_t>(nChars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()),
                      strWide.data(), nChars);
  return strWide;
}

std::string Utf8FromWide(const wchar_t* pszText) {
  const int nBytes = WideCharToMultiByte(CP_UTF8, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator here: 1 means an empty text, 0 a failed conversion.
  if (nBytes <= 1)
    return std::string();
  std::string strText(static_cast<size_t>(nBytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, pszText, -1, strText.data(), nBytes, nullptr, nullptr);
  strText.resize(static_cast<size_t>(nBytes - 1));
  return strText;
}
