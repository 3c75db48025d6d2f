// The app window's page against the program: from a click on "Next wallpaper" to the new picture
// on the page, against the program's own time for the change (from taking the command to the new
// id in its state), in headless Chromium against page_server's stand-in for the main loop. The
// page adds the wait for its next read, the read itself and the thumbnail's load. Run by
// tools/bench with the bench build's page_server.
//
//   node bench/bench_page.mjs PAGE_SERVER UI_DIR
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { Harness, launchBrowser } from '../tests/page/harness.mjs';

const [serverExe, uiDir] = process.argv.slice(2).map((p) => resolve(p));
const ROUNDS = 12;
const WARM = 2;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const work = mkdtempSync(join(tmpdir(), 'lumivane-bench-page-'));
// Nothing listens at port 1: the update check finds no site.
const harness = new Harness(serverExe, join(work, 'data'), uiDir, 'http://127.0.0.1:1/api/version');
const browser = await launchBrowser();
try {
  const url = await harness.line();
  const page = await browser.newPage({ viewport: { width: 1240, height: 820 } });
  await page.goto(url);
  await page.waitForSelector('#grid .tile');
  await harness.ask('run 0');
  await harness.ask('changes');
  const rounds = [];
  for (let round = 0; round < WARM + ROUNDS; round += 1) {
    // The click, and the first frame after the new picture took the old one's place.
    await page.evaluate(() => {
      const picture = document.getElementById('now-picture');
      const was = picture.style.backgroundImage;
      window.times = {};
      document.getElementById('next').addEventListener(
        'click',
        () => {
          window.times.click = performance.now();
        },
        { capture: true, once: true },
      );
      new MutationObserver((changes, observer) => {
        if (picture.style.backgroundImage === was) return;
        observer.disconnect();
        window.requestAnimationFrame(() => {
          window.times.shown = performance.now();
        });
      }).observe(picture, { attributes: true, attributeFilter: ['style'] });
    });
    await page.click('#next');
    await page.waitForFunction(() => window.times.shown !== undefined, null, { timeout: 0 });
    // The sign goes once the program's state says the command is carried out.
    await page.waitForFunction(() => document.getElementById('now-status').textContent === '', null, {
      timeout: 0,
    });
    const times = await page.evaluate(() => window.times);
    const [change] = await harness.ask('changes');
    if (round >= WARM) rounds.push({ page: times.shown - times.click, program: change.ms });
  }
  const pageMs = median(rounds.map((r) => r.page));
  const programMs = median(rounds.map((r) => r.program));
  const ratio = median(rounds.map((r) => r.page / r.program));
  console.log(
    `next wallpaper, ${ROUNDS} rounds: click to picture on the page ${pageMs.toFixed(0)} ms, the ` +
      `program's own time ${programMs.toFixed(0)} ms (medians); page / program ${ratio.toFixed(2)}`,
  );
} finally {
  await browser.close();
  await harness.quit();
  rmSync(work, { recursive: true, force: true });
}
