#include "platform/windows/wide_text.h"

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>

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

long long WriteUtf8(int fd, const char* pData, size_t nCount) {
  const intptr_t nHandle = _get_osfhandle(fd);
  HANDLE hStream = reinterpret_cast<HANDLE>(nHandle);
  DWORD nMode = 0;
  if (nHandle == -1 || !GetConsoleMode(hStream, &nMode)) {
    const int nWritten = _write(fd, pData, static_cast<unsigned>(nCount));
    return nWritten < 0 ? -errno : nWritten;
  }
  // A console reads bytes in its output code page, seldom UTF-8.
  const std::wstring strWide = WideFromUtf8(std::string(pData, nCount));
  constexpr size_t MOST_AT_ONCE = 8192; // what every console takes in one call
  for (size_t nDone = 0; nDone < strWide.size();) {
    size_t nPart = std::min(strWide.size() - nDone, MOST_AT_ONCE);
    // A character beyond the BMP is never cut between two calls.
    if (nPart < strWide.size() - nDone && IS_HIGH_SURROGATE(strWide[nDone + nPart - 1]))
      --nPart;
    DWORD nWritten = 0;
    if (!WriteConsoleW(hStream, strWide.data() + nDone, static_cast<DWORD>(nPart), &nWritten,
                       nullptr) ||
        nWritten == 0)
      return -EIO;
    nDone += nWritten;
  }
  return static_cast<long long>(nCount);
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
