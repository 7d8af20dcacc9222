// What the browser tests share: the page's server, headless Chromium, a Web
// MIDI test double installed into the page before it loads, and waits on
// conditions with generous bounds (never fixed sleeps).
import {spawn, execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before} from 'node:test';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '../..');
// The page folders: the usual build, and one with a test image given as the
// firmware (a placeholder build offers only the simulated Korvex).
export const PAGE_DIR = process.env.KORVEX_WEB_DIR || path.join(ROOT, 'build-web/korvex-web');
export const IMAGE_PAGE_DIR =
  process.env.KORVEX_WEB_IMAGE_DIR || path.join(ROOT, 'build-web-image/korvex-web');
// The test image that IMAGE_PAGE_DIR carries.
export const TEST_IMAGE =
  process.env.KORVEX_TEST_IMAGE || path.join(ROOT, 'build-web-image/test-image.bin');

// A wait that holds on a loaded two-core machine.
export const LONG_MS = 120000;

export const TITLE = 'Korvex System Ver 1.12 Updater';
export const IMAGE_SIZE = 327680;
export const BLOCK_LENGTH = 9216;

// Starts web/serve.py on a free port; resolves to {url, stop}.
export function startServer(folder) {
  const server = spawn('python3', [path.join(ROOT, 'web/serve.py'), folder, '--port', '0'],
                       {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let output = '';
    server.on('exit', (code) => reject(new Error(`serve.py ended (${code}): ${output}`)));
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /at (http:\/\/\S+)/.exec(output);
      if (match)
        resolve({url: match[1], stop: () => server.kill()});
    });
  });
}

function chromiumPath() {
  if (process.env.CHROMIUM)
    return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'])
      .toString().trim();
}

