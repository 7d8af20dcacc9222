// Benchmark (not a test): whole updates of the simulated Korvex in the page,
// each from the Execute click to "Version update completed.", against the
// floor that an instant device leaves: the 10 ms pause after each of the 36
// blocks. node bench_update.mjs [runs (default 5)] [figures file]: with a
// file, the median is added to it as a line of scripts/bench.sh's table.
import {appendFileSync} from 'node:fs';
import {
  CONTROL, PAGE_DIR, launchBrowser, openPage, startServer, waitForDialog,
} from './support.mjs';

const RUNS = Number(process.argv[2] || 5);
const FIGURES = process.argv[3];
const FLOOR_MS = 36 * 10;
const TARGET = 1.25;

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
  const ratio = median / FLOOR_MS;
  console.log(`page, simulated Korvex: ${RUNS} whole updates, median ${median.toFixed(0)} ms ` +
              `(${times.map((t) => t.toFixed(0)).join(', ')}); ` +
              `${ratio.toFixed(3)} x the 36 pauses of 10 ms (target <= ${TARGET})`);
  if (FIGURES) {
    appendFileSync(FIGURES, [
      `update, simulated Korvex in the web page (median of ${RUNS})`, `${(median / 1000).toFixed(3)} s`,
      `${(FLOOR_MS / 1000).toFixed(3)} s`, `${ratio.toFixed(3)} x`, `<= ${TARGET.toFixed(2)} x`,
      ratio <= TARGET ? 'ok' : 'MISSED'].join('\t') + '\n');
  }
} finally {
  await browser.close();
  server.stop();
}
