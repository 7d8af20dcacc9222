// Plays an arbitrary device against a whole update: the program's messages
// go to a device whose answers come from the input, as bytes through the
// virtual backend's byte reader, the input port, the dispatcher and the
// worker. Time is the harness's: a wait with a limit ends as soon as the
// device has said what it says to the message (its answer is delivered
// before the send returns), and a wait without a limit that the device
// leaves unanswered ends as the owner closing the window would. Checks that
// every data block sent lies inside the image and carries the image's bytes
// with their CRC, that the update ends, and that it sends no more than the
// sequence allows.
//
// The input is a list of answers, one taken for each message the program
// sends: a byte whose low two bits say what (0: the bytes that follow, after
// a length byte; 1: a reply with the status in the next byte; 2: an identity
// reply with the model code in the next byte; 3: nothing), then its operands.
#include "app/vantor_updator_dlg.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/silent_window.h"
#include "platform/virtual/virtual_midi.h"
#include "protocol/block_codec.h"
#include "protocol/data_block.h"
#include "protocol/firmware_image.h"
#include "protocol/sysex_catalogue.h"
#include "protocol/update_sequence.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The device: answers each message with the input's next answer, and checks
// every data block against the image.
class CScriptedDevice : public CVirtualDeviceModel {
public:
  explicit CScriptedDevice(CVirtualMidiBackend& backend) : m_backend(backend) {
    for (uint32_t nOffset = 0; nOffset < IMAGE_SIZE; nOffset += BLOCK_LENGTH)
      m_anBlockCrc[nOffset / BLOCK_LENGTH] = Crc32NoFinal(
          LocateFirmwareImage() + nOffset, std::min<uint32_t>(BLOCK_LENGTH, IMAGE_SIZE - nOffset));
  }

  void Begin(const uint8_t* pData, size_t nSize) {
    m_pScript = pData;
    m_nLeft = nSize;
    m_nMessages = 0;
  }
  int Messages() const { return m_nMessages; }

  void OnLongMsg(const uint8_t* pData, uint32_t nCount) override {
    ++m_nMessages;
    Check(IsWholeSysEx(pData, nCount));
    if (nCount > 4 && pData[1] == MANUFACTURER_ID)
      m_byModel = pData[MODEL_CODE_BYTE];
    if (nCount > 4 && pData[1] == MANUFACTURER_ID && pData[4] == CMD_DATA_BLOCK)
      CheckBlock(pData, nCount);
    Answer();
  }

  int m_nDevice = -1;

private:
  void CheckBlock(const uint8_t* pData, uint32_t nCount) {
    CBlockRange range;
    Check(nCount >= BLOCK_MESSAGE_OVERHEAD && ReadBlockHeader(pData, nCount, range));
    const uint32_t nAddress = range.m_nAddress;
    const uint32_t nLength = range.m_nLength;
    // Inside the image, in 64-bit arithmetic.
    Check(nAddress >= FLASH_BASE && uint64_t(nAddress) + nLength <= FLASH_END);
    const int32_t nPacked = int32_t(nCount - BLOCK_MESSAGE_OVERHEAD);
    Check(nLength <= uint32_t(MAX_BLOCK_LENGTH) && nPacked == PackedLength(int32_t(nLength)));
    const uint8_t* pPacked = pData + BLOCK_HEADER_BYTES;
    const int32_t nUnpacked = Unpack7(m_block, pPacked, nPacked);
    Check(nUnpacked == int32_t(nLength));
    const uint32_t nOffset = nAddress - FLASH_BASE;
    const uint8_t* pImage = LocateFirmwareImage() + nOffset;
    Check(std::memcmp(m_block, pImage, nLength) == 0);
    // The update's own blocks' CRCs are worked out once.
    const bool bSequenceBlock = nOffset % BLOCK_LENGTH == 0 &&
                                nLength == std::min<uint32_t>(BLOCK_LENGTH, IMAGE_SIZE - nOffset);
    const uint32_t nCrc = bSequenceBlock ? m_anBlockCrc[nOffset / BLOCK_LENGTH]
                                         : Crc32NoFinal(pImage, nLength);
    Check(Read7BitField(pPacked + nPacked, BLOCK_CRC_GROUPS) == nCrc);
  }

  uint8_t Take() {
    if (m_nLeft == 0)
      return 0;
    --m_nLeft;
    return *m_pScript++;
  }

