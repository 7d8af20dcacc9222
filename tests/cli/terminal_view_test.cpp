// The terminal view of an update's events: what each mode writes.
#include "protocol/update_sequence.h"
#include "res/texts.h"
#include "tools/korvex-update/exit_status.h"
#include "tools/korvex-update/terminal_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A window writing into memory; Output() and Errors() read what it wrote.
class CCapture {
public:
  // The writer calls this function on its own thread, so the lock guards the strings against the
  // test's thread. It takes every write whole, and whatever is not for stream 1 counts as standard
  // error.
  explicit CCapture(TerminalMode mode)
      : m_output(COutputWriter::DEFAULT_CAPACITY,
                 [this](int fd, const char* pData, size_t nCount) -> long long {
                   std::lock_guard<std::mutex> guard(m_lock);
                   (fd == 1 ? m_strOut : m_strErr).append(pData, nCount);
                   return static_cast<long long>(nCount);
                 }),
        m_window(mode, m_output) {}
  // The writer's thread is done with the strings before they go.
  ~CCapture() { m_output.Flush(60000); }
  CTerminalView& Window() { return m_window; }
  std::string Output() {
    // The view only queues its text with the writer; without the flush the string could be read
    // before the last lines have reached it.
    m_output.Flush(60000);
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strOut;
  }
  std::string Errors() {
    m_output.Flush(60000);
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strErr;
  }

private:
  std::mutex m_lock;
  std::string m_strOut;
  std::string m_strErr;
  // The order of these members matters: the strings and the lock are made before the writer whose
  // function uses them, and the view, which writes to m_output, comes last and so goes first.
  COutputWriter m_output;
  CTerminalView m_window;
};

// An event as for the first sending of a block (nSend 1), its flash address following from the
// offset.
CUpdateEvent Event(UpdateEventKind kind, int32_t nOffset = 0) {
  CUpdateEvent event;
  event.kind = kind;
  event.nOffset = nOffset;
  event.nAddress = FLASH_BASE + uint32_t(nOffset);
  event.nSend = 1;
  return event;
}

// The events of a short update: a status, half the progress, the status
// emptied, an error.
void Play(CTerminalView& window) {
  window.OnUpdateEvent(Event(UpdateEventKind::BlockSent, 0));
  // Half of the 327680 bytes, which the views that show progress give as 50% or as the position
  // itself.
  window.OnUpdateEvent(Event(UpdateEventKind::BlockAcknowledged, 163840));
  window.OnUpdateEvent(Event(UpdateEventKind::EraseAnswered));
  // The describer has to be set before the Failed event, as it supplies that error's exit status
  // and words. The quotes and the backslash in the text are there for the JSON mode to escape.
  window.SetDescriber([](const CUpdateEvent& failed) {
    return CErrorReport(ExitStatusForError(failed.nTextId), "Transfer \"error\"\\ occurred.");
  });
  CUpdateEvent failed = Event(UpdateEventKind::Failed);
  failed.nTextId = IDS_CANT_START_UPDATE;
  window.OnUpdateEvent(failed);
}

TEST(TerminalWindow, InteractiveRedrawsOneLineInPlace) {
  CCapture capture(TerminalMode::Interactive);
  // A fixed width keeps the expected text independent of the terminal the tests run in.
  capture.Window().SetWidthSource([] { return 80; });
  Play(capture.Window());
  // The bar moves with the status text: the position set after a text
  // shows with the next one, never beside the text it has passed.
  // The bar keeps its column beside a shorter text, an empty one too.
  const std::string strOut = capture.Output();
  // rfind with position 0 asks whether the output starts with this text. The bar opens at column
  // 32 in both lines: the 26 characters of the first text are padded with 6 spaces, the empty one
  // with 32. At 50% 20 of the 40 cells are filled.
  EXPECT_EQ(strOut.rfind("\r\033[KData transmit  0 / 327680       [" + std::string(40, '.') +
                             "] 0%\r\033[K" + std::string(31, ' ') +
                             " [####################....................] 50%",
                         0),
            0u)
      << strOut;
  // The error ends the line before it goes to standard error.
  EXPECT_EQ(strOut.back(), '\n');
  // The only line break is the final one, so both status lines were drawn over each other in
  // place.
  EXPECT_EQ(strOut.find('\n'), strOut.size() - 1);
  EXPECT_EQ(capture.Errors(), "korvex-update: Transfer \"error\"\\ occurred.\n");
}

