// What the dialogs (Qt, Windows and the web page) share beyond the window
// seam: the texts they show beside the system's own, and the firmware file
// an owner chooses in them.
#pragma once

#include "engine/update_event.h"
#include "protocol/firmware_image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CVantorUpdatorDlg;

// The percentage under the progress bar at nPos of nLower..nUpper: "37%",
// rounded down, so that 100% means every byte; empty for an empty range.
std::string PercentText(int nPos, int nLower, int nUpper);

// What the image that Execute sends is, under "Firmware file...": a file's
// name, size and SHA-256, the built-in image's, or that the built-in one is
// the placeholder and the firmware file is to be chosen.
std::string FirmwareInfoText(const CFirmwareImage& image);

// Makes the file at strPath the image of the hub's next update (and of the
// About box), read once with the checks of --firmware. Empty when it was
// taken; else the refusal: what is wrong with the file (the image stays as
// it was), or "In Progress." while an update runs.
std::string TakeFirmwareFile(CVantorUpdatorDlg& hub, const std::string& strPath);
// The same for nSize bytes already read from the file named strName (the
// web page reads the chosen file itself): only the size can be wrong.
std::string TakeFirmwareFile(CVantorUpdatorDlg& hub, const std::string& strName,
                             const uint8_t* pData, size_t nSize);

// The text an error box of a dialog shows for nTextId: the system's text,
// but for the placeholder's refusal the dialogs' own, which says to choose
// the firmware file.
std::string DialogErrorText(int nTextId, const std::string& strText);
// The line under a failed update's box: what the Korvex was left with and
// what to do next.
std::string FailureDetail(const CUpdateEvent& failed);

// The question before closing mid-update, naming the image being written.
std::string StopQuestionText(const CFirmwareImage& image);
