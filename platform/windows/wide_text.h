// Texts between our UTF-8 and the UTF-16 of the Windows interfaces.
#pragma once

#include <string>

std::wstring WideFromUtf8(const std::string& strText);
std::string Utf8FromWide(const wchar_t* pszText);
