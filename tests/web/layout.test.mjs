// The page in windows of every size: the dialog whole and reachable, centred
// where there is room; screenshots of each into the build tree
// (build-web/screenshots/, KORVEX_WEB_SHOTS names another folder).
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {
  CONTROL, PAGE_DIR, ROOT, openPage, useBrowser, waitForDialog, waitForStatus,
} from './support.mjs';

const context = useBrowser(PAGE_DIR);
const SHOTS = process.env.KORVEX_WEB_SHOTS || path.join(ROOT, 'build-web/screenshots');

// Width and height in CSS pixels; 200 % zoom halves the CSS pixels of a
// window and doubles the device pixels of each.
const WINDOWS = [
  {name: '360px', width: 360, height: 640, scale: 1},
  {name: '900px', width: 900, height: 700, scale: 1},
  {name: '1400px', width: 1400, height: 900, scale: 1},
  {name: '900px-at-200-percent', width: 450, height: 350, scale: 2},
];

// The element's box in page coordinates, and the page's scrollable size.
function boxes(page, selector) {
  return page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return {left: r.left + scrollX, top: r.top + scrollY, right: r.right + scrollX,
            bottom: r.bottom + scrollY, pageWidth: document.documentElement.scrollWidth,
            pageHeight: document.documentElement.scrollHeight,
            viewWidth: innerWidth, viewHeight: innerHeight};
  }, selector);
}

for (const window of WINDOWS) {
  test(`a window ${window.name} wide shows the whole dialog`, async () => {
    mkdirSync(SHOTS, {recursive: true});
    const page = await openPage(context.browser, `${context.server.url}?simulate`);
    try {
      await page.setViewport({width: window.width, height: window.height,
                              deviceScaleFactor: window.scale});
      await waitForDialog(page);
      const dialog = await boxes(page, '#dialog-103');
      // Nothing is cut off at the start; the rest is in the page's scroll range.
      assert.ok(dialog.left >= 0 && dialog.top >= 0, JSON.stringify(dialog));
      assert.ok(dialog.right <= dialog.pageWidth && dialog.bottom <= dialog.pageHeight,
                JSON.stringify(dialog));
      const room = dialog.viewWidth - (dialog.right - dialog.left);
      if (room > 0) {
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

      // The About box's lines keep a margin from its edge (the box scrolls
      // where the window is narrower than it).
      await page.keyboard.press('F1');
      const about = await boxes(page, '#dialog-100 .client');
      for (const id of [1003, 1006]) {
        const line = await page.$eval(`#dialog-100 [data-id="${id}"]`, (element) => {
          const range = document.createRange();
          range.selectNodeContents(element.tagName === 'INPUT' ? element.parentNode : element);
          const r = element.tagName === 'INPUT' ? element.getBoundingClientRect()
                                                : range.getBoundingClientRect();
          return {right: r.right + scrollX, overflow: element.scrollWidth > element.clientWidth};
        });
        assert.equal(line.overflow, false, `line ${id} overflows its control`);
        assert.ok(about.right - line.right >= 8,
                  `line ${id} ends ${about.right - line.right}px from the box's edge`);
      }
      await page.screenshot({path: path.join(SHOTS, `web-${window.name}-about.png`)});
    } finally {
      await page.close();
    }
  });
}
