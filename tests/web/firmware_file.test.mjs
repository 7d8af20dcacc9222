// A firmware file chosen in the page of a placeholder build: read in the
// page, checked, and sent to korvex-sim byte for byte; a wrong one named in
// an error box, with nothing sent.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {sendTo, startKorvexSim} from './korvex_sim.mjs';
import {
  CONTROL, LONG_MS, PAGE_DIR, TEST_IMAGE, chooseFirmware, dismissErrorBox, openPage, sha256Of,
  useBrowser, waitForDialog, waitForErrorBox, waitForFirmware, waitForStatus,
} from './support.mjs';

const PORTS = {mode: 'grant', ports: ['USB Audio Device']};
const context = useBrowser(PAGE_DIR);
let scratch;
before(() => { scratch = mkdtempSync(path.join(tmpdir(), 'korvex-web-firmware-')); });
after(() => rmSync(scratch, {recursive: true, force: true}));

test('a firmware file chosen in a placeholder build updates korvex-sim with its bytes', async () => {
  const flash = path.join(scratch, 'flash.bin');
  const device = await startKorvexSim(['--flash-out', flash]);
  const page = await waitForDialog(
      await openPage(context.browser, context.server.url, PORTS, sendTo(device)));
  device.page = page;
  try {
    assert.equal(await chooseFirmware(page, TEST_IMAGE),
                 `Firmware file: test-image.bin, 327680 bytes\nSHA-256 ${sha256Of(TEST_IMAGE)}`);
    const about = await page.$eval('#dialog-100', (box) => ({
      line: box.querySelector('[data-id="1006"]').textContent,
      image: box.querySelector('#about-image').textContent,
    }));
    assert.match(about.line, /^Version \d+\.\d+\.\d+, image test-image\.bin, CRC-32 [0-9A-F]{8}$/);
    assert.match(about.image, new RegExp('^Image: test-image\\.bin, 327680 bytes, CRC-32 ' +
                                         `[0-9A-F]{8}, SHA-256 ${sha256Of(TEST_IMAGE)}$`));
    await page.click(CONTROL.execute);
    await waitForStatus(page, 'Version update completed.');
    const deadline = Date.now() + LONG_MS;
    while (!(fs.existsSync(flash) && fs.statSync(flash).size === 327680)) {
      assert.ok(Date.now() < deadline, 'the flash was not written');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.ok(fs.readFileSync(flash).equals(fs.readFileSync(TEST_IMAGE)));
    assert.deepEqual(page.korvexErrors, []);
  } finally {
    await page.close();
    await device.stop();
  }
});

test('a refused file is named in its box; the page goes on naming the image in use', async () => {
  const wrong = path.join(scratch, 'short.bin');
  fs.writeFileSync(wrong, Buffer.alloc(1000, 0x5a));
  const sent = [];
  const page = await waitForDialog(await openPage(context.browser, context.server.url, PORTS,
                                                  (name, bytes) => sent.push(bytes)));
  const shown = () => page.evaluate(() => ({
    summary: document.querySelector('#firmware-summary').textContent,
    about: document.querySelector('#about-image').textContent,
    page: document.body.innerText,
    // A file input shows the last file chosen, refused or not.
    inputShown: document.querySelector('#firmware-file').checkVisibility(),
  }));
  const refuse = async () => {
    await (await page.$('#firmware-file')).uploadFile(wrong);
    assert.equal((await waitForErrorBox(page)).text,
                 'The firmware file "short.bin" is 1000 bytes; a firmware image is exactly 327680 bytes.');
    await dismissErrorBox(page);
    const now = await shown();
    assert.ok(!now.page.includes('short.bin') && !now.inputShown, JSON.stringify(now));
    return now;
  };
  try {
    const placeholder = await refuse();
    assert.match(placeholder.summary, /^No firmware file chosen: the built-in image is a placeholder/);
    assert.equal(placeholder.about, '');
    await page.click(CONTROL.execute);
    assert.match((await waitForErrorBox(page)).text, /^The firmware image is a placeholder/);
    await dismissErrorBox(page);
    assert.deepEqual(sent, []);

    await chooseFirmware(page, TEST_IMAGE);
    const chosen = await shown();
    assert.deepEqual(await refuse(), chosen);
    assert.deepEqual(sent, []);
  } finally {
    await page.close();
  }
});

test('a file dropped on the page is taken as one chosen', async () => {
  const page = await waitForDialog(await openPage(context.browser, context.server.url, PORTS));
  try {
    // What the browser hands the page for a file dropped from the desktop.
    await page.evaluate((base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const files = new DataTransfer();
      files.items.add(new File([bytes], 'dropped.bin'));
      const target = document.querySelector('#dialog-103 .client');
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, {dataTransfer: files, bubbles: true,
                                                  cancelable: true}));
    }, fs.readFileSync(TEST_IMAGE).toString('base64'));
    assert.equal(await waitForFirmware(page, 'dropped.bin'),
                 `Firmware file: dropped.bin, 327680 bytes\nSHA-256 ${sha256Of(TEST_IMAGE)}`);
    assert.deepEqual(page.korvexErrors, []);
  } finally {
    await page.close();
  }
});
