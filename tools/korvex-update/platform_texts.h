// What korvex-update tells that differs from one system to the other, chosen
// here at compile time, so that its one option table and its messages speak
// of the system they run on: on Linux and other POSIX systems ALSA's ports
// (hw:1,0,0), ports by path (serial lines, ptys, raw MIDI devices), signals,
// stty and the manual page; on Windows WinMM's device ids and names, the
// console's Ctrl+C and the readme beside the program.
#pragma once

#if defined(_WIN32)

// --in, --port and --all.
#define KORVEX_HELP_IN "the MIDI IN port: a device id or a port name, as --list shows them"
// Takes a name where the POSIX branch takes a path. FindPort reads a value made up of digits alone
// as a device id, so a port whose whole name is digits has to be chosen by its id.
#define KORVEX_PORT_VALUE "NAME"
// The name has to match whole and exactly. When two ports share a name, FindPort stops at the
// first in device order, and the second is reached by its id through --in or --out.
#define KORVEX_HELP_PORT                                                                         \
  "a port name, as --list shows it, for both MIDI IN and MIDI OUT (without --in, --out or "    \
  "--port the device's ports are preselected by name)"
#define KORVEX_HELP_ALL                                                                          \
  "update every Korvex connected at once: each MIDI IN and OUT port of one name that answers " \
  "as a Korvex, each by an update of its own in this program"
// The parts of --help's end that differ.
#define KORVEX_HELP_CONSOLE "a console"
// The status rows share one layout: two spaces, the number, then the text from column 7 on (2+1+4
// for "3", 2+2+3 for "19", 2+3+2 for "130"). Continuation lines start with seven spaces, and each
// row brings its own newline, so a row defined as empty leaves no blank line.
#define KORVEX_STATUS_PORT "  3    a port cannot be opened\n"
#define KORVEX_STATUS_PLACEHOLDER                                                                \
  "  9    this build carries the placeholder image and the port is not the\n"                  \
  "       simulated Korvex\n"
// The instance numbers are named mutexes, which need no folder: never 11.
#define KORVEX_STATUS_LOCK_FOLDER ""
#define KORVEX_STATUS_NO_KORVEX "  19   --all found no Korvex\n"
#define KORVEX_STATUS_CUT_OFF "  20   the update completed, but its output was cut off (a pipe's reader gone)\n"
#define KORVEX_STATUS_SIGNALS "  130  interrupted (Ctrl+C)\n"
// Worded the same in the POSIX branch: a change here has to be made there too.
#define KORVEX_HELP_ALL_STATUS                                                                    \
  "With --all: 0 when every Korvex found completed, else the status of the first\n"            \
  "that did not, in the order they are listed.\n"
#define KORVEX_HELP_STOPPING                                                                     \
  "After the erase only Ctrl+C stops an update. README.txt, beside the program,\n"             \
  "tells more.\n"
// Inputs and outputs are numbered separately, each from 0, so one device may be 1 as an input and
// 2 as an output. The quotes keep a name with spaces one argument.
#define KORVEX_HELP_EXAMPLES                                                                     \
  "  korvex-update --list\n"                                                                   \
  "  korvex-update --port \"USB Audio Device\" --trace update.txt\n"                           \
  "  korvex-update --in 1 --out 2 --firmware korvex-1.12.bin\n"                              \
  "  korvex-update --all --yes\n"
// --list without any port.
#define KORVEX_NO_PORTS_HINT                                                                     \
  "  For the Korvex itself: connect it and switch it on, then list again; Windows\n"           \
  "  lists each MIDI device whose driver is installed. --simulate tries a whole\n"             \
  "  update without it.\n"
// After "no such port: NAME".
#define KORVEX_NO_SUCH_PORT_HINT " (ports are Windows' MIDI devices: --list shows their ids and names)"

#else

