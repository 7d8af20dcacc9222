// korvex-sim on its pseudo-terminal as the device behind the Web MIDI test
// double's port: what the page sends to the port is written to the terminal,
// and what korvex-sim answers is raised on the port's input as MIDI message
// events, one message each, as Web MIDI delivers them.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import tty from 'node:tty';
import {ROOT} from './support.mjs';

export const KORVEX_SIM =
  process.env.KORVEX_SIM || path.join(ROOT, 'build/tools/korvex-sim/korvex-sim');

// Splits a byte stream into MIDI messages: a System Exclusive message whole,
// real-time bytes alone, anything else as it comes.
class MessageFramer {
  constructor(onMessage) {
    this.onMessage = onMessage;
    this.sysex = null;
  }
  feed(chunk) {
    let loose = [];
    const flushLoose = () => {
      if (loose.length) this.onMessage(loose);
      loose = [];
    };
    for (const byte of chunk) {
      if (byte >= 0xF8) {
        flushLoose();
        this.onMessage([byte]);
      } else if (byte === 0xF0) {
        flushLoose();
        this.sysex = [byte];
      } else if (this.sysex) {
        this.sysex.push(byte);
        if (byte === 0xF7) {
          this.onMessage(this.sysex);
          this.sysex = null;
        }
      } else {
        loose.push(byte);
      }
    }
    flushLoose();
  }
}

// Starts korvex-sim with args; resolves to the device, whose sent list holds
// every message the page has sent it.
export async function startKorvexSim(args = []) {
  const sim = spawn(KORVEX_SIM, args, {stdio: ['ignore', 'pipe', 'inherit']});
  const ptyPath = await new Promise((resolve, reject) => {
    let output = '';
    sim.on('exit', (code) => reject(new Error(`korvex-sim ended (${code})`)));
    sim.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('\n')) resolve(output.split('\n')[0].trim());
    });
  });
  // The reading stream makes its descriptor non-blocking; writes go through a
  // descriptor of their own, which waits until korvex-sim has taken them.
  const line = new tty.ReadStream(fs.openSync(ptyPath, fs.constants.O_RDONLY | fs.constants.O_NOCTTY));
  const fd = fs.openSync(ptyPath, fs.constants.O_WRONLY | fs.constants.O_NOCTTY);
  const device = {
    sent: [],         // messages from the page, in order
    page: null,       // where korvex-sim's messages go
    portName: 'USB Audio Device',
    received: [],     // messages from korvex-sim
    send(bytes) {     // from the page's port
      this.sent.push(bytes);
      fs.writeSync(fd, Buffer.from(bytes));
    },
    writeRaw(bytes) { fs.writeSync(fd, Buffer.from(bytes)); },
    async stop() {
      line.destroy();
      fs.closeSync(fd);
      sim.kill('SIGTERM');
      await new Promise((resolve) => sim.exitCode !== null ? resolve() : sim.on('exit', resolve));
    },
  };
  const framer = new MessageFramer((message) => {
    device.received.push(message);
    const page = device.page;
    if (page && !page.isClosed())
      page.evaluate((name, bytes) => window.korvexMidiDeliver(name, bytes), device.portName,
                    message).catch(() => {});
  });
  line.on('data', (chunk) => framer.feed(chunk));
  line.on('error', () => {});
  return device;
}

// The page's sends to the device's port go to the device.
export function sendTo(device) {
  return (name, bytes) => {
    if (name === device.portName) device.send(bytes);
  };
}

export function isWholeSysEx(bytes) {
  return bytes[0] === 0xF0 && bytes[bytes.length - 1] === 0xF7 &&
         bytes.slice(1, -1).every((b) => b < 0x80);
}
