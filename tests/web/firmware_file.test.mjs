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
  CONTROL, LONG_MS, PAGE_DIR, TEST_IMAGE, dismissErrorBox, openPage, useBrowser, waitForDialog,
  waitForErrorBox, waitForStatus,
} from './support.mjs';

const PORTS = {mode: 'grant', ports: ['USB Audio Device']};
const context = useBrowser(PAGE_DIR);
let scratch;
before(() => { scratch = mkdtempSync(path.join(tmpdir(), 'korvex-web-firmware-')); });
after(() => rmSync(scratch, {recursive: true, force: true}));

async function chooseFirmware(page, file) {
  const input = await page.waitForSelector('#firmware-file');
  await input.uploadFile(file);
}

test('a firmware file chosen in a placeholder build updates korvex-sim with its bytes', async () => {
  const flash = path.join(scratch, 'flash.bin');
  const device = await startKorvexSim(['--flash-out', flash]);
  const page = await waitForDialog(
      await openPage(context.browser, context.server.url, PORTS, sendTo(device)));
  device.page = page;
  try {
    await chooseFirmware(page, TEST_IMAGE);
    const summary = await page.waitForFunction(
        () => document.querySelector('#firmware-summary').textContent || false);
    assert.match(await summary.jsonValue(),
                 /^test-image\.bin, 327680 bytes, CRC-32 [0-9A-F]{8}, SHA-256 [0-9a-f]{64}$/);
    const about = await page.$eval('#dialog-100 [data-id="1006"]', (line) => line.textContent);
    assert.match(about, /^Version \d+\.\d+\.\d+, image test-image\.bin, CRC-32 [0-9A-F]{8}$/);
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

test('a firmware file of another size is named in a box, and the placeholder stays', async () => {
  const wrong = path.join(scratch, 'short.bin');
  fs.writeFileSync(wrong, Buffer.alloc(1000, 0x5a));
  const sent = [];
  const page = await waitForDialog(await openPage(context.browser, context.server.url, PORTS,
                                                  (name, bytes) => sent.push(bytes)));
  try {
    await chooseFirmware(page, wrong);
    assert.equal((await waitForErrorBox(page)).text,
                 'The firmware file "short.bin" is 1000 bytes; a firmware image is exactly 327680 bytes.');
    await dismissErrorBox(page);
    assert.match(await page.$eval('#firmware-summary', (s) => s.textContent), /^placeholder, /);
    await page.click(CONTROL.execute);
    assert.match((await waitForErrorBox(page)).text, /^The firmware image is a placeholder/);
    await dismissErrorBox(page);
    assert.deepEqual(sent, []);
  } finally {
    await page.close();
  }
});
