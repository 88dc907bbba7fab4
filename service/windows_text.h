// Text between the service's UTF-8 strings and Windows' wide ones, and
// Windows' error codes in words.
#pragma once

#include <string>

std::wstring wide_text(const std::string& utf8);
std::string utf8_text(const wchar_t* wide);
// The words for a Windows or Winsock error code (the same words as Linux's
// strerror for the common socket errors), with the code.
std::string windows_error_text(unsigned long code);
