// The simulated Korvex: the device side of the update protocol, with a model
// of its flash window and faults that tests switch on. It knows no transport:
// it takes whole System Exclusive messages and hands its own messages, each
// with a delay, to a CKorvexLink.
#pragma once

#include "protocol/data_block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Where the simulated device's messages go.
class CKorvexLink {
public:
  virtual ~CKorvexLink() = default;
  // One message as it goes on the wire (junk and real-time bytes included),
  // to reach the program after nDelayMs. Called with the simulator's lock
  // held: it must not call back into the simulator.
  virtual void Send(const uint8_t* pData, size_t nCount, uint32_t nDelayMs) = 0;
};

// Status bytes of the device's reply messages.
constexpr uint8_t SIM_STATUS_OK = 0;
constexpr uint8_t SIM_STATUS_BAD_LENGTH = 1;     // message length does not match its length field
constexpr uint8_t SIM_STATUS_OUTSIDE_WINDOW = 2; // range leaves the flash window
constexpr uint8_t SIM_STATUS_BAD_CRC = 3;        // CRC of the unpacked bytes differs
constexpr uint8_t SIM_STATUS_REFUSED = 4;        // refused on request (CKorvexSimOptions::m_refuse)
constexpr uint8_t SIM_STATUS_NOT_UPDATE_MODE = 11;

// The kinds of message the device answers, for per-kind faults.
enum SimMsgKind : int {
  SIM_MSG_IDENTITY, // identity request
  SIM_MSG_ERASE,
  SIM_MSG_BLOCK,    // data block
  SIM_MSG_FINISH,
  SIM_MSG_KINDS,
};

// A fault for the data blocks at one flash address: it applies to the next
// m_nTimes blocks received for that address (resends included).
struct CSimBlockFault {
  uint32_t m_nAddress = 0;
  int m_nTimes = 0;
};

// The device's identity and the faults it shows. The defaults make a
// well-behaved device of model 0x53 in its version-up mode.
struct CKorvexSimOptions {
  // Model code: reported in the identity reply, required at [3] of every
  // command message (others are ignored) and written into the device's own.
  uint8_t m_byModel = 0x53;
  uint8_t m_byFamilyHigh = 0x00;
  uint8_t m_byMemberLow = 0x00;
  uint8_t m_byMemberHigh = 0x00;
  char m_szRevision[5] = "1000"; // four ASCII characters

  // Off: erase, data blocks and finish are answered SIM_STATUS_NOT_UPDATE_MODE
  // and change nothing.
  bool m_bVersionUpMode = true;
  // Status of the reply to finish; the update counts as finished only when it is 0.
  uint8_t m_byFinishStatus = SIM_STATUS_OK;

  // Silence: a silenced message is recorded and otherwise ignored (no effect,
  // no answer).
  bool m_abSilent[SIM_MSG_KINDS] = {};
  // From this received message on (0-based, counting every message
  // received) the device is dead: nothing is acted on or sent. -1: never.
  int m_nSilentFrom = -1;

  // Blocks that pass every check and are refused with m_byRefuseStatus.
  CSimBlockFault m_refuse;
  uint8_t m_byRefuseStatus = SIM_STATUS_REFUSED;
  // Blocks that arrive corrupted: the low bit of their first CRC group is
  // flipped before the check, so they are refused with SIM_STATUS_BAD_CRC.
  CSimBlockFault m_corrupt;

  // Delay of the answer to each kind of message (the erase delay is
  // m_anDelayMs[SIM_MSG_ERASE]); unsolicited requests go with the block delay.
  uint32_t m_anDelayMs[SIM_MSG_KINDS] = {};

  // Unsolicited messages, sent just before the reply to the data block with
  // this 0-based index among the blocks received (-1: never): an identity
  // request, and a block request for the range below.
  int m_nIdentityRequestAfterBlock = -1;
  int m_nBlockRequestAfterBlock = -1;
  uint32_t m_nRequestAddress = 0xA0000;
  uint32_t m_nRequestLength = 0;

  // Wire faults: a real-time clock byte (F8) after every m_nRealTimeEvery
  // bytes inside each outgoing message (0: none), and junk bytes before each.
  int m_nRealTimeEvery = 0;
  std::vector<uint8_t> m_junk;
};

class CKorvexSim {
public:
  // The link must outlive the simulator.
  explicit CKorvexSim(CKorvexLink& link, const CKorvexSimOptions& options = {});
  CKorvexSim(const CKorvexSim&) = delete;
  CKorvexSim& operator=(const CKorvexSim&) = delete;

  // Replaces the options; the refusal and corruption counts start again.
  void SetOptions(const CKorvexSimOptions& options);

  // One whole System Exclusive message from the program. Any thread.
  void Receive(const uint8_t* pData, size_t nCount);

  // Everything received and sent so far, in order. Sent messages are as
  // built, without the junk and real-time bytes added on the wire.
  std::vector<std::vector<uint8_t>> Received() const;
  std::vector<std::vector<uint8_t>> Sent() const;
  // The flash window FLASH_BASE..FLASH_END - 1: zeros (the old firmware)
  // until erased.
  std::vector<uint8_t> Flash() const;
  // True once a finish has been answered 0; an erase clears it.
  bool IsFinished() const;
  // The check result (a SIM_STATUS_ value) of each data block that answered
  // one of our block requests, in order. Such blocks are not written or
  // answered.
  std::vector<uint8_t> RequestAnswers() const;

private:
  void OnErase();
  void OnDataBlock(const uint8_t* pData, size_t nCount);
  void OnFinish();
  // Checks a data-block message whose header holds range and unpacks it
  // into m_block; a SIM_STATUS_ value.
  uint8_t DecodeBlock(const uint8_t* pData, size_t nCount, const CBlockRange& range,
                      bool bCorrupt);
  static bool TakeFault(CSimBlockFault& fault, uint32_t nAddress);
  void SendReply(uint8_t byStatus, uint32_t nDelayMs);
  void SendMessage(const std::vector<uint8_t>& message, uint32_t nDelayMs);
  template <size_t N> void SendMessage(const std::array<uint8_t, N>& message, uint32_t nDelayMs);

  CKorvexLink& m_link;
  mutable std::mutex m_lock; // guards every member below
  CKorvexSimOptions m_options;
  std::vector<std::vector<uint8_t>> m_received;
  std::vector<std::vector<uint8_t>> m_sent;
  std::vector<uint8_t> m_flash;
  std::vector<uint8_t> m_block; // unpacked bytes of the block being checked
  std::vector<uint8_t> m_wire;  // the message being sent, as it goes on the wire
  // Ranges asked for with our block requests and not yet answered.
  std::deque<CBlockRange> m_pendingRequests;
  std::vector<uint8_t> m_requestAnswers;
  int m_nBlocksSeen = 0;
  bool m_bFinished = false;
};