TEST(TerminalWindow, NarrowTerminalDropsTheBarBeforeTheText) {
  CCapture capture(TerminalMode::Interactive);
  capture.Window().SetWidthSource([] { return 36; });
  // The acknowledgement comes first because a new position shows only with the next status text.
  capture.Window().OnUpdateEvent(Event(UpdateEventKind::BlockAcknowledged, 163840));
  capture.Window().OnUpdateEvent(Event(UpdateEventKind::BlockSent, 163840));
  // The text with its percentage takes 35 columns, one less than the window has; a bar of 40 cells
  // could not fit beside it.
  EXPECT_NE(capture.Output().find("\r\033[KData transmit  163840 / 327680  50%"),
            std::string::npos)
      << capture.Output();
}

// A whole update's lines: the bar keeps one width and one column whatever
// the texts beside it, with the rate and the time left where there is room,
// and at 100 % no time left.
TEST(TerminalWindow, BarKeepsItsWidthAndEndsWithoutTimeLeft) {
  for (const int nColumns : {60, 80, 100, 200}) {
    SCOPED_TRACE(nColumns);
    CCapture capture(TerminalMode::Interactive);
    capture.Window().SetWidthSource([nColumns] { return nColumns; });
    capture.Window().OnUpdateEvent(Event(UpdateEventKind::Erasing));
    capture.Window().OnUpdateEvent(Event(UpdateEventKind::EraseAnswered));
    for (int32_t nOffset = 0; nOffset < int32_t(IMAGE_SIZE); nOffset += BLOCK_LENGTH) {
      capture.Window().OnUpdateEvent(Event(UpdateEventKind::BlockSent, nOffset));
      // The image is no whole number of blocks, so the end of the last one is capped at the
      // image's size; the position then reaches exactly 100%.
      capture.Window().OnUpdateEvent(Event(UpdateEventKind::BlockAcknowledged,
                                           std::min(nOffset + BLOCK_LENGTH, int32_t(IMAGE_SIZE))));
    }
    capture.Window().OnUpdateEvent(Event(UpdateEventKind::Completed));
    std::vector<std::string> lines;
    const std::string strOut = capture.Output();
    // Each redraw starts with the same 4 bytes, return and erase to the end of the line; what
    // follows up to the next return or line break is one drawn line.
    for (size_t nAt = 0; (nAt = strOut.find("\r\033[K", nAt)) != std::string::npos;) {
      nAt += 4;
      lines.push_back(strOut.substr(nAt, strOut.find_first_of("\r\n", nAt) - nAt));
    }
    // One line each for Erasing, EraseAnswered and Completed, and one for each of the 36 blocks
    // sent. The acknowledgements draw none of their own.
    ASSERT_EQ(lines.size(), 39u) << strOut;
    const size_t nOpen = lines[0].find('[');
    const size_t nClose = lines[0].find(']');
    ASSERT_NE(nClose, std::string::npos) << lines[0];
    bool bRate = false;
    for (const std::string& strLine : lines) {
      // Strictly shorter than the window: a line that ran on to a second row could not be redrawn
      // with a return alone.
      EXPECT_LT(strLine.size(), size_t(nColumns)) << strLine;
      EXPECT_EQ(strLine.find('['), nOpen) << strLine;
      EXPECT_EQ(strLine.find(']'), nClose) << strLine;
      bRate = bRate || strLine.find(" left") != std::string::npos;
    }
    // The time left appears only in the windows of 100 and 200 columns; at 60 and 80 the bar
    // leaves no room for it.
    EXPECT_EQ(bRate, nColumns >= 100) << strOut;
    EXPECT_EQ(lines.back().rfind(std::string(TEXT_UPDATE_COMPLETED) + " ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("] 100%"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find("left"), std::string::npos) << lines.back();
  }
}

TEST(TerminalWindow, ResendIsALineAboveTheBar) {
  CCapture capture(TerminalMode::Interactive);
  capture.Window().SetWidthSource([] { return 80; });
  // Offset 36864 is that of the fifth block, counted from one, and the refusal of sending 1
  // announces sending 2.
  capture.Window().OnUpdateEvent(Event(UpdateEventKind::BlockSent, 36864));
  CUpdateEvent refused = Event(UpdateEventKind::BlockRefused, 36864);
  refused.nStatus = 1;
  capture.Window().OnUpdateEvent(refused);
  // The resend line takes the bar's place: no bar line stays above it.
  EXPECT_EQ(capture.Output(), "\r\033[KData transmit  36864 / 327680   [" + std::string(40, '.') +
                                  "] 0%\r\033[Kblock 5 refused (status 1), sending again: 2 of 7\n"
                                  "\r\033[KData transmit  36864 / 327680   [" +
                                  std::string(40, '.') + "] 0%");
}

TEST(TerminalWindow, PlainWritesOneLinePerStatusText) {
  CCapture capture(TerminalMode::Plain);
  Play(capture.Window());
  // Plain mode leaves out both the progress and the emptied status, so a log gets no blank line.
  EXPECT_EQ(capture.Output(), "Data transmit  0 / 327680 \n");
  EXPECT_EQ(capture.Errors(), "korvex-update: Transfer \"error\"\\ occurred.\n");
}

TEST(TerminalWindow, JsonWritesAnObjectPerEventWithEscapedTexts) {
  CCapture capture(TerminalMode::Json);
  Play(capture.Window());
  // Here the emptied status is an object too, and the error goes to standard output with the
  // others, its code being the exit status 10.
  EXPECT_EQ(capture.Output(),
            "{\"event\":\"status\",\"text\":\"Data transmit  0 / 327680 \"}\n"
            "{\"event\":\"progress\",\"position\":163840,\"total\":327680}\n"
            "{\"event\":\"status\",\"text\":\"\"}\n"
            "{\"event\":\"error\",\"code\":10,\"text\":\"Transfer \\\"error\\\"\\\\ occurred.\"}\n");
  // The error is kept as the describer gave it, without the JSON escapes.
  EXPECT_EQ(capture.Window().LastError(), "Transfer \"error\"\\ occurred.");
}

TEST(TerminalWindow, QuietAndGoneWriteOnlyWhatTheyMust) {
  CCapture quiet(TerminalMode::Quiet);
  Play(quiet.Window());
  EXPECT_EQ(quiet.Output(), "");
  EXPECT_EQ(quiet.Errors(), "korvex-update: Transfer \"error\"\\ occurred.\n");

  CCapture gone(TerminalMode::Plain);
  // Marked before the first event, the view writes nothing to either stream, and not even the
  // error is kept for LastError.
  gone.Window().MarkGone();
  Play(gone.Window());
  EXPECT_EQ(gone.Output(), "");
  EXPECT_EQ(gone.Errors(), "");
  EXPECT_EQ(gone.Window().LastError(), "");
}

TEST(ExitStatus, EachErrorHasItsStatus) {
  // The statuses stand as plain numbers, so that a changed value of a constant fails here. Several
  // errors share one: both ports that can't be opened give 3, both time-outs 4.
  const struct {
    int nTextId;
    int nStatus;
  } cases[] = {
      {IDS_CANT_OPEN_MIDI_IN, 3},  {IDS_CANT_OPEN_MIDI_OUT, 3}, {IDS_TIMEOUT1, 4},
      {IDS_TIMEOUT2, 4},           {IDS_ILLEGAL_DEVICE, 5},     {IDS_SET_VERSIONUP_MODE, 6},
      {IDS_TRANSFER_ERROR, 7},     {IDS_PLACEHOLDER_IMAGE, 9},  {IDS_CANT_START_UPDATE, 10},
      {IDS_IN_PROGRESS, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExitStatusForError(c.nTextId), c.nStatus) << ErrorText(c.nTextId);
}

} // namespace
