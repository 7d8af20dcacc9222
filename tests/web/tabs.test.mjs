// Each tab is a copy of the updater, numbered through Web Locks.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {
  CONTROL, PAGE_DIR, TITLE, openPage, readDialog, useBrowser, waitForDialog,
} from './support.mjs';

const PORTS = {mode: 'grant', ports: ['USB Audio Device', 'USB Audio Device (2)']};
const context = useBrowser(PAGE_DIR);

async function rescanned(page) {
  // Input goes to the tab in front.
  await page.bringToFront();
  await page.click(CONTROL.rescan);
  // Both lists refilled: each has its entries and, last, its selection.
  await page.waitForFunction((lists) => lists.every((s) => {
    const list = document.querySelector(s);
    return list.options.length === 2 && list.selectedIndex >= 0;
  }), {}, [CONTROL.midiIn, CONTROL.midiOut]);
  return readDialog(page);
}

test('the second tab is copy 2 and preselects its own port', async () => {
  const first = await waitForDialog(await openPage(context.browser, context.server.url, PORTS));
  const second = await waitForDialog(await openPage(context.browser, context.server.url, PORTS));
  try {
    const one = await rescanned(first);
    const two = await rescanned(second);
    assert.equal(one.caption, TITLE);
    assert.equal(two.caption, `${TITLE} (2)`);
    assert.equal(two.title, `${TITLE} (2)`);
    for (const list of [two.midiIn, two.midiOut])
      assert.equal(list.entries[list.selected], 'USB Audio Device (2)');
    for (const list of [one.midiIn, one.midiOut])
      assert.equal(list.entries[list.selected], 'USB Audio Device');
  } finally {
    await first.close();
    await second.close();
  }
  // The numbers go with the tabs: a new tab is the first copy again.
  const again = await waitForDialog(await openPage(context.browser, context.server.url, PORTS));
  assert.equal((await readDialog(again)).caption, TITLE);
  await again.close();
});

test('with all twenty numbers taken, a tab shows the refusal', async () => {
  // Another tab of the origin holds every number.
  const holder = await context.browser.newPage();
  await holder.goto(`${context.server.url}korvex-web.css`);
  await holder.evaluate((title) => Promise.all(Array.from({length: 20}, (_, i) => {
    const name = i === 0 ? title : `${title} (${i + 1})`;
    return new Promise((held) => navigator.locks.request(name, () => {
      held();
      return new Promise(() => {});
    }));
  })), TITLE);
  const page = await openPage(context.browser, context.server.url, PORTS);
  try {
    await page.waitForFunction(() => document.getElementById('notice').textContent.startsWith('It is'));
    assert.equal(await page.$eval('#notice', (notice) => notice.textContent),
                 'It is forbidden to launch more than 20 instance of this application.');
    assert.equal(await page.$('#dialog-103:not([hidden])'), null);
  } finally {
    await page.close();
    await holder.close();
  }
});
