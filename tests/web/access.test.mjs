// What the page says when it cannot reach MIDI devices, and what a build
// with the placeholder image refuses.
import assert from 'node:assert/strict';
import {readFile} from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import {test} from 'node:test';
import {
  CONTROL, PAGE_DIR, dismissErrorBox, launchBrowser, openPage, readDialog, useBrowser,
  waitForDialog, waitForErrorBox,
} from './support.mjs';

const context = useBrowser(PAGE_DIR);

const CASES = [
  {name: 'a browser without Web MIDI', midi: {mode: 'absent'},
   text: /^This browser has no Web MIDI, so it cannot reach MIDI devices\./},
  {name: 'refused access', midi: {mode: 'refuse', ports: []},
   text: /^MIDI access was refused\. Allow this site to use MIDI devices/},
  // This machine's browser has Web MIDI but no sound system behind it.
  {name: 'the browser\'s own Web MIDI failing', midi: null,
   text: /^(The browser could not open its MIDI devices|MIDI access was refused)/},
];

for (const {name, midi, text} of CASES) {
  test(`${name}: Rescan Device says what to do`, async () => {
    const page = await waitForDialog(await openPage(context.browser, context.server.url, midi));
    try {
      await page.click(CONTROL.rescan);
      const box = await waitForErrorBox(page);
      assert.equal(box.caption, 'Error');
      assert.match(box.text, text);
      await dismissErrorBox(page);
    } finally {
      await page.close();
    }
  });
}

test('an insecure page says how to open it', async () => {
  // A name that is not localhost makes a plain http page insecure.
  const insecure = await launchBrowser(['--host-resolver-rules=MAP korvex.test 127.0.0.1']);
  try {
    const page = await insecure.newPage();
    await page.goto(context.server.url.replace('localhost', 'korvex.test'));
    await page.waitForFunction(() => document.getElementById('notice').textContent.includes('https'));
    assert.match(await page.$eval('#notice', (n) => n.textContent),
                 /^This page must be opened over https:\/\/ or from localhost/);
  } finally {
    await insecure.close();
  }
});

test('a server without the two headers: the page says which it needs', async () => {
  // A plain static server, without the isolation headers.
  const plain = http.createServer(async (request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.slice(1) || 'index.html';
    try {
      const body = await readFile(path.join(PAGE_DIR, path.basename(name)));
      response.writeHead(200, {'Content-Type': name.endsWith('.js') ? 'text/javascript'
                                              : name.endsWith('.html') ? 'text/html' : ''});
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => plain.listen(0, '127.0.0.1', resolve));
  const page = await context.browser.newPage();
  try {
    await page.goto(`http://localhost:${plain.address().port}/`);
    await page.waitForFunction(() => document.getElementById('notice').textContent
                               .includes('Cross-Origin'));
    assert.match(await page.$eval('#notice', (n) => n.textContent),
                 /"Cross-Origin-Opener-Policy: same-origin" and "Cross-Origin-Embedder-Policy: require-corp"/);
  } finally {
    await page.close();
    plain.close();
  }
});

test('a placeholder build refuses a Web MIDI port before sending anything', async () => {
  const sent = [];
  const page = await waitForDialog(await openPage(
      context.browser, context.server.url, {mode: 'grant', ports: ['USB Audio Device']},
      (name, bytes) => sent.push(bytes)));
  try {
    await page.click(CONTROL.execute);
    const box = await waitForErrorBox(page);
    assert.match(box.text, /^The firmware image is a placeholder, not firmware\..* choose the firmware file that the device's maker publishes with Firmware file\.\.\., or drop the file on this window\.$/);
    const dialog = await readDialog(page);
    assert.equal(dialog.midiOut.entries[dialog.midiOut.selected], 'USB Audio Device');
    await dismissErrorBox(page);
    assert.equal(await page.evaluate(() => window.korvexMidiSent), 0);
    assert.deepEqual(sent, []);
  } finally {
    await page.close();
  }
});

test('Execute without Web MIDI: the one box that says why, no update', async () => {
  const page = await waitForDialog(await openPage(context.browser, context.server.url,
                                                  {mode: 'absent'}));
  try {
    await page.click(CONTROL.execute);
    assert.match((await waitForErrorBox(page)).text, /^This browser has no Web MIDI/);
    await dismissErrorBox(page);
    // The window's thread takes the page's events in order: the next box is
    // Rescan Device's, so Execute showed none after the first.
    await page.click(CONTROL.rescan);
    assert.match((await waitForErrorBox(page)).text, /^This browser has no Web MIDI/);
    await dismissErrorBox(page);
  } finally {
    await page.close();
  }
});

// The simulated Korvex needs no MIDI access: none is asked for, so a
// browser whose own Web MIDI fails shows no box over an update that works.
test('Execute with ?simulate asks for no MIDI access', async () => {
  const page = await context.browser.newPage();
  try {
    await page.evaluateOnNewDocument(() => {
      window.korvexMidiAsked = 0;
      const request = navigator.requestMIDIAccess?.bind(navigator);
      navigator.requestMIDIAccess = (options) => {
        ++window.korvexMidiAsked;
        return request(options);
      };
    });
    await page.goto(`${context.server.url}?simulate`);
    await waitForDialog(page);
    await page.click(CONTROL.execute);
    await page.waitForFunction((s) => document.querySelector(s).value ===
                               'Version update completed.', {}, CONTROL.status);
    assert.equal(await page.evaluate(() => window.korvexMidiAsked), 0);
    assert.equal(await page.$('dialog.error-box'), null);
  } finally {
    await page.close();
  }
});
