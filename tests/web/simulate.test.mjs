// The page with the built-in simulated Korvex (?simulate).
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {
  CONTROL, IMAGE_SIZE, PAGE_DIR, TITLE, blockPositions, openPage, readDialog, useBrowser,
  waitForDialog, waitForStatus, watchProgress,
} from './support.mjs';

const context = useBrowser(PAGE_DIR);

test('a whole update of the simulated Korvex, the bar at each block', async () => {
  const page = await waitForDialog(await openPage(context.browser, `${context.server.url}?simulate`));
  const before = await readDialog(page);
  assert.equal(before.caption, TITLE);
  assert.equal(before.title, TITLE);
  // The simulated Korvex carries this copy's preferred name and is selected.
  for (const list of [before.midiIn, before.midiOut]) {
    assert.deepEqual(list.entries, ['USB Audio Device']);
    assert.equal(list.selected, 0);
  }
  assert.equal(before.progressMax, IMAGE_SIZE);
  assert.ok(before.executeEnabled);

  await watchProgress(page);
  await page.click(CONTROL.execute);
  await waitForStatus(page, 'Version update completed.');
  assert.deepEqual(await page.evaluate(() => window.korvexProgress), blockPositions());

  // Execute stays disabled until Rescan Device.
  const done = await readDialog(page);
  assert.equal(done.executeEnabled, false);
  assert.ok(done.rescanEnabled && !done.midiIn.disabled && !done.midiOut.disabled);
  await page.click(CONTROL.rescan);
  await page.waitForFunction((s) => !document.querySelector(s).disabled, {}, CONTROL.execute);
  const rescanned = await readDialog(page);
  assert.equal(rescanned.midiIn.selected, 0);
  assert.equal(rescanned.midiOut.selected, 0);
  assert.deepEqual(page.korvexErrors, []);
  await page.close();
});