// Headless Chromium with a fresh profile; close() also removes the profile.
export async function launchBrowser(extraArgs = []) {
  const profile = mkdtempSync(path.join(tmpdir(), 'korvex-web-profile-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profile}`, ...extraArgs];
  // The sandbox refuses to start as root; users' browsers keep it.
  if (process.getuid?.() === 0)
    args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromiumPath(), headless: true, args,
                                          userDataDir: profile, protocolTimeout: LONG_MS});
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// The page's server and a browser for the tests of one file: the object's
// server and browser are there from the file's first test on.
export function useBrowser(folder) {
  const context = {};
  before(async () => {
    context.server = await startServer(folder);
    context.browser = await launchBrowser();
  });
  after(async () => {
    await context.browser?.close();
    context.server?.stop();
  });
  return context;
}

// The Web MIDI interface as the page sees it, replaced before the page's own
// scripts run. midi: {mode: 'grant' | 'refuse' | 'absent', ports: [names]}.
// Every port has an input and an output of its name; what the page sends to
// an output goes to window.korvexMidiSend(name, bytes), a function the test
// exposes; deliver(name, bytes) raises a MIDI message event on the input.
function installMidiDouble(midi) {
  if (midi.mode === 'absent') {
    delete Navigator.prototype.requestMIDIAccess;
    return;
  }
  class Port extends EventTarget {
    constructor(type, name, id) {
      super();
      Object.assign(this, {type, name, id, manufacturer: 'test', state: 'connected',
                           connection: 'closed', onmidimessage: null});
    }
    open() { this.connection = 'open'; return Promise.resolve(this); }
    close() { this.connection = 'closed'; return Promise.resolve(this); }
  }
  class Output extends Port {
    send(data) {
      if (this.state !== 'connected')
        throw new DOMException('The port is disconnected', 'InvalidStateError');
      if (ArrayBuffer.isView(data) && data.buffer instanceof SharedArrayBuffer)
        throw new TypeError('a view of shared memory');
      this.connection = 'open';
      ++window.korvexMidiSent;
      window.korvexMidiSend(this.name, Array.from(data));
    }
  }
  const access = new EventTarget();
  access.sysexEnabled = true;
  access.inputs = new Map();
  access.outputs = new Map();
  let nPorts = 0;
  const plug = (name) => {
    const i = nPorts++;
    const ports = [new Port('input', name, `in-${i}`), new Output('output', name, `out-${i}`)];
    access.inputs.set(ports[0].id, ports[0]);
    access.outputs.set(ports[1].id, ports[1]);
    return ports;
  };
  midi.ports.forEach(plug);
  // A port that comes or goes, as the browser reports it.
  const changed = (port) => {
    const event = new Event('statechange');
    event.port = port;
    access.dispatchEvent(event);
  };
  window.korvexMidiPlug = (name) => plug(name).forEach(changed);
  window.korvexMidiUnplug = (name) => {
    for (const map of [access.inputs, access.outputs]) {
      for (const [id, port] of map) {
        if (port.name !== name) continue;
        map.delete(id);
        port.state = 'disconnected';
        changed(port);
      }
    }
  };
  window.korvexMidiAsked = 0;
  window.korvexMidiSent = 0;
  window.korvexMidiDeliver = (name, bytes) => {
    for (const port of access.inputs.values()) {
      if (port.name === name && port.onmidimessage) {
        const event = new Event('midimessage');
        event.data = new Uint8Array(bytes);
        port.onmidimessage(event);
      }
    }
  };
  Object.defineProperty(Navigator.prototype, 'requestMIDIAccess', {
    configurable: true,
    value(options) {
      ++window.korvexMidiAsked;
      if (midi.mode === 'refuse')
        return Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
      if (!options || !options.sysex)
        return Promise.reject(new DOMException('SysEx not asked for', 'NotAllowedError'));
      return Promise.resolve(access);
    },
  });
}

// Opens the page at url in a new tab with the Web MIDI double (midi as for
// installMidiDouble; null leaves the browser's own Web MIDI). onSend(name,
// bytes) receives what the page sends.
export async function openPage(browser, url, midi = {mode: 'grant', ports: []}, onSend = null) {
  const page = await browser.newPage();
  page.setDefaultTimeout(LONG_MS);
  await browser.defaultBrowserContext().overridePermissions(new URL(url).origin,
                                                            ['midi', 'midi-sysex']);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.korvexErrors = errors;
  if (midi) {
    await page.exposeFunction('korvexMidiSend', (name, bytes) => onSend && onSend(name, bytes));
    await page.evaluateOnNewDocument(installMidiDouble, midi);
  }
  await page.goto(url);
  return page;
}

// Waits until the dialog is shown; returns the page.
export async function waitForDialog(page) {
  await page.waitForSelector('#dialog-103:not([hidden])');
  return page;
}

const control = (id) => `#dialog-103 [data-id="${id}"]`;
export const CONTROL = {
  execute: control(1), exit: control(2), midiIn: control(1000), midiOut: control(1001),
  progress: control(1002), status: control(1003), rescan: control(1004),
};

export function readDialog(page) {
  return page.evaluate((c) => {
    const list = (selector) => {
      const element = document.querySelector(selector);
      return {entries: [...element.options].map((o) => o.text), selected: element.selectedIndex,
              disabled: element.disabled};
    };
    return {
      caption: document.querySelector('#dialog-103 .caption h1').textContent,
      title: document.title,
      status: document.querySelector(c.status).value,
      progress: Number(document.querySelector(c.progress).getAttribute('value')),
      progressMax: Number(document.querySelector(c.progress).getAttribute('max')),
      executeEnabled: !document.querySelector(c.execute).disabled,
      rescanEnabled: !document.querySelector(c.rescan).disabled,
      midiIn: list(c.midiIn),
      midiOut: list(c.midiOut),
    };
  }, CONTROL);
}

// Records every position the progress bar takes from now on, and every
// percentage shown with it.
export function watchProgress(page) {
  return page.evaluate((selector) => {
    const bar = document.querySelector(selector);
    const percent = bar.parentNode.querySelector('.percent');
    window.korvexProgress = [];
    window.korvexPercent = [];
    new MutationObserver((records) => {
      for (const record of records)
        window.korvexProgress.push(Number(bar.getAttribute('value')));
    }).observe(bar, {attributes: true, attributeFilter: ['value']});
    new MutationObserver(() => window.korvexPercent.push(percent.textContent))
        .observe(percent, {childList: true, characterData: true, subtree: true});
  }, CONTROL.progress);
}

// Waits until the page names the firmware file `name` as the image in
// use; resolves to what it says of it.
export async function waitForFirmware(page, name) {
  const summary = await page.waitForFunction(
      (prefix) => {
        const text = document.querySelector('#firmware-summary').textContent;
        return text.startsWith(prefix) && text;
      }, {timeout: LONG_MS}, `Firmware file: ${name}, `);
  return summary.jsonValue();
}

// Chooses the firmware file at filePath in the page, as waitForFirmware.
export async function chooseFirmware(page, filePath) {
  await (await page.waitForSelector('#firmware-file')).uploadFile(filePath);
  return waitForFirmware(page, path.basename(filePath));
}

// The SHA-256 of a file, as the page shows it.
export function sha256Of(filePath) {
  return createHash('sha256').update(readFileSync(filePath)).digest('hex');
}

export function waitForStatus(page, text) {
  return page.waitForFunction((selector, want) => document.querySelector(selector).value === want,
                              {timeout: LONG_MS}, CONTROL.status, text);
}

// The texts of the error box on screen, once there is one: its caption, its
// text and, when it has one, the detail line under it.
export async function waitForErrorBox(page) {
  const box = await page.waitForSelector('dialog.error-box[open]');
  return box.evaluate((element) => {
    const shown = {caption: element.querySelector('.caption h1').textContent,
                   text: element.querySelector('.box-text').textContent};
    const detail = element.querySelector('.box-detail');
    return detail ? {...shown, detail: detail.textContent} : shown;
  });
}

export async function dismissErrorBox(page) {
  await page.click('dialog.error-box[open] .box-buttons button');
  await page.waitForFunction(() => !document.querySelector('dialog.error-box'));
}

// The progress positions of a whole update: after each block.
export function blockPositions() {
  const positions = [];
  for (let n = BLOCK_LENGTH; n < IMAGE_SIZE; n += BLOCK_LENGTH)
    positions.push(n);
  positions.push(IMAGE_SIZE);
  return positions;
}
