#include "platform/posix/posix_midi.h"

CPosixMidi::CPosixMidi(std::unique_ptr<CMidiDriver> pPorts) : m_pPorts(std::move(pPorts)) {}

std::vector<CMidiDriver*> CPosixMidi::Drivers() {
  if (!m_pPorts)
    return {&m_paths};
  return {&m_paths, m_pPorts.get()};
}

// The paths come first among the drivers, so a path's id is its own.
int CPosixMidi::AddPortPath(const std::string& strPath) { return m_paths.AddPort(strPath); }
