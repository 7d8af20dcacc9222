/*
 * Makes and removes a uniquely named folder, and reads files whole.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

CTempDir::CTempDir() {
  std::string strTemplate = (std::filesystem::temp_directory_path() / "korvex-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place.
  if (mkdtemp(strTemplate.data()))
    m_strRoot = strTemplate;
}

CTempDir::~CTempDir() {
  std::error_code error;
  // The error_code overload reports failures without throwing from the destructor.
  if (!m_strRoot.empty())
    std::filesystem::remove_all(m_strRoot, error);
}

std::string ReadWholeFile(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
