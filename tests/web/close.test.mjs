// Closing the page's dialog while the device's flash is being written asks
// first: a device that takes the erase and never answers it holds the
// update there.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {startKorvexSim} from './korvex_sim.mjs';
import {
  CONTROL, IMAGE_PAGE_DIR, LONG_MS, TEST_IMAGE, chooseFirmware, dismissErrorBox, openPage,
  readDialog, sha256Of, useBrowser, waitForDialog, waitForErrorBox, waitForStatus,
} from './support.mjs';

const context = useBrowser(IMAGE_PAGE_DIR);
const PORT = 'USB Audio Device';
const IDENTITY_REPLY = [0xF0, 0x7E, 0x00, 0x06, 0x02, 0x52, 0x53, 0x00, 0x00, 0x00,
                        0x31, 0x30, 0x30, 0x30, 0xF7];
const QUESTION = "The update is still running. Stopping now leaves the Korvex's flash partly " +
    'written and the device in Version-up mode; run the update again to finish. Stop the update?';
// This build's image is the test image, built in.
const BUILT_IN_QUESTION = `${QUESTION}\n\nWriting Korvex System Ver 1.12 (built in), ` +
    `327680 bytes\nSHA-256 ${sha256Of(TEST_IMAGE)}.`;

// The page on a device that identifies itself and then stays silent.
async function pageOnSilentErase() {
  let page = null;
  page = await waitForDialog(await openPage(
      context.browser, context.server.url, {mode: 'grant', ports: [PORT]}, (name, bytes) => {
        if (bytes[1] === 0x7E && bytes[4] === 0x01)
          page.evaluate((n, b) => window.korvexMidiDeliver(n, b), name, IDENTITY_REPLY);
      }));
  return page;
}

const questionUp = (page) => page.waitForSelector('dialog.question-box[open]');
const questionGone = (page) =>
  page.waitForFunction(() => !document.querySelector('dialog.question-box'));
const dialogShown = (page) => page.$eval('#dialog-103', (d) => !d.hidden);
const ended = (page) => page.waitForFunction(
    () => document.getElementById('notice').textContent.startsWith('The updater has ended.'));

test('Exit before the erase ends the dialog at once', async () => {
  const page = await waitForDialog(await openPage(context.browser, `${context.server.url}?simulate`));
  try {
    await page.click(CONTROL.exit);
    await ended(page);
    assert.equal(await page.$('dialog.question-box'), null);
  } finally {
    await page.close();
  }
});

test('during the erase, Exit, Escape and the close box ask; Continue is the default', async () => {
  const page = await pageOnSilentErase();
  try {
    await page.click(CONTROL.execute);
    await waitForStatus(page, 'Erasing Flash memory.');
    const ways = [
      {close: () => page.click(CONTROL.exit), answer: () => page.keyboard.press('Enter')},
      {close: () => page.keyboard.press('Escape'), answer: () => page.keyboard.press('Escape')},
      {close: () => page.click('#dialog-103 .close-box'),
       answer: () => page.click('dialog.question-box[open] .box-buttons button:nth-child(1)')},
    ];
    for (const {close, answer} of ways) {
      await close();
      const box = await questionUp(page);
      const shown = await box.evaluate((element) => ({
        caption: element.querySelector('.caption h1').textContent,
        text: element.querySelector('.box-text').textContent,
        detail: element.querySelector('.box-detail'),
        buttons: [...element.querySelectorAll('.box-buttons button')].map((b) => b.textContent),
        focused: document.activeElement.textContent,
      }));
      assert.deepEqual(shown, {caption: 'Korvex System Ver 1.12 Updater', text: BUILT_IN_QUESTION,
                               detail: null, buttons: ['Continue', 'Stop'], focused: 'Continue'});
      await answer();
      await questionGone(page);
      assert.ok(await dialogShown(page));
      assert.equal(await page.$eval(CONTROL.status, (s) => s.value), 'Erasing Flash memory.');
    }
    await page.click(CONTROL.exit);
    await questionUp(page);
    await page.click('dialog.question-box[open] .box-buttons button:nth-child(2)');
    await ended(page);
  } finally {
    await page.close();
  }
});

// The question's text, and its width beside the main dialog's.
function question(page) {
  return page.evaluate(() => {
    const box = document.querySelector('dialog.question-box[open]');
    return {text: box.querySelector('.box-text').textContent,
            width: box.getBoundingClientRect().width,
            dialog: document.querySelector('#dialog-103').getBoundingClientRect().width};
  });
}

