// The page against the real korvex-sim program, through a Web MIDI test
// double whose port "USB Audio Device" carries the bytes both ways.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {isWholeSysEx, sendTo, startKorvexSim} from './korvex_sim.mjs';
import {
  BLOCK_LENGTH, CONTROL, IMAGE_PAGE_DIR, LONG_MS, TEST_IMAGE, dismissErrorBox, openPage,
  readDialog, useBrowser, waitForDialog, waitForErrorBox, waitForStatus,
} from './support.mjs';

const PORTS = {mode: 'grant', ports: ['Another Device', 'USB Audio Device']};
const context = useBrowser(IMAGE_PAGE_DIR);
let scratch;
before(() => { scratch = mkdtempSync(path.join(tmpdir(), 'korvex-web-sim-')); });
after(() => rmSync(scratch, {recursive: true, force: true}));

// The page at the test image's build with korvex-sim behind its port.
async function pageWithSim(simArgs) {
  const device = await startKorvexSim(simArgs);
  const page = await waitForDialog(
      await openPage(context.browser, context.server.url, PORTS, sendTo(device)));
  device.page = page;
  return {device, page};
}

async function waitUntil(fnCondition, what) {
  const deadline = Date.now() + LONG_MS;
  while (!fnCondition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The device's own bytes between and inside its messages reach the page as
// Web MIDI delivers them: real-time bytes and other messages on their own.
const LINES = [
  {name: 'a clean line', args: []},
  {name: 'timing clocks inside every message', args: ['--realtime-every', '7']},
  {name: 'a note before every message', args: ['--junk', '90403C']},
];

for (const {name, args} of LINES) {
  test(`a whole update through Web MIDI, ${name}: the image in korvex-sim's flash`, async () => {
    const flash = path.join(scratch, `flash-${args.join('')}.bin`);
    const {device, page} = await pageWithSim(['--flash-out', flash, ...args]);
    try {
      // The first Execute asks for MIDI access, lists the ports and
      // preselects the device's.
      await page.click(CONTROL.execute);
      await waitForStatus(page, 'Version update completed.');
      const dialog = await readDialog(page);
      assert.deepEqual(dialog.midiOut.entries, PORTS.ports);
      assert.equal(dialog.midiOut.selected, 1);
      assert.equal(dialog.midiIn.selected, 1);
      assert.equal(await page.evaluate(() => window.korvexMidiAsked), 1);
      // identity, erase, 36 blocks, finish
      assert.equal(device.sent.length, 39);
      assert.ok(device.sent.every(isWholeSysEx));
      // The page had more than the device's replies to read.
      assert.equal(device.received.some((m) => m[0] !== 0xF0), args.length > 0);
      await waitUntil(() => fs.existsSync(flash) && fs.statSync(flash).size === 327680,
                      'the flash');
      assert.ok(fs.readFileSync(flash).equals(fs.readFileSync(TEST_IMAGE)));
      assert.deepEqual(page.korvexErrors, []);
    } finally {
      await page.close();
      await device.stop();
    }
  });
}

// Each failure's box: the system's text, and under it what the Korvex was
// left with and what to do; the box is no wider than the dialog.
const FAILURES = [
  {args: ['--model', '54'], text: 'Illegal device connected.',
   detail: 'Nothing on the Korvex was changed. Connect the Korvex, choose its ports in MIDI IN ' +
       'and MIDI OUT, then press Execute again.', sent: 1 /* the identity request */},
  {args: ['--not-update-mode'], text: 'Please set the Version-up mode.',
   detail: 'Nothing was written. Put the Korvex in its Version-up mode (see its manual), then ' +
       'press Execute again.', sent: 2},
  {args: ['--refuse-block', '3:7'], text: 'Transfer error occurred.',
   detail: "The Korvex's flash is partly written (2 of 36 blocks) and the device stays in " +
       'Version-up mode: press Execute again to finish.', sent: 2 + 2 + 7},
  {args: ['--finish-status', '4'], text: 'Transfer error occurred.',
   detail: 'All 36 blocks were written and acknowledged, but the Korvex did not confirm the ' +
       'finish: press Execute again; only a confirmed finish completes the update.', sent: 39},
];

for (const failure of FAILURES) {
  test(`korvex-sim ${failure.args.join(' ')}: "${failure.text}" with what was left`, async () => {
    const {device, page} = await pageWithSim(failure.args);
    try {
      await page.click(CONTROL.execute);
      assert.deepEqual(await waitForErrorBox(page),
                       {caption: 'Error', text: failure.text, detail: failure.detail});
      const widths = await page.evaluate(() => [
        document.querySelector('dialog.error-box[open]').getBoundingClientRect().width,
        document.querySelector('#dialog-103').getBoundingClientRect().width]);
      assert.ok(widths[0] <= widths[1], `${widths}`);
      // The box holds the update until it is dismissed.
      assert.equal((await readDialog(page)).rescanEnabled, false);
      await dismissErrorBox(page);
      await page.waitForFunction((s) => !document.querySelector(s).disabled, {}, CONTROL.rescan);
      assert.equal(device.sent.length, failure.sent);
    } finally {
      await page.close();
      await device.stop();
    }
  });
}

// Closing the tab and Exit (answered Stop) both end the transfer as closing
// the dialog does.
for (const way of ['close the tab', 'press Exit']) {
  test(`${way} during the transfer: nothing more is sent`, async () => {
    const flash = path.join(scratch, `flash-${way.replace(/ /g, '-')}.bin`);
    const {device, page} = await pageWithSim(['--flash-out', flash]);
    try {
      await page.click(CONTROL.execute);
      await page.waitForFunction((s, n) => Number(document.querySelector(s).getAttribute('value')) >= n,
                                 {}, CONTROL.progress, 2 * BLOCK_LENGTH);
      if (way === 'close the tab') {
        await page.close();
      } else {
        // Mid-update, Exit asks first; Stop ends the dialog. What the page
        // had sent when Stop reached it:
        await page.click(CONTROL.exit);
        const stop = await page.waitForSelector(
            'dialog.question-box[open] .box-buttons button:nth-child(2)');
        await stop.evaluate((button) => button.addEventListener('click', () => {
          window.korvexSentAtExit = window.korvexMidiSent;
        }, {capture: true}));
        await stop.click();
        // The hub and its worker are gone once the page says so.
        await page.waitForFunction(() => document.getElementById('notice').textContent
                                   .startsWith('The updater has ended.'));
        // At most the block that was on its way then.
        const {nAtExit, nAtEnd} = await page.evaluate(() => ({
          nAtExit: window.korvexSentAtExit, nAtEnd: window.korvexMidiSent}));
        assert.ok(nAtEnd - nAtExit <= 1, `${nAtEnd - nAtExit} sent after Exit`);
      }
      const nSentAtEnd = device.sent.length;
      // korvex-sim has taken in everything before once it answers this.
      const nIdentityReplies = () => device.received.filter((m) => m[1] === 0x7E).length;
      const nBefore = nIdentityReplies();
      device.writeRaw([0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7]);
      await waitUntil(() => nIdentityReplies() > nBefore, 'korvex-sim\'s identity reply');
      assert.equal(device.sent.length, nSentAtEnd);
      assert.ok(device.sent.every(isWholeSysEx));
      assert.ok(device.sent.length < 39);
      assert.equal(fs.existsSync(flash), false);
    } finally {
      if (!page.isClosed()) await page.close();
      await device.stop();
    }
  });
}
