// Benchmark (not a test): whole updates of the simulated Korvex in the page,
// each from the Execute click to "Version update completed.", against the
// protocol's floor of 39 ticks of 50 ms (identity, erase, 36 blocks,
// finish: the worker learns of each reply at the dispatcher's next tick).
// node bench_update.mjs [runs] (default 5)
import {
  CONTROL, PAGE_DIR, launchBrowser, openPage, startServer, waitForDialog,
} from './support.mjs';

const RUNS = Number(process.argv[2] || 5);
const FLOOR_MS = 39 * 50;

// One update, timed in the page: from the click to the completed status.
function timedUpdate(page) {
  return page.evaluate((c) => new Promise((resolve) => {
    const status = document.querySelector(c.status);
    const execute = document.querySelector(c.execute);
    status.value = '';
    let start = 0;
    execute.addEventListener('click', () => { start = performance.now(); },
                             {capture: true, once: true});
    const poll = setInterval(() => {
      if (start && status.value === 'Version update completed.') {
        clearInterval(poll);
        resolve(performance.now() - start);
      }
    }, 1);
    execute.click();
  }), CONTROL);
}

const server = await startServer(PAGE_DIR);
const browser = await launchBrowser();
try {
  const page = await waitForDialog(await openPage(browser, `${server.url}?simulate`));
  const times = [];
  for (let run = 0; run < RUNS; ++run) {
    // Rescan Device gives Execute back (and asks for MIDI access first).
    await page.click(CONTROL.rescan);
    await page.waitForFunction((s) => !document.querySelector(s).disabled, {}, CONTROL.execute);
    times.push(await timedUpdate(page));
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`page, simulated Korvex: ${RUNS} whole updates, median ${median.toFixed(0)} ms ` +
              `(${times.map((t) => t.toFixed(0)).join(', ')}); ` +
              `${(median / FLOOR_MS).toFixed(3)} x 39 ticks of 50 ms (target <= 1.05)`);
} finally {
  await browser.close();
  server.stop();
}
