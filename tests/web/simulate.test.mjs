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

  assert.equal(await page.$eval(`${CONTROL.progress} + .percent`, (p) => p.textContent), '0%');
  await watchProgress(page);
  await page.click(CONTROL.execute);
  await waitForStatus(page, 'Version update completed.');
  assert.deepEqual(await page.evaluate(() => window.korvexProgress), blockPositions());
  // The percentage rounds down: 100% only once the last block is in.
  assert.deepEqual(await page.evaluate(() => window.korvexPercent),
                   blockPositions().map((n) => `${Math.floor(100 * n / IMAGE_SIZE)}%`));
  assert.equal((await page.evaluate(() => window.korvexPercent)).at(-2), '98%');

  // Execute stays disabled until Rescan Device: the update gives the
  // controls back, then takes Execute again.
  await page.waitForFunction((c) => !document.querySelector(c.rescan).disabled &&
                             document.querySelector(c.execute).disabled, {}, CONTROL);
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

test('the About box opens from the context menu of any control and on F1', async () => {
  const page = await waitForDialog(await openPage(context.browser, `${context.server.url}?simulate`));
  const aboutOpen = () => page.$eval('#dialog-100', (about) => about.open);
  const about = () => page.$eval('#dialog-100', (box) => ({
    caption: box.querySelector('.caption h1').textContent,
    title: box.querySelector('[data-id="1003"]').value,
    version: box.querySelector('[data-id="1006"]').textContent,
  }));
  for (const selector of [CONTROL.status, CONTROL.midiIn, CONTROL.progress]) {
    await page.click(selector, {button: 'right'});
    const item = await page.waitForSelector('#context-menu:not([hidden]) button');
    assert.equal(await item.evaluate((b) => b.innerHTML), 'About Korvex Updater(<u>A</u>)...');
    await item.click();
    assert.ok(await aboutOpen());
    const shown = await about();
    assert.deepEqual({caption: shown.caption, title: shown.title},
                     {caption: 'About Dravik/Solenne Updater', title: TITLE});
    // The build's version and which image it carries.
    assert.match(shown.version, /^Version \d+\.\d+\.\d+, image: placeholder|^Version \d+\.\d+\.\d+, image CRC-32 [0-9A-F]{8}$/);
    await page.click('#dialog-100 [data-id="1"]');
    assert.equal(await aboutOpen(), false);
  }
  await page.keyboard.press('F1');
  assert.ok(await aboutOpen());
  await page.keyboard.press('Escape');
  assert.equal(await aboutOpen(), false);
  // Escape closed the box, not the dialog.
  assert.equal(await page.$eval('#dialog-103', (d) => d.hidden), false);
  await page.close();
});
