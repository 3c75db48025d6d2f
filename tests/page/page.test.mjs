// The app window's page in a real browser against the real server.
//
//   node page.test.mjs SERVER UI_DIR OUT_DIR
//
// SERVER is the page_server harness (tests/interface/page_server.cpp): it seeds a data folder,
// serves UI_DIR, tells over its stdin and stdout which commands are queued and what
// history.json holds, and when asked stands in for the program's main loop, carrying the
// commands out. Headless Chromium (Debian's) clicks through every control, and each test checks
// what the server then holds. The first page's timers run on a clock the test moves, so the reads
// that come from polling and those that follow a command can be told apart; a second page runs at
// its own pace against the stand-in loop. The version site the update check asks is a server of
// this test's own.
// The screenshots go to OUT_DIR: page.png (1240 x 820, the window's size), page-small.png
// (860 x 600, its smallest) and page-offline.png.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { Harness, launchBrowser } from './harness.mjs';

const [serverExe, uiDir, outDir] = process.argv.slice(2).map((p) => resolve(p));
const CURRENT = 'a1c0ffee0001'; // the seeded history, newest first, as page_server writes it
const FAVORITE = 'b2c0ffee0002';
const IDS = [CURRENT, FAVORITE, 'c3c0ffee0003', 'd4c0ffee0004', 'e5c0ffee0005', 'f6c0ffee0006'];

// How long a test waits for what the page, the browser or the server brings about before it calls
// it missing: many times what it takes on a machine loaded by other builds. How fast the page
// follows the program is not a test's to tell.
const PATIENCE = 60000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `condition` (which may be async) holds, looking again every 25 ms; fails with
// `what` once PATIENCE has passed.
async function until(condition, what) {
  const deadline = Date.now() + PATIENCE;
  while (!(await condition())) {
    if (Date.now() > deadline) assert.fail(`waited ${PATIENCE} ms for ${what}`);
    await sleep(25);
  }
}

// A browser page whose waits all have the patience of the tests.
async function newPage(options) {
  const opened = await browser.newPage(options);
  opened.setDefaultTimeout(PATIENCE);
  return opened;
}

// The fixed-offset zone where the hour is `hour` now, so that what the page says of a time of
// day does not hang on when the test runs ("Etc/GMT-2" is two hours ahead of UTC).
function zoneWhereItIs(hour) {
  const ahead = ((((hour - new Date().getUTCHours()) % 24) + 36) % 24) - 12;
  return ahead === 0 ? 'Etc/GMT' : `Etc/GMT${ahead > 0 ? '-' : '+'}${Math.abs(ahead)}`;
}

// The vendor's site as the update check meets it: closed, or answering with `version`.
class VersionSite {
  constructor() {
    this.version = null;
    this.sockets = new Set();
    this.server = createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ version: this.version }));
    });
    this.server.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
    });
  }

  async open(port = 0) {
    await new Promise((done, fail) => {
      this.server.once('error', fail);
      this.server.listen(port, '127.0.0.1', done);
    });
    this.port = this.server.address().port;
  }

  async close() {
    for (const socket of this.sockets) socket.destroy();
    await new Promise((done) => this.server.close(done));
  }

  get url() {
    return `http://127.0.0.1:${this.port}/api/version`;
  }
}

let work;
let site;
let harness;
let browser;
let page; // on a clock the tests move
let live; // at its own pace
let token;
const pageErrors = [];
const posts = []; // {name, body, token} of every command the first page sent, in order

// Polls the harness until the queued commands add up to `count`, then returns them.
async function queued(count) {
  const got = [];
  await until(async () => {
    got.push(...(await harness.ask('commands')));
    return got.length >= count;
  }, `${count} commands`).catch(() => {});
  return got;
}

async function historyFile() {
  const records = await harness.ask('history');
  return Object.fromEntries(records.map((r) => [r.id, r.favorite]));
}

async function gridIds() {
  return page.$$eval('#grid .tile-pick', (tiles) => tiles.map((t) => t.getAttribute('data-id')));
}

