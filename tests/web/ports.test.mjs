// Web MIDI ports that come and go while the page runs.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {
  CONTROL, IMAGE_PAGE_DIR, dismissErrorBox, openPage, readDialog, useBrowser, waitForDialog,
  waitForErrorBox,
} from './support.mjs';

const context = useBrowser(IMAGE_PAGE_DIR);

// Rescan Device, once both lists show these entries.
async function rescan(page, entries) {
  await page.click(CONTROL.rescan);
  await page.waitForFunction((lists, want) => lists.every((s) => [...document.querySelector(s)
                             .options].map((o) => o.text).join('\n') === want.join('\n')),
                             {}, [CONTROL.midiIn, CONTROL.midiOut], entries);
  return readDialog(page);
}

test('a port keeps its place until Rescan Device; one that went cannot be opened', async () => {
  const sent = [];
  const page = await waitForDialog(await openPage(
      context.browser, context.server.url, {mode: 'grant', ports: ['Synth', 'USB Audio Device']},
      (name, bytes) => sent.push(name)));
  try {
    assert.deepEqual((await rescan(page, ['Synth', 'USB Audio Device'])).midiIn.entries,
                     ['Synth', 'USB Audio Device']);
    // "Synth" goes and another comes: the lists stand until a rescan, and
    // the device's port keeps its id.
    await page.evaluate(() => {
      window.korvexMidiUnplug('Synth');
      window.korvexMidiPlug('Drum Machine');
    });
    await page.select(CONTROL.midiIn, 'Synth');
    await page.click(CONTROL.execute);
    assert.equal((await waitForErrorBox(page)).text, 'Can\'t open MIDI In device.');
    await dismissErrorBox(page);
    assert.deepEqual(sent, []);

    const dialog = await rescan(page, ['USB Audio Device', 'Drum Machine']);
    assert.deepEqual(dialog.midiIn.entries, ['USB Audio Device', 'Drum Machine']);
    assert.deepEqual(dialog.midiOut.entries, ['USB Audio Device', 'Drum Machine']);
    assert.equal(dialog.midiIn.selected, 0);
    assert.equal(dialog.midiOut.selected, 0);
  } finally {
    await page.close();
  }
});