test('the question names a firmware file chosen, no wider than the dialog', async () => {
  const page = await pageOnSilentErase();
  try {
    await chooseFirmware(page, TEST_IMAGE);
    await page.click(CONTROL.execute);
    await waitForStatus(page, 'Erasing Flash memory.');
    // The image stays as it is while the update runs.
    assert.ok(await page.$eval('#firmware-button', (button) => button.disabled));
    // On a desktop and on a phone.
    for (const width of [800, 360]) {
      await page.setViewport({width, height: 640});
      await page.click(CONTROL.exit);
      await questionUp(page);
      const seen = await question(page);
      assert.equal(seen.text, `${QUESTION}\n\nWriting test-image.bin, 327680 bytes\n` +
                              `SHA-256 ${sha256Of(TEST_IMAGE)}.`);
      assert.ok(seen.width <= seen.dialog, JSON.stringify(seen));
      await page.keyboard.press('Escape');
      await questionGone(page);
    }
  } finally {
    await page.close();
  }
});

// The page on korvex-sim (with args), which gets every message after the
// identity request only once release() is called: the update waits in the
// erase until then.
async function pageOnHeldDevice(args) {
  const device = await startKorvexSim(args);
  const held = [];
  let holding = true;
  const page = await waitForDialog(await openPage(
      context.browser, context.server.url, {mode: 'grant', ports: [PORT]}, (name, bytes) => {
        if (name !== PORT) return;
        if (holding && device.sent.length > 0) held.push(bytes);
        else device.send(bytes);
      }));
  device.page = page;
  const release = () => {
    holding = false;
    held.splice(0).forEach((bytes) => device.send(bytes));
  };
  return {page, device, release};
}

// Exit during the erase; the update then ends under the question.
async function endUnderQuestion(args) {
  const held = await pageOnHeldDevice(args);
  await held.page.click(CONTROL.execute);
  await waitForStatus(held.page, 'Erasing Flash memory.');
  await held.page.click(CONTROL.exit);
  await questionUp(held.page);
  held.release();
  return held;
}

test('an update that completes under the question withdraws it; the dialog shows the result', async () => {
  const {page, device} = await endUnderQuestion([]);
  try {
    await waitForStatus(page, 'Version update completed.');
    await questionGone(page);
    await page.waitForFunction((s) => !document.querySelector(s).disabled, {}, CONTROL.rescan);
    assert.ok(await dialogShown(page));
    assert.equal((await readDialog(page)).executeEnabled, false);
    // Closing now asks nothing: the update has ended.
    await page.click(CONTROL.exit);
    await ended(page);
    assert.equal(await page.$('dialog.question-box'), null);
  } finally {
    await page.close();
    await device.stop();
  }
});

test('an update that fails under the question withdraws it before its box', async () => {
  const {page, device} = await endUnderQuestion(['--not-update-mode']);
  try {
    const box = await waitForErrorBox(page);
    assert.equal(box.text, 'Please set the Version-up mode.');
    assert.equal(await page.$('dialog.question-box[open]'), null);
    await dismissErrorBox(page);
    // Idle, with nothing left over it.
    await page.waitForFunction((s) => !document.querySelector(s).disabled, {}, CONTROL.execute);
    assert.equal(await page.$('dialog[open]'), null);
    assert.ok(await dialogShown(page));
    await page.click(CONTROL.exit);
    await ended(page);
  } finally {
    await page.close();
    await device.stop();
  }
});

// Resolves once the tab has gone.
function closeWithPrompt(page) {
  const closed = new Promise((resolve) => page.once('close', resolve));
  return page.close({runBeforeUnload: true}).then(() => closed);
}

test('closing the tab during the erase warns through the leave-page prompt', async () => {
  const page = await pageOnSilentErase();
  const prompts = [];
  page.on('dialog', async (dialog) => {
    prompts.push(dialog.type());
    await (prompts.length === 1 ? dialog.dismiss() : dialog.accept());
  });
  await page.click(CONTROL.execute);
  await waitForStatus(page, 'Erasing Flash memory.');
  await page.close({runBeforeUnload: true});
  // Stayed: the page still runs the update.
  await page.waitForFunction(() => true);
  for (const deadline = Date.now() + LONG_MS; prompts.length === 0 && Date.now() < deadline;)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(await dialogShown(page));
  assert.equal(await page.$eval(CONTROL.status, (s) => s.value), 'Erasing Flash memory.');
  await closeWithPrompt(page);
  assert.deepEqual(prompts, ['beforeunload', 'beforeunload']);
});

test('before the erase, the tab closes without a prompt', async () => {
  const page = await waitForDialog(await openPage(context.browser, `${context.server.url}?simulate`));
  const prompts = [];
  page.on('dialog', (dialog) => { prompts.push(dialog.type()); dialog.accept(); });
  await page.click(CONTROL.status); // a gesture, so that a prompt would be shown
  await closeWithPrompt(page);
  assert.deepEqual(prompts, []);
});