// An id counts as --list shows it without the ports given by path. If such a port joins as entry
// 0, "--in 0" still means the machine's first device, now entry 1: StableName skips the path and
// turns the id into that device's system name.
#define KORVEX_HELP_IN                                                                           \
  "the MIDI IN port: a device id, a port name, a system name (hw:1,0,0) or a path (serial "    \
  "tty, pty, raw MIDI device)"
#define KORVEX_PORT_VALUE "PATH"
// Repeated paths are gathered by PortPaths together with those of --in and --out; two spellings of
// one device join the list once.
#define KORVEX_HELP_PORT                                                                         \
  "a path, or a system name such as hw:1,0,0, for both (without --in, --out or --port the "    \
  "device's ports are preselected by name); with --all one more port to look at, and may be "  \
  "repeated"
#define KORVEX_HELP_ALL                                                                          \
  "update every Korvex connected at once: each pair of MIDI IN and OUT ports of one device "   \
  "that answers as a Korvex, each by an update of its own in this program"
#define KORVEX_HELP_CONSOLE "a terminal"
// ChoosePorts returns EXIT_PORT for a path that names nothing, as for a device unplugged, but
// EXIT_USAGE for a path that exists and is no port, and for an unknown id or name.
#define KORVEX_STATUS_PORT "  3    a port cannot be opened, or a port's path names no device\n"
#define KORVEX_STATUS_PLACEHOLDER                                                                \
  "  9    this build carries the placeholder image and the port is neither the\n"              \
  "       simulated Korvex nor a pseudo-terminal\n"
#define KORVEX_STATUS_LOCK_FOLDER "  11   no folder can keep the instance locks\n"
#define KORVEX_STATUS_NO_KORVEX "  19   --all found no Korvex\n"
#define KORVEX_STATUS_CUT_OFF                                                                    \
  "  20   the update completed, but its output was cut off (a pipe's reader gone,\n"           \
  "       the terminal hung up)\n"
// These follow the shell's convention of 128 plus the signal's number: SIGHUP 1 gives 129, SIGINT
// 2 gives 130, SIGPIPE 13 gives 141, SIGTERM 15 gives 143.
#define KORVEX_STATUS_SIGNALS                                                                    \
  "  129  the terminal hung up (SIGHUP) before the erase\n"                                    \
  "  130  interrupted (Ctrl-C)\n"                                                              \
  "  141  the output's reader went away (SIGPIPE) before the erase\n"                          \
  "  143  ended by SIGTERM\n"
#define KORVEX_HELP_ALL_STATUS                                                                    \
  "With --all: 0 when every Korvex found completed, else the status of the first\n"            \
  "that did not, in the order they are listed.\n"
// SIGKILL cannot be caught, so the program has no chance to restore the line's settings itself;
// hence the advice about stty.
#define KORVEX_HELP_STOPPING                                                                     \
  "After the erase only Ctrl-C, SIGTERM and SIGKILL stop an update; a port that\n"             \
  "SIGKILL left in raw mode is given back with stty (see korvex-update(1)).\n"
#define KORVEX_HELP_EXAMPLES                                                                     \
  "  korvex-update --list\n"                                                                   \
  "  korvex-update --in hw:1,0,0 --out hw:1,0,0 --trace update.txt\n"                          \
  "  korvex-update --firmware korvex-1.12.bin\n"                                               \
  "  korvex-update --all --yes\n"
// Has to stay a string literal ending in a newline: port_choice.cpp joins it to TEXT_NO_PORTS at
// compile time. It is shown when both directions are empty, and not with JSON output, which gives
// two empty arrays instead.
#define KORVEX_NO_PORTS_HINT                                                                     \
  "  A port can be given by path with --port PATH (a serial line, a raw MIDI device,\n"        \
  "  the pty korvex-sim prints). For the Korvex itself: connect it and switch it on;\n"        \
  "  its raw MIDI devices belong to the 'audio' group, so your user must be in it\n"           \
  "  (sudo adduser $USER audio, then log in again).\n"
// Defined though empty, because ChoosePorts appends it to its "no such port" message on both
// systems.
#define KORVEX_NO_SUCH_PORT_HINT ""

#endif
