// A private folder for a test or a benchmark, removed with all it holds when
// the object goes; and whole-file reads of what programs wrote there.
#pragma once

#include <string>

class CTempDir {
public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& Root() const { return m_strRoot; }
  std::string Path(const std::string& strName) const { return m_strRoot + "/" + strName; }

private:
  std::string m_strRoot;
};

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& strPath);
