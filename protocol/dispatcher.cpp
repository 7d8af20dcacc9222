// The reader of everything the device sends: on each timer tick it empties
// the input queue, records the device's replies for the worker and answers
// what a peer asks of the program.
#include "app/vantor_updator_dlg.h"

#include "protocol/data_block.h"
#include "protocol/sysex_catalogue.h"

#include <algorithm>
#include <cstring>

void CVantorUpdatorDlg::RecordIdentityReply(const uint8_t* pMsg, uint32_t nLength) {
  // Counted and signalled in one step under the lock: a worker that finds
  // the count moved (under the same lock) also finds the signal given.
  std::lock_guard<std::mutex> lock(m_identityLock);
  m_identityReply.nLength = std::min(nLength, IDENTITY_REPLY_LENGTH);
  std::memcpy(m_identityReply.abyBytes, pMsg, m_identityReply.nLength);
  ++m_nIdentityReplies;
  m_pDoneEvent->Set();
}

IdentityReplyRecord CVantorUpdatorDlg::IdentityReply() {
  std::lock_guard<std::mutex> lock(m_identityLock);
  return m_identityReply;
}

void CVantorUpdatorDlg::PollTimerProc(uint32_t /*nTimerId*/, uint32_t /*nMsg*/, uintptr_t nUser,
                                      uintptr_t /*nParam1*/, uintptr_t /*nParam2*/) {
  reinterpret_cast<CVantorUpdatorDlg*>(nUser)->PollInbound();
}

void CVantorUpdatorDlg::PollInbound() {
  // A message shorter than the bytes its form reads is not recognised, so
  // that no byte past its end is read.
  uint32_t nLength = 0;
  while (const uint8_t* pMsg = m_midiIn.PeekSysEx(&nLength)) {
    if (nLength >= FORM_BYTES && pMsg[0] == SYSEX_START) {
      if (pMsg[1] == MANUFACTURER_ID && pMsg[MODEL_CODE_BYTE] == g_modelCode) {
        switch (pMsg[COMMAND_BYTE]) {
        case CMD_REPLY:
          if (nLength >= REPLY_BYTES) {
            m_nReplyStatus = pMsg[REPLY_STATUS_BYTE];
            m_pDoneEvent->Set();
          }
          break;
        case CMD_DATA_BLOCK:
          m_nReplyStatus = STATUS_OK;
          m_pDoneEvent->Set();
          break;
        case CMD_BLOCK_REQUEST:
          if (CBlockRange range; ReadBlockHeader(pMsg, nLength, range))
            SendBlock(static_cast<int32_t>(range.m_nAddress),
                      static_cast<int32_t>(range.m_nLength));
          break;
        case CMD_ERASE:
        case CMD_FINISH:
        case CMD_RESERVED5:
          SendReply(STATUS_OK);
          break;
        default:
          SendReply(STATUS_REJECTED);
          break;
        }
      } else if (pMsg[1] == UNIVERSAL_NON_REAL_TIME && pMsg[3] == GENERAL_INFORMATION) {
        switch (pMsg[IDENTITY_SUB_ID_BYTE]) {
        case IDENTITY_REQUEST:
          SendIdentityReply();
          break;
        case IDENTITY_REPLY:
          if (nLength >= IDENTITY_REPLY_BYTES) {
            // Recorded before the signal: the worker it releases reads them.
            m_nReplyStatus = STATUS_OK;
            m_byReportedModel = pMsg[IDENTITY_MODEL_BYTE];
            RecordIdentityReply(pMsg, nLength);
          }
          break;
        default:
          SendReply(STATUS_REJECTED);
          break;
        }
      }
    }
    m_midiIn.PopSysEx();
  }
}