  void Answer() {
    if (m_nLeft == 0)
      return; // a device that has said all it says
    const uint8_t byOp = Take();
    std::vector<uint8_t> answer;
    switch (byOp & 3) {
    case 0: {
      const size_t nLength = std::min<size_t>(Take(), m_nLeft);
      answer.assign(m_pScript, m_pScript + nLength);
      m_pScript += nLength;
      m_nLeft -= nLength;
      break;
    }
    case 1:
      answer = {SYSEX_START, MANUFACTURER_ID, DEVICE_CHANNEL, m_byModel, CMD_REPLY,
                uint8_t(Take() & 0x7F), SYSEX_END};
      break;
    case 2:
      answer = {SYSEX_START, UNIVERSAL_NON_REAL_TIME, DEVICE_CHANNEL, GENERAL_INFORMATION,
                IDENTITY_REPLY, MANUFACTURER_ID, uint8_t(Take() & 0x7F), 0x00, 0x00, 0x00,
                '1', '0', '0', '0', SYSEX_END};
      break;
    default:
      return;
    }
    // Delivered to the program's input before the send returns.
    m_backend.Transmit(m_nDevice, answer);
    Check(m_backend.Flush(60000));
  }

  CVirtualMidiBackend& m_backend;
  // The model code the hub's command messages carry: its replies carry it.
  std::atomic<uint8_t> m_byModel{ACCEPTED_MODEL_CODES[0]};
  const uint8_t* m_pScript = nullptr;
  size_t m_nLeft = 0;
  int m_nMessages = 0;
  uint8_t m_block[PackedLength(MAX_BLOCK_LENGTH)];
  uint32_t m_anBlockCrc[(IMAGE_SIZE + BLOCK_LENGTH - 1) / BLOCK_LENGTH];
};

// The hub's completion event with the harness's time.
class CHarnessEvent : public CEvent {
public:
  bool Wait(uint32_t nTimeoutMs) override {
    if (CEvent::Wait(0))
      return true;
    m_pDlg->PollInbound(); // the dispatcher's tick: everything the device said is queued
    if (CEvent::Wait(0))
      return true;
    if (nTimeoutMs != WAIT_INFINITE)
      return false; // the limit has passed: nothing more is coming
    // Nothing will end this wait: the owner closes the window.
    m_pDlg->Update().Stop();
    return true;
  }
  CVantorUpdatorDlg* m_pDlg = nullptr;
};

struct Rig {
  Rig() {
    device.m_nDevice = backend.AddDevice("USB Audio Device", "USB Audio Device");
    backend.Attach(device.m_nDevice, &device);
    dlg.OnInitDialog();
    dlg.m_timer.Stop(); // the harness ticks
    auto pEvent = std::make_unique<CHarnessEvent>();
    pEvent->m_pDlg = &dlg;
    dlg.m_pDoneEvent = std::move(pEvent);
  }
  CVirtualMidiBackend backend;
  CScriptedDevice device{backend};
  CSilentWindow window;
  UpdateTiming timing{1, 0, 1}; // limits that the harness's time decides anyway; no pause
  CVantorUpdatorDlg dlg{backend, window, 1, timing};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static Rig* s_pRig = new Rig; // one hub, one backend thread, for the whole run
  CVantorUpdatorDlg& dlg = s_pRig->dlg;
  // The protocol state as at program start.
  dlg.SetModelCode(ACCEPTED_MODEL_CODES[0]);
  dlg.SetIdentityModel(0);
  s_pRig->device.Begin(pData, nSize);
  Check(dlg.OpenInput());
  dlg.Update().PrepareRun();
  dlg.m_nReplyStatus = STATUS_OK;
  dlg.m_bRunning = true;
  // The worker's whole run, on this thread: no thread per input.
  CVantorUpdatorDlg::UpdateThreadProc(&dlg);
  Check(!dlg.m_bRunning || dlg.Update().IsStopping());
  dlg.EndUpdate();
  // Identity, erase, 36 blocks sent at most seven times each, finish, and
  // one answer to each of the device's own requests (each takes an answer
  // of the input, so there are fewer than it has bytes).
  Check(s_pRig->device.Messages() <= 3 + 36 * MAX_BLOCK_SENDS + int(nSize));
  return 0;
}
