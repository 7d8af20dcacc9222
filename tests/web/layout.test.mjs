// The page in windows of every size, from a phone's to a desktop's, with a
// firmware file chosen (its summary is the longest line): nothing scrolls
// sideways, every control is whole and reachable, the dialog is as wide as
// its controls and centred where there is room; screenshots of each into
// the build tree (build-web/screenshots/, KORVEX_WEB_SHOTS names another
// folder).
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {
  CONTROL, PAGE_DIR, ROOT, TEST_IMAGE, chooseFirmware, openPage, useBrowser, waitForDialog, waitForStatus,
} from './support.mjs';

const context = useBrowser(PAGE_DIR);
const SHOTS = process.env.KORVEX_WEB_SHOTS || path.join(ROOT, 'build-web/screenshots');

// Width and height in CSS pixels; 200 % zoom halves the CSS pixels of a
// window and doubles the device pixels of each.
const WINDOWS = [
  {name: '320px', width: 320, height: 640, scale: 1, narrow: true},
  {name: '360px', width: 360, height: 640, scale: 1, narrow: true},
  {name: '900px', width: 900, height: 700, scale: 1, narrow: false},
  {name: '1400px', width: 1400, height: 900, scale: 1, narrow: false},
  {name: '900px-at-200-percent', width: 450, height: 350, scale: 2, narrow: true},
];

// What is off: the page scrolling sideways, an element (by selector) cut
// off by the window's sides or sticking out of the box it belongs in, text
// overflowing its control, two controls on top of each other.
function layoutFaults(page, root, inner) {
  return page.evaluate((rootSelector, innerSelectors) => {
    const faults = [];
    const html = document.documentElement;
    if (html.scrollWidth > html.clientWidth)
      faults.push(`the page scrolls sideways: ${html.scrollWidth} > ${html.clientWidth}`);
    const root = document.querySelector(rootSelector);
    const seen = root.getBoundingClientRect();
    if (seen.left < 0 || seen.right > innerWidth)
      faults.push(`${rootSelector} spans ${seen.left}..${seen.right} of ${innerWidth}`);
    // A box taller than the window scrolls: its whole height counts.
    const box = {left: seen.left, right: seen.right, top: seen.top - root.scrollTop,
                 bottom: seen.top - root.scrollTop + root.scrollHeight + root.clientTop * 2};
    const placed = [];
    for (const selector of innerSelectors) {
      for (const element of document.querySelectorAll(selector)) {
        const r = element.getBoundingClientRect();
        const name = `${selector} "${element.textContent || element.value || ''}"`;
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 ||
            r.bottom > box.bottom + 0.5)
          faults.push(`${name} at ${r.left},${r.top}..${r.right},${r.bottom} sticks out of ` +
                      `${box.left},${box.top}..${box.right},${box.bottom}`);
        if (element.scrollWidth > element.clientWidth + 1)
          faults.push(`${name} overflows: ${element.scrollWidth} > ${element.clientWidth}`);
        for (const [other, o] of placed) {
          if (Math.min(r.right, o.right) - Math.max(r.left, o.left) > 1 &&
              Math.min(r.bottom, o.bottom) - Math.max(r.top, o.top) > 1)
            faults.push(`${name} overlaps ${other}`);
        }
        placed.push([name, r]);
      }
    }
    return faults;
  }, root, inner);
}

function box(page, selector) {
  return page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
            viewWidth: innerWidth};
  });
}

const MAIN_PARTS = ['#dialog-103 .caption h1', '#dialog-103 .control', '#dialog-103 .close-box',
                    '#firmware-button', '#firmware-summary'];

for (const window of WINDOWS) {
  test(`a window ${window.name} wide shows the whole dialog`, async () => {
    mkdirSync(SHOTS, {recursive: true});
    const page = await openPage(context.browser, `${context.server.url}?simulate`);
    try {
      await page.setViewport({width: window.width, height: window.height,
                              deviceScaleFactor: window.scale});
      await waitForDialog(page);
      await chooseFirmware(page, TEST_IMAGE);
      assert.deepEqual(await layoutFaults(page, '#dialog-103', MAIN_PARTS), []);
      const dialog = await box(page, '#dialog-103');
      const client = await box(page, '#dialog-103 .client');
      if (window.narrow) {
        // The dialog takes the window's width, less a margin.
        assert.ok(dialog.width >= window.width - 24, JSON.stringify(dialog));
      } else {
        // As wide as its controls, whatever the summary's length, and centred.
        assert.ok(dialog.width <= client.width + 2, JSON.stringify({dialog, client}));
        assert.ok(Math.abs(dialog.left - (dialog.viewWidth - dialog.right)) <= 1,
                  `not centred: ${JSON.stringify(dialog)}`);
      }
      await page.screenshot({path: path.join(SHOTS, `web-${window.name}.png`), fullPage: true});

      // A completed update disables Execute: it looks like any disabled button.
      await page.click(CONTROL.execute);
      await waitForStatus(page, 'Version update completed.');
      // The status comes first; the update ends with Rescan Device enabled
      // and Execute disabled, and only then does Rescan Device take a click.
      const enabled = (selector, want) => page.waitForFunction(
          (s, w) => document.querySelector(s).disabled === !w, {}, selector, want);
      await enabled(CONTROL.rescan, true);
      await enabled(CONTROL.execute, false);
      await page.screenshot({path: path.join(SHOTS, `web-${window.name}-completed.png`),
                             fullPage: true});
      await page.click(CONTROL.rescan);
      // The rescan served: Execute enabled again.
      await enabled(CONTROL.execute, true);
      const style = (selector) => page.$eval(selector, (element) => {
        const computed = getComputedStyle(element);
        return {border: computed.borderColor, shadow: computed.boxShadow};
      });
      await page.$eval(CONTROL.rescan, (button) => { button.disabled = true; });
      await page.$eval(CONTROL.execute, (button) => { button.disabled = true; });
      assert.deepEqual(await style(CONTROL.execute), await style(CONTROL.rescan));

      // The About box: whole in the window, its lines and the file's
      // summary inside it, each line a margin from its edge.
      await page.keyboard.press('F1');
      assert.deepEqual(await layoutFaults(page, '#dialog-100', ['#dialog-100 .control',
                                                               '#about-image']), []);
      const about = await box(page, '#dialog-100 .client');
      for (const id of [1003, 1006]) {
        const right = await page.$eval(`#dialog-100 [data-id="${id}"]`, (element) => {
          const range = document.createRange();
          range.selectNodeContents(element.tagName === 'INPUT' ? element.parentNode : element);
          return (element.tagName === 'INPUT' ? element.getBoundingClientRect()
                                              : range.getBoundingClientRect()).right;
        });
        assert.ok(about.right - right >= 8, `line ${id} ends ${about.right - right}px from the box's edge`);
      }
      await page.screenshot({path: path.join(SHOTS, `web-${window.name}-about.png`)});
    } finally {
      await page.close();
    }
  });
}