// The next read of the state that the page makes, and the answer to it.
function nextStateRead() {
  return page.waitForResponse((r) => new URL(r.url()).pathname === '/api/state');
}

// Moves the page's clock until it starts a read of the state. The page sets its next poll only
// once it has shown the last read, which may still be on its way.
async function pollStarts() {
  let seen = false;
  const see = (r) => {
    if (new URL(r.url()).pathname === '/api/state') seen = true;
  };
  page.on('request', see);
  await until(async () => {
    if (!seen) await page.clock.runFor(500);
    return seen;
  }, 'the page to poll').finally(() => page.off('request', see));
}

// Moves the page's clock until it polls, and waits for that read to have been shown: it is done
// once a second poll starts.
async function poll() {
  await pollStarts();
  await pollStarts();
}

// Waits until `predicate` (run in the page) holds.
function onPage(predicate, arg) {
  return page.waitForFunction(predicate, arg, { polling: 50 });
}

// Waits until history.json holds these favorite flags.
async function favoritesBecome(expected) {
  let got;
  await until(async () => {
    got = await historyFile();
    return JSON.stringify(got) === JSON.stringify(expected);
  }, 'the favorites').catch(() => {});
  assert.deepEqual(got, expected);
}

function pressed(selector) {
  return page.getAttribute(selector, 'aria-pressed');
}

// Every box that scrolls on its own, and whether the page as a whole does.
function scrolling(p) {
  return p.evaluate(() => {
    const boxes = [];
    for (const e of document.querySelectorAll('body *')) {
      const style = getComputedStyle(e);
      const y = /auto|scroll/.test(style.overflowY) && e.scrollHeight > e.clientHeight;
      const x = /auto|scroll/.test(style.overflowX) && e.scrollWidth > e.clientWidth;
      if (x || y) boxes.push(`${e.tagName.toLowerCase()}.${e.className}`);
    }
    const root = document.scrollingElement;
    return {
      boxes,
      page: root.scrollHeight > window.innerHeight,
      sideways: root.scrollWidth > window.innerWidth,
    };
  });
}

async function pictureRatio(p) {
  const box = await p.$eval('#now-picture', (e) => e.getBoundingClientRect().toJSON());
  return box.width / box.height;
}

let url;
before(async () => {
  mkdirSync(outDir, { recursive: true });
  work = mkdtempSync(join(outDir, 'page-'));
  // A port where, for the first check, nothing listens.
  site = new VersionSite();
  await site.open();
  await site.close();
  harness = new Harness(serverExe, join(work, 'data'), uiDir, site.url);
  url = await harness.line();
  token = new URL(url).searchParams.get('t');

  browser = await launchBrowser();
  page = await newPage({
    viewport: { width: 1240, height: 820 },
    locale: 'en-US',
    timezoneId: zoneWhereItIs(8),
  });
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.method() === 'POST' && path.startsWith('/api/')) {
      posts.push({ name: path.slice(5), body: r.postData(), token: r.headers()['x-token'] });
    }
  });
  // The page's clock stands still unless a test moves it.
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
  await page.goto(url);
  await page.waitForSelector(`#grid .tile-pick[data-id="${IDS[5]}"]`);
});

