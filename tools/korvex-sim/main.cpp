// korvex-sim: the simulated Korvex on a new pseudo-terminal, for the updater
// to reach as a port given by path, or on an existing MIDI port (--device).
// The first line of stdout is the port's path or name; the program then
// serves until SIGINT or SIGTERM and exits 0.
#include "platform/posix/stream_midi.h"
#include "sim/korvex_line.h"
#include "tools/korvex-sim/sim_options.h"
#include "tools/korvex-sim/sim_port.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool WriteFlash(const std::string& strPath, const std::vector<uint8_t>& flash) {
  FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (!pFile)
    return false;
  const bool bWritten = std::fwrite(flash.data(), 1, flash.size(), pFile) == flash.size();
  return std::fclose(pFile) == 0 && bWritten;
}

} // namespace

int main(int argc, char** argv) {
  CSimProgramOptions options;
  const int nParsed = ReadSimOptions(argc, argv, options);
  if (nParsed >= 0)
    return nParsed;

  // The signals arrive as readable bytes of a descriptor, in the one loop.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  const int fdSignal = sigprocmask(SIG_BLOCK, &signals, nullptr) == 0
                           ? signalfd(-1, &signals, SFD_CLOEXEC)
                           : -1;
  if (fdSignal < 0) {
    std::perror("korvex-sim: signals");
    return EXIT_SETUP;
  }
  // A peer that vanishes must not end the program through a write.
  signal(SIGPIPE, SIG_IGN);

  int fdMaster = -1;
  int fdSlave = -1;
  std::string strPath = options.m_strDevice;
  if (!strPath.empty()) {
    std::string strError;
    fdMaster = OpenSimPort(strPath, strError);
    if (fdMaster < 0) {
      std::fprintf(stderr, "korvex-sim: %s\n", strError.c_str());
      return EXIT_SETUP;
    }
  } else if (!OpenMidiPty(fdMaster, fdSlave, strPath)) {
    std::perror("korvex-sim: cannot make a pseudo-terminal");
    return EXIT_SETUP;
  }
  std::printf("%s\n", strPath.c_str());
  std::fflush(stdout);
  const bool bServed = ServeKorvexLine(
      fdMaster, fdSignal, options.m_sim, options.m_nBaud, [&](const std::vector<uint8_t>& flash) {
        if (!options.m_strFlashOut.empty() && !WriteFlash(options.m_strFlashOut, flash))
          std::fprintf(stderr, "korvex-sim: cannot write %s: %s\n", options.m_strFlashOut.c_str(),
                       std::strerror(errno));
      });
  if (!bServed)
    std::fprintf(stderr, "korvex-sim: %s: %s\n", strPath.c_str(), std::strerror(errno));
  if (fdSlave >= 0)
    close(fdSlave);
  close(fdMaster);
  close(fdSignal);
  return bServed ? 0 : EXIT_SETUP;
}
