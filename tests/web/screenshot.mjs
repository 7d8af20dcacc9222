// Takes docs/web.md's picture of the page in the middle of an update of the
// simulated Korvex: node screenshot.mjs [out.png] (default docs/web-dialog.png).
import path from 'node:path';
import {
  BLOCK_LENGTH, CONTROL, PAGE_DIR, ROOT, launchBrowser, openPage, startServer, waitForDialog,
} from './support.mjs';

const out = path.resolve(process.argv[2] || path.join(ROOT, 'docs/web-dialog.png'));
const server = await startServer(PAGE_DIR);
const browser = await launchBrowser();
try {
  const page = await openPage(browser, `${server.url}?simulate`);
  await page.setViewport({width: 620, height: 540, deviceScaleFactor: 1});
  await waitForDialog(page);
  await page.click(CONTROL.execute);
  await page.waitForFunction((s, n) => Number(document.querySelector(s).getAttribute('value')) >= n,
                             {polling: 'mutation'}, CONTROL.progress, 14 * BLOCK_LENGTH);
  await page.screenshot({path: out});
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  server.stop();
}
