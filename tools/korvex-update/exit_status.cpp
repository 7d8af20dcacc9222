#include "tools/korvex-update/exit_status.h"

#include "res/texts.h"

#include <cstring>

int ExitStatusForError(const std::string& strError) {
  static const struct {
    const char* pszText;
    int nStatus;
  } s_table[] = {
      {TEXT_CANT_OPEN_MIDI_IN, EXIT_PORT},
      {TEXT_CANT_OPEN_MIDI_OUT, EXIT_PORT},
      {TEXT_TIMEOUT1, EXIT_TIMEOUT},
      {TEXT_TIMEOUT2, EXIT_TIMEOUT},
      {TEXT_ILLEGAL_DEVICE, EXIT_ILLEGAL_DEVICE},
      {TEXT_SET_VERSIONUP_MODE, EXIT_NOT_UPDATE_MODE},
      {TEXT_TRANSFER_ERROR, EXIT_TRANSFER},
      {TEXT_PLACEHOLDER_IMAGE, EXIT_PLACEHOLDER},
  };
  for (const auto& entry : s_table)
    if (strError == entry.pszText)
      return entry.nStatus;
  return EXIT_FAILED;
}