after(async () => {
  await browser?.close();
  if (harness && harness.proc.exitCode === null) await harness.quit();
  if (site?.server.listening) await site.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('shows the wallpaper on the desktop, the history and the settings', async () => {
  // The name comes with the picture.
  await onPage((id) => document.getElementById('now-picture').getAttribute('data-shown') === id, CURRENT);
  assert.equal(await page.textContent('#now-look'), 'Aura');
  assert.equal(await page.textContent('#now-kind-text'), 'Moving');
  // The seeded scene began 1.5 hours ago and changes every 8 hours: at 8 in the morning that is
  // this afternoon, and at 8 in the evening, tomorrow.
  assert.match(await page.textContent('#now-next'), /^Next wallpaper in 6 h (29|30) min, at \d+:\d\d PM$/);
  const evening = await newPage({ locale: 'en-US', timezoneId: zoneWhereItIs(20) });
  await evening.goto(url);
  await evening.waitForFunction(() => document.getElementById('now-next').textContent.startsWith('Next'));
  assert.match(await evening.textContent('#now-next'), /^Next wallpaper in 6 h \d+ min, tomorrow at \d+:\d\d AM$/);
  await evening.close();
  assert.equal(await page.getAttribute('#now-fav', 'aria-pressed'), 'false');
  const picture = await page.$eval('#now-picture', (e) => e.style.backgroundImage);
  assert.ok(picture.includes(`/thumb/${CURRENT}.jpg?t=${token}`), picture);

  assert.deepEqual(await gridIds(), IDS);
  const tiles = await page.$$eval('#grid .tile', (items) =>
    items.map((li) => ({
      current: li.className.includes('is-current'),
      star: li.querySelector('.tile-star').getAttribute('aria-pressed'),
      look: li.querySelector('.tile-look').textContent,
      moving: li.querySelector('.tile-badge') !== null,
    })),
  );
  assert.deepEqual(
    tiles.map((t) => [t.current, t.star, t.look, t.moving]),
    [
      [true, 'false', 'Aura', true],
      [false, 'true', 'Swoosh', false],
      [false, 'false', 'Spectrum', true],
      [false, 'false', 'Blocks', false],
      [false, 'false', 'Chrome', false],
      [false, 'false', 'Aura', false],
    ],
  );
  // Every thumbnail the page shows comes from the server, with the token.
  const loaded = await page.evaluate(async (ids) => {
    const sizes = [];
    for (const id of ids) {
      const img = new Image();
      img.src = `/thumb/${id}.jpg?t=${document.querySelector('meta[name="lumivane-token"]').content}`;
      await img.decode();
      sizes.push(img.naturalWidth);
    }
    return sizes;
  }, IDS);
  assert.deepEqual(loaded, IDS.map(() => 640));

  const looks = await page.$$eval('#looks .row', (rows) =>
    rows.map((row) => [
      row.querySelector('input').id,
      row.querySelector('.row-label').textContent,
      row.querySelector('.row-desc').textContent,
      row.querySelector('input').checked,
    ]),
  );
  assert.deepEqual(looks, [
    ['look-blocks', 'Blocks', 'Rounded light, banded in color, glowing at the edges.', true],
    ['look-spectrum', 'Spectrum', 'Full-screen color, curving like a horizon.', true],
    ['look-aura', 'Aura', 'One soft shape on black.', true],
    ['look-void', 'Swoosh', 'Pink light cut by a dark curve.', true],
    ['look-chrome', 'Chrome', 'Ribbed liquid metal, lit in orange and blue.', true],
  ]);
  const checked = (name) => page.$eval(`#${name} input:checked`, (i) => i.value);
  assert.deepEqual(
    await page.$$eval('#hours input', (inputs) => inputs.map((i) => Number(i.value))),
    [1, 2, 3, 4, 8, 12, 24],
  );
  assert.equal(await checked('hours'), '8');
  assert.equal(await checked('mode'), 'mix');
  assert.equal(await page.isChecked('#pause-covered'), true);
  assert.equal(await page.isChecked('#autostart'), false);
  assert.equal(await page.textContent('#version'), '1.0.0');
  assert.equal(await page.isVisible('#update'), false);
  assert.equal(await page.isVisible('#offline'), false);

  // The wash of the wallpaper's colours fades in before the picture is taken.
  await onPage(() => getComputedStyle(document.getElementById('ambient')).opacity === '0.2');
  await page.screenshot({ path: join(outDir, 'page.png') });
  // At the window's size everything fits: no scroll bar at all. So it does in the window's client
  // area, less its frame and title bar (Windows 10 at 96 dpi).
  for (const [width, height] of [
    [1240, 820],
    [1224, 781],
  ]) {
    await page.setViewportSize({ width, height });
    assert.deepEqual(await scrolling(page), { boxes: [], page: false, sideways: false }, `${width}x${height}`);
    assert.ok(Math.abs((await pictureRatio(page)) - 16 / 9) < 0.01);
  }
  await page.setViewportSize({ width: 1240, height: 820 });
});

test('reads the state again every few seconds, with the token', async () => {
  const read = nextStateRead();
  await pollStarts();
  const headers = await (await read).request().allHeaders();
  assert.equal(headers['x-token'], token);
});

test('next and open folder queue their commands and the page reads the state again', async () => {
  for (const [button, name] of [
    ['#next', 'next'],
    ['#open-folder', 'open_folder'],
  ]) {
    // The clock stands still, so only the command can make the page read again.
    const read = nextStateRead();
    await page.click(button);
    await read;
    assert.deepEqual(await queued(1), [{ name, body: {} }]);
  }
  assert.match(await page.textContent('#now-status'), /Making your new wallpaper/);
});

test('a history tile, also the current one, is applied again by mouse or keyboard', async () => {
  await page.click(`#grid .tile-pick[data-id="${IDS[2]}"]`);
  await page.focus(`#grid .tile-pick[data-id="${CURRENT}"]`);
  await page.keyboard.press('Enter');
  assert.deepEqual(await queued(2), [
    { name: 'apply', body: { id: IDS[2] } },
    { name: 'apply', body: { id: CURRENT } },
  ]);
});

test('stars and the favorite toggle set the flags in history.json', async () => {
  const seeded = Object.fromEntries(IDS.map((id) => [id, id === FAVORITE]));
  assert.deepEqual(await historyFile(), seeded);

  await page.click(`#grid .tile-star[data-id="${IDS[3]}"]`);
  await page.click(`#grid .tile-star[data-id="${FAVORITE}"]`);
  await page.click('#now-fav');
  await favoritesBecome({ ...seeded, [IDS[3]]: true, [FAVORITE]: false, [CURRENT]: true });
  await poll();
  await onPage(() => document.getElementById('now-fav').getAttribute('aria-pressed') === 'true');
  assert.equal(await pressed(`#grid .tile-star[data-id="${IDS[3]}"]`), 'true');
  assert.equal(await pressed(`#grid .tile-star[data-id="${FAVORITE}"]`), 'false');
  assert.equal(await pressed(`#grid .tile-star[data-id="${CURRENT}"]`), 'true');
  // Favorites are answered by the server itself: nothing is queued for the main loop.
  assert.deepEqual(await harness.ask('commands'), []);

  await page.click('#now-fav');
  await favoritesBecome({ ...seeded, [IDS[3]]: true, [FAVORITE]: false });
  await poll();
  await onPage(() => document.getElementById('now-fav').getAttribute('aria-pressed') === 'false');
});

test('the favorites view shows only the favorites, as the server lists them', async () => {
  const favorites = page.waitForRequest((r) => r.url().endsWith('/api/history?fav=1'));
  await page.click('#show-favs');
  await favorites;
  await onPage(() => document.querySelectorAll('#grid .tile').length === 1);
  assert.deepEqual(await gridIds(), [IDS[3]]);
  assert.equal(await page.getAttribute('#show-favs', 'aria-pressed'), 'true');

  // Taking the star off the last favorite leaves the view empty, with a word about it.
  await page.click(`#grid .tile-star[data-id="${IDS[3]}"]`);
  await poll();
  await onPage(() => document.querySelectorAll('#grid .tile').length === 0);
  assert.match(await page.textContent('#grid-empty'), /No favorites yet/);

  await page.click('#show-all');
  await onPage((n) => document.querySelectorAll('#grid .tile').length === n, IDS.length);
  assert.deepEqual(await gridIds(), IDS);
});

test('a star shows the choice while the program has not taken it yet', async () => {
  const star = `#grid .tile-star[data-id="${IDS[4]}"]`;
  const before = await historyFile();
  // The favourite reaches the program only when the test lets it through.
  let letThrough;
  const held = new Promise((done) => {
    letThrough = done;
  });
  await page.route('**/api/favorite', async (route) => {
    await held;
    await route.continue();
  });
  await page.click(star);
  assert.equal(await pressed(star), 'true');
  // The page reads a state taken before the program has the favourite, and keeps the choice.
  await poll();
  assert.equal(await pressed(star), 'true');
  assert.deepEqual(await historyFile(), before);
  letThrough();
  await favoritesBecome({ ...before, [IDS[4]]: true });
  await page.unrouteAll({ behavior: 'wait' });
  await poll();
  assert.equal(await pressed(star), 'true');

  await page.click(star);
  await favoritesBecome(before);
  await poll();
  assert.equal(await pressed(star), 'false');
});

test('a read taken before a favourite and answered after it does not undo it', async () => {
  const before = await historyFile();
  const held = []; // a release for each read of the state, in order, once the program answered it
  await page.route('**/api/state', async (route) => {
    const answer = await route.fetch();
    await new Promise((release) => held.push(release));
    await route.fulfill({ response: answer }).catch(() => {});
  });
  await pollStarts();
  await until(() => held.length === 1, 'the first read');
  // The program has answered that read; now the favourite goes, and the page reads again.
  await page.click('#now-fav');
  await favoritesBecome({ ...before, [CURRENT]: true });
  await until(() => held.length === 2, 'the second read');
  const late = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/state');
  held[0]();
  await late;
  await sleep(50);
  assert.equal(await pressed('#now-fav'), 'true');
  held[1]();
  await page.unrouteAll({ behavior: 'wait' });
  await poll();
  assert.equal(await pressed('#now-fav'), 'true');

  await page.click('#now-fav');
  await favoritesBecome(before);
  await poll();
  assert.equal(await pressed('#now-fav'), 'false');
});

test('each setting is sent as a settings command with just its key', async () => {
  await page.click('label:has(#look-chrome)');
  await page.click('label:has(#hours-3)');
  // The keyboard reaches every setting: arrows move along a choice, Space flips a switch.
  await page.focus('#hours-3');
  await page.keyboard.press('ArrowRight');
  await page.click('label:has(#mode-still)');
  await page.focus('#pause-covered');
  await page.keyboard.press('Space');
  await page.click('label:has(#autostart)');
  await page.click('label:has(#autostart)');
  await page.click('label:has(#autostart)');
  assert.deepEqual(await queued(8), [
    { name: 'settings', body: { styles: ['blocks', 'spectrum', 'aura', 'void'] } },
    { name: 'settings', body: { hours: 3 } },
    { name: 'settings', body: { hours: 4 } },
    { name: 'settings', body: { mode: 'still' } },
    { name: 'settings', body: { pause_covered: false } },
    { name: 'settings', body: { autostart: true } },
    { name: 'settings', body: { autostart: false } },
    { name: 'settings', body: { autostart: true } },
  ]);
  // What was sent stays shown while the program has not carried it out.
  await poll();
  assert.equal(await page.$eval('#hours input:checked', (i) => i.value), '4');
  assert.equal(await page.isChecked('#look-chrome'), false);
  assert.equal(await page.isChecked('#autostart'), true);
});

test('the last look that is on stays on', async () => {
  let on = await page.$$eval('#looks input:checked', (inputs) => inputs.map((i) => i.id.slice(5)));
  assert.ok(on.includes('aura') && on.length > 1, on.join());
  const expected = [];
  for (const look of on.filter((l) => l !== 'aura')) {
    await page.click(`label:has(#look-${look})`);
    on = on.filter((l) => l !== look);
    expected.push({ name: 'settings', body: { styles: on } });
  }
  await page.click('label:has(#look-aura)');
  assert.deepEqual(await queued(expected.length), expected);
  assert.deepEqual(await harness.ask('commands'), []);
  assert.equal(await page.isChecked('#look-aura'), true);
  assert.match(await page.textContent('#looks-hint'), /at least one look/);
  const checked = await page.$$eval('#looks input:checked', (inputs) => inputs.map((i) => i.id));
  assert.deepEqual(checked, ['look-aura']);
});

test('checking for updates tells an offer, no newer version and a site out of reach apart', async () => {
  const check = async () => {
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/check_update'));
    await page.click('#check-update');
    return (await answered).json();
  };
  const result = () => page.textContent('#check-result');

  // Nothing listens at the site's address.
  assert.deepEqual(await check(), { ok: true, update: null });
  await onPage(() => document.getElementById('check-result').textContent === "Couldn't check for updates.");
  assert.equal(await page.isVisible('#update'), false);

  await site.open(site.port);
  site.version = '1.2.0';
  assert.deepEqual(await check(), { ok: true, update: '1.2.0' });
  await onPage(() => !document.getElementById('update').hasAttribute('hidden'));
  assert.match(await page.textContent('#update'), /Lumivane 1\.2\.0 is available/);
  assert.equal(await result(), 'Lumivane 1.2.0 is available.');
  await page.click('#get-update');
  assert.deepEqual(await queued(1), [{ name: 'get_update', body: {} }]);

  site.version = '1.0.0';
  assert.deepEqual(await check(), { ok: true, update: null });
  await onPage(() => document.getElementById('check-result').textContent === 'No newer version found.');
  assert.equal(await page.isVisible('#update'), false);
  // The answer takes no room the window does not have.
  await page.setViewportSize({ width: 1224, height: 781 });
  assert.deepEqual(await scrolling(page), { boxes: [], page: false, sideways: false });
  await page.setViewportSize({ width: 1240, height: 820 });
});

test('every command went out with the token and a JSON object or no body', () => {
  const names = [...new Set(posts.map((p) => p.name))].sort();
  assert.deepEqual(names, ['apply', 'check_update', 'favorite', 'get_update', 'next', 'open_folder', 'settings']);
  for (const post of posts) {
    assert.equal(post.token, token, post.name);
    if (post.body !== null) assert.equal(typeof JSON.parse(post.body), 'object', post.name);
  }
  assert.deepEqual(pageErrors, []);
});

// --- a second page, at its own pace, with the stand-in carrying the commands out --------------

// The states the live page has read, as they came: {carried_out, ...}.
const liveStates = [];

// The answer's command number of the next command the live page posts to `name`.
function nextQueued(name) {
  return live
    .waitForResponse((r) => r.url().endsWith(`/api/${name}`))
    .then((r) => r.json())
    .then((reply) => reply.queued);
}

// Resolves once the live page has read a state in which command `number` is carried out.
function caughtUp(number) {
  return until(() => liveStates.some((s) => s.carried_out >= number), `a state past command ${number}`);
}

// Resolves once the live page has read the state once more: it reads again only once it has shown
// the read before.
async function anotherRead() {
  const reads = liveStates.length;
  await until(() => liveStates.length > reads, 'another read of the state');
}

function liveUntil(predicate, arg) {
  return live.waitForFunction(predicate, arg, { polling: 'raf' });
}

test('a page at its own pace follows the program', async (t) => {
  assert.deepEqual(await harness.ask('commands'), []);
  live = await newPage({ viewport: { width: 1240, height: 820 } });
  live.on('pageerror', (e) => pageErrors.push(e.message));
  live.on('response', async (r) => {
    if (new URL(r.url()).pathname === '/api/state') liveStates.push(await r.json().catch(() => ({})));
  });
  await live.goto(url);
  await live.waitForSelector('#grid .tile');

  await t.test('a switch flipped twice shows the last choice until the program has caught up', async () => {
    // Each command is carried out 700 ms after it is taken: the page reads states taken before
    // the first, between the two and after the second.
    await harness.ask('run 700');
    const was = await live.isChecked('#pause-covered');
    await live.evaluate(() => {
      const box = document.getElementById('pause-covered');
      window.samples = [];
      window.sampling = window.setInterval(() => window.samples.push(box.checked), 4);
    });
    const first = nextQueued('settings');
    await live.click('label:has(#pause-covered)');
    const n1 = await first;
    const second = nextQueued('settings');
    await live.click('label:has(#pause-covered)');
    const from = await live.evaluate(() => window.samples.length);
    const n2 = await second;
    await caughtUp(n2);
    await anotherRead();
    const samples = await live.evaluate((start) => {
      window.clearInterval(window.sampling);
      return window.samples.slice(start);
    }, from);
    // Sampled all along, however slowly a loaded machine runs the page's timers.
    assert.ok(samples.length > 10, `${samples.length} samples`);
    assert.deepEqual([...new Set(samples)], [was], 'the switch stayed on the last choice');
    // The program went through the first choice on the way, and the page read it then.
    assert.ok(liveStates.some((s) => s.carried_out >= n1 && s.carried_out < n2 && s.pause_covered === !was));
    assert.equal(liveStates.at(-1).pause_covered, was);
    assert.deepEqual(await harness.ask('commands'), [
      { name: 'settings', body: { pause_covered: !was } },
      { name: 'settings', body: { pause_covered: was } },
    ]);
  });

  await t.test('the countdown follows a new interval at once', async () => {
    // The program carries nothing out until the page shows the new countdown.
    await harness.ask('hold');
    const before = await live.textContent('#now-next');
    const number = nextQueued('settings');
    await live.click('label:has(#hours-12)');
    await liveUntil((text) => document.getElementById('now-next').textContent !== text, before);
    const at = (text) => text.replace(/^.*, /, '');
    const shown = await live.textContent('#now-next');
    assert.match(shown, /^Next wallpaper in 1[01] h/);
    // Once the program has carried the command out, its own time stands where the page's did.
    await harness.ask('run 0');
    await caughtUp(await number);
    await anotherRead();
    assert.equal(at(await live.textContent('#now-next')), at(shown));
    assert.equal(liveStates.at(-1).hours, 12);
  });

  await t.test('next wallpaper: the new picture shows once the program has made it', async () => {
    await harness.ask('run 0');
    assert.deepEqual(await harness.ask('changes'), []);
    for (let round = 0; round < 2; round += 1) {
      const was = await live.$eval('#now-picture', (e) => e.style.backgroundImage);
      // The new look's name never shows over the old picture.
      await live.evaluate(() => {
        const picture = document.getElementById('now-picture');
        const old = picture.style.backgroundImage;
        window.namedOverOld = false;
        if (window.naming) window.naming.disconnect();
        window.naming = new MutationObserver(() => {
          if (picture.style.backgroundImage === old) window.namedOverOld = true;
        });
        window.naming.observe(document.getElementById('now-look'), { childList: true, characterData: true, subtree: true });
      });
      const number = nextQueued('next');
      await live.click('#next');
      assert.equal(await live.textContent('#now-status'), 'Making your new wallpaper\u2026');
      await liveUntil((picture) => document.getElementById('now-picture').style.backgroundImage !== picture, was);
      assert.equal(await live.evaluate(() => window.namedOverOld), false, 'the name changed before the picture');
      const changes = await harness.ask('changes');
      assert.equal(changes.length, 1);
      assert.equal(await live.getAttribute('#now-picture', 'data-id'), changes[0].id);
      assert.ok((await live.$eval('#now-picture', (e) => e.style.backgroundImage)).includes(changes[0].id));
      // The sign goes once the program has carried the command out.
      await caughtUp(await number);
      await liveUntil(() => document.getElementById('now-status').textContent === '');
    }
    // The history has the new wallpapers first.
    const tiles = await live.$$eval('#grid .tile-pick', (e) => e.map((b) => b.getAttribute('data-id')));
    assert.equal(tiles[0], await live.getAttribute('#now-picture', 'data-id'));
  });

  await t.test('a mode that replaces the wallpaper shows the wait; one that does not, none', async () => {
    const moving = liveStates.at(-1).moving;
    const replacing = moving ? 'still' : 'moving';
    const id = await live.getAttribute('#now-picture', 'data-id');
    await live.click(`label:has(#mode-${replacing})`);
    assert.equal(await live.textContent('#now-status'), 'Making your new wallpaper\u2026');
    // The kind is named with the new picture, once it has loaded.
    await liveUntil((was) => document.getElementById('now-picture').getAttribute('data-shown') !== was, id);
    await liveUntil(() => document.getElementById('now-status').textContent === '');
    assert.equal(await live.textContent('#now-kind-text'), moving ? 'Still' : 'Moving');
    const changes = await harness.ask('changes');
    assert.equal(changes.length, 1);

    // Back to mixed: nothing to replace, so no sign at any moment.
    await live.evaluate(() => {
      const status = document.getElementById('now-status');
      window.signs = [];
      new MutationObserver(() => window.signs.push(status.textContent)).observe(status, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    const number = nextQueued('settings');
    await live.click('label:has(#mode-mix)');
    await caughtUp(await number);
    await anotherRead();
    assert.deepEqual(await live.evaluate(() => window.signs), []);
    assert.deepEqual(await harness.ask('changes'), []);
  });

  await t.test('the frame fits: one page scrolls at the smallest size, the picture stays 16:9', async () => {
    await live.setViewportSize({ width: 860, height: 600 });
    await live.screenshot({ path: join(outDir, 'page-small.png') });
    assert.deepEqual(await scrolling(live), { boxes: [], page: true, sideways: false });
    await live.setViewportSize({ width: 844, height: 561 }); // its client area
    assert.deepEqual(await scrolling(live), { boxes: [], page: true, sideways: false });
    for (const width of [860, 980, 981, 1120, 1121, 1240, 1600]) {
      await live.setViewportSize({ width, height: 820 });
      const ratio = await pictureRatio(live);
      assert.ok(Math.abs(ratio - 16 / 9) < 0.01, `${width}: ${ratio}`);
      assert.deepEqual((await scrolling(live)).boxes, [], `${width}`);
    }
  });
  assert.deepEqual(pageErrors, []);
  await harness.ask('hold');
});

test('a calm notice shows while the program cannot be reached', async () => {
  // The page as the app window opens it, which a new start of the program opens anew.
  const inWindow = await newPage({ viewport: { width: 1240, height: 820 } });
  await inWindow.goto(`${url}#window`);
  await inWindow.waitForSelector('#grid .tile');
  assert.equal(await harness.quit(), 0);
  // The page's clock runs until its reads find nobody there (one from before the quit may still
  // be on its way, and the page sets its next poll once it has shown that one).
  await until(async () => {
    if (await page.isVisible('#offline')) return true;
    await page.clock.runFor(500);
    return false;
  }, 'the notice');
  await onPage(() => getComputedStyle(document.querySelector('.layout')).opacity === '0.45');
  // A new start serves on a new port with a new token: this tab cannot follow it there.
  assert.match(
    await page.innerText('#offline'),
    /can't be reached\.\s+The address of this tab holds for one run of Lumivane only: once it runs again, open its window from the tray icon, which shows the page or its new address\./,
  );
  assert.doesNotMatch(await page.innerText('#offline'), /Start Lumivane again/);
  await inWindow.waitForSelector('#offline', { state: 'visible' });
  assert.match(await inWindow.innerText('#offline'), /can't be reached\.\s+Start Lumivane again and open its window from the tray icon\./);
  assert.doesNotMatch(await inWindow.innerText('#offline'), /address of this tab/);
  await inWindow.close();
  assert.doesNotMatch(await page.textContent('#offline'), /by itself/);
  // What was last shown stays on the page, dimmed.
  assert.equal(await page.textContent('#now-look'), 'Aura');
  assert.deepEqual(await gridIds(), IDS);
  await page.screenshot({ path: join(outDir, 'page-offline.png') });
  assert.deepEqual(pageErrors, []);
});
