'use strict';
// The dashboard page in headless Chromium while a real host captures the
// dongle emulator's office mix, for two host executables in turn; prints one
// table, baseline beside new. bench/dashboard/run is the entry point:
//
//   node bench/dashboard/measure.js BASELINE_HOST_EXE NEW_HOST_EXE SECONDS
//
// Each build gets a fresh emulator, host (own database and port) and
// browser; all of them are stopped and their files removed at the end, on
// failure and on Ctrl-C too.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '..', '..');
const { chromium } = require(path.join(repoRoot, 'tests/dashboard/node_modules/playwright-core'));
const { startHost } = require(path.join(repoRoot, 'tests/dashboard/lib/host'));
const { startEmulator } = require(path.join(repoRoot, 'tests/dashboard/lib/emulator'));
const { waitFor } = require(path.join(repoRoot, 'tests/dashboard/lib/wait'));

const EMULATOR = path.join(repoRoot, 'build/tools/dongle-emulator/marram-dongle-emulator');
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  // Exact heap figures (otherwise bucketed) and a gc() to read them after collection.
  '--enable-precise-memory-info', '--js-flags=--expose-gc',
];
const VIEWPORT = { width: 1400, height: 900 };

const MIX_RATE = 250;           // frames/s of the office mix for the whole run
const MIN_APS = 250;            // of the mix's 300, before anything is measured
const CHANNEL = 6;              // every radio pinned, so "ready" is simple to check
const WINDOW_MS = 10000;        // each frame-rate window
const KEYSTROKES = 10;          // a character, then Backspace, five times
const KEY_DEADLINE_MS = 10000;  // a keystroke whose table never updates counts as a failure

const progress = text => console.error('[' + new Date().toTimeString().slice(0, 8) + '] ' + text);
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const shellQuote = s => "'" + s.replace(/'/g, "'\\''") + "'";

// Host polls are spaced out (`every`): each read costs the host too.

// --- What is running now, so that a failure or Ctrl-C can stop it.

const running = [];   // async closers, newest last

function started(close) {
  running.push(close);
  return close;
}

async function stopAll() {
  while (running.length) {
    const close = running.pop();
    try { await close(); } catch (e) { console.error('cleanup: ' + e.message); }
  }
}

// Ctrl-C rejects `interruption`, which every wait of a build's turn races
// with: the turn unwinds through its own cleanup, so nothing it is starting
// at that moment is left behind. A second Ctrl-C leaves at once.
let interrupted = false;
let interrupt;
const interruption = new Promise((_, reject) => { interrupt = reject; });
interruption.catch(() => {});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    if (interrupted) process.exit(130);
    interrupted = true;
    console.error('interrupted; stopping everything started');
    interrupt(new Error('interrupted'));
  });
}

// --- The host over HTTP.

async function getJson(host, route) {
  const res = await fetch(host.url + route, { signal: AbortSignal.timeout(30000) });
  if (!res.ok) throw new Error('GET ' + route + ': ' + res.status);
  return res.json();
}

async function startCapture(host) {
  const res = await fetch(host.url + '/api/start', { method: 'POST', signal: AbortSignal.timeout(30000) });
  if (!res.ok) throw new Error('POST /api/start: ' + res.status + ' ' + (await res.text()));
  return true;
}

// Rejects when the process behind `exited` ends first, so a crash mid-window is reported as one.
function watchExit(name, exited) {
  return exited.then(code => {
    throw new Error(name + (code === null ? ' was killed' : ' exited (' + code + ')') + ' during the run');
  });
}

// --- Measurements inside the page.

// Counts the frames drawn (requestAnimationFrame callbacks) and the long
// tasks over `ms`; the window's own length is measured, since a blocked main
// thread ends it late. Chromium's own counters split the renderer's time into
// script and style + layout, which says where a slow tab spends it.
async function frameWindow(page, cdp, ms) {
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(m => [m.name, m.value]));
  const before = await metrics();
  const t0 = Date.now();
  const inPage = await page.evaluate(ms => new Promise(resolve => {
    let frames = 0, longest = 0, over100 = 0, longTotal = 0, counting = true;
    const take = entries => {
      for (const e of entries) {
        longest = Math.max(longest, e.duration);
        longTotal += e.duration;
        if (e.duration > 100) over100++;
      }
    };
    const observer = new PerformanceObserver(list => take(list.getEntries()));
    observer.observe({ type: 'longtask', buffered: false });
    const start = performance.now();
    const tick = () => { if (!counting) return; frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    setTimeout(() => {
      counting = false;
      take(observer.takeRecords());
      observer.disconnect();
      const elapsed = performance.now() - start;
      resolve({ fps: frames * 1000 / elapsed, longest, over100, busy: 100 * longTotal / elapsed });
    }, ms);
  }), ms);
  const after = await metrics();
  const share = names => 100 * names.reduce((sum, n) => sum + after[n] - before[n], 0) / ((Date.now() - t0) / 1000);
  return { ...inPage, script: share(['ScriptDuration']), layout: share(['RecalcStyleDuration', 'LayoutDuration']) };
}

async function heapMiB(page) {
  return page.evaluate(() => {
    if (typeof window.gc === 'function') window.gc();
    return performance.memory ? performance.memory.usedJSHeapSize / 1048576 : NaN;
  });
}

// The rows a table lists, over all its pages: the first number of its card's count ("300", or "150 / 300"
// while filtered); 0 before the first draw.
function countRowsScript(table) {
  const label = table.closest('.card').querySelector('.cnt');
  return label ? parseInt(label.textContent, 10) || 0 : 0;
}

// Installs the keystroke probe on `selector`: from the keydown's timestamp
// (when the browser got the key, so time spent waiting for a busy main
// thread counts) to the first paint after the number of rows the table lists
// changed. That number is what tells the filtered draw apart from the live
// redraws that keep arriving meanwhile; it is the card's count, since a paged
// table draws only some of its rows. The paint is taken as a task queued from the
// next animation frame, which runs once that frame has been committed.
async function installKeyProbe(page, selector) {
  await page.evaluate(({ selector, countRows }) => {
    const countRowsIn = new Function('table', 'return (' + countRows + ')(table)');
    const input = document.querySelector(selector);
    const card = input.closest('.card');
    const table = card.querySelector('table');
    const probe = { armed: false };
    window.__keyProbe = probe;
    probe.arm = () => {
      Object.assign(probe, {
        armed: true, start: null, handled: null, input: null, updated: null, painted: null, rowsBefore: countRowsIn(table),
      });
      probe.done = new Promise(resolve => { probe.finish = resolve; });
    };
    document.addEventListener('keydown', e => {
      if (!probe.armed || e.target !== input || probe.start !== null) return;
      const now = performance.now();
      probe.start = e.timeStamp > 0 && e.timeStamp <= now ? e.timeStamp : now;
      probe.handled = now;
    }, true);
    document.addEventListener('input', e => {
      if (probe.armed && e.target === input && probe.input === null) probe.input = performance.now();
    }, true);
    new MutationObserver(() => {
      if (!probe.armed || probe.input === null || probe.updated !== null) return;
      const rows = countRowsIn(table);
      if (rows === probe.rowsBefore) return;
      probe.updated = performance.now();
      requestAnimationFrame(() => setTimeout(() => {
        probe.painted = performance.now();
        probe.armed = false;
        probe.finish({
          ms: probe.painted - probe.start, queued: probe.handled - probe.start,
          draw: probe.updated - probe.input, paint: probe.painted - probe.updated,
        });
      }, 0));
    }).observe(card, { childList: true, subtree: true, characterData: true });
  }, { selector, countRows: countRowsScript.toString() });
}

async function keystroke(page, key, deadlineMs) {
  await page.evaluate(() => window.__keyProbe.arm());
  await page.keyboard.press(key);
  return page.evaluate(deadlineMs => new Promise(resolve => {
    const probe = window.__keyProbe;
    const timer = setTimeout(() => { probe.armed = false; resolve(null); }, deadlineMs);
    probe.done.then(result => { clearTimeout(timer); resolve(result); });
  }), deadlineMs);
}

// The hex digit whose presence splits the access points' BSSIDs closest to
// half, so that typing it (and deleting it) changes the table's rows.
function splittingChar(aps) {
  let best = 'a', bestDistance = Infinity;
  for (const c of '0123456789abcdef') {
    const n = aps.filter(ap => String(ap.bssid || '').toLowerCase().includes(c)).length;
    const distance = Math.abs(n - aps.length / 2);
    if (n > 0 && n < aps.length && distance < bestDistance) { best = c; bestDistance = distance; }
  }
  return best;
}

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

async function showTab(page, name) {
  await page.evaluate(name => { location.hash = '#' + name; }, name);
  await page.locator('#tab-' + name).waitFor({ state: 'visible', timeout: 15000 });
}

async function waitRows(page, tableSelector, n, what) {
  await waitFor(() => page.evaluate(({ sel, countRows, n }) => {
    const table = document.querySelector(sel);
    return table && new Function('table', 'return (' + countRows + ')(table)')(table) >= n;
  }, { sel: tableSelector, countRows: countRowsScript.toString(), n }), { timeout: 60000, every: 200, message: what });
}

// --- One build's turn: fresh emulator, host and browser.

async function measureBuild(label, exe, seconds) {
  const r = { consoleErrors: [] };
  const ctx = {};
  try {
    process.env.MARRAM_EMULATOR = EMULATOR;
    ctx.emulator = await startEmulator(['--mix', '--rate', String(MIX_RATE)]);
    started(() => ctx.emulator.close());
    process.env.MARRAM_HOST_CMD = shellQuote(exe) + ' --headless';
    ctx.host = await startHost({ serialPort: ctx.emulator.link });
    started(() => ctx.host.close());
    const host = ctx.host;
    const crashed = Promise.race([
      watchExit('the host', host.exited.then(e => e.exitCode)),
      watchExit('the dongle emulator', ctx.emulator.exited),
    ]);
    crashed.catch(() => {});
    const guard = promise => Promise.race([promise, crashed, interruption]);

    await guard(waitFor(async () => {
      const s = await getJson(host, '/api/status');
      return s.radios.filter(radio => radio.has_caps && radio.channel === CHANNEL).length === 4;
    }, { timeout: 30000, every: 250, message: 'four radios ready on channel ' + CHANNEL }));
    await guard(waitFor(() => startCapture(host), { timeout: 15000, every: 500, message: 'POST /api/start to succeed' }));
    const first = await guard(waitFor(async () => {
      const s = await getJson(host, '/api/status');
      return s.frames > 0 && { frames: s.frames, at: Date.now() };
    }, { timeout: 30000, every: 250, message: 'frames stored' }));
    await guard(waitFor(async () => (await getJson(host, '/api/status')).frames > first.frames,
      { timeout: 30000, every: 250, message: 'the frame count to grow' }));
    const aps = await guard(waitFor(async () => {
      const list = await getJson(host, '/api/aps');
      return list.length >= MIN_APS && list;
    }, { timeout: 180000, every: 1000, message: MIN_APS + ' access points' }));
    progress(label + ': capturing, ' + aps.length + ' access points; opening the page');

    ctx.browser = await chromium.launch({
      executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS,
      handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false,
    });
    started(() => ctx.browser.close());
    const context = await ctx.browser.newContext({ viewport: VIEWPORT });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    page.on('console', msg => { if (msg.type() === 'error') r.consoleErrors.push('console: ' + msg.text()); });
    page.on('pageerror', err => r.consoleErrors.push('page error: ' + err.message));

    await guard(page.goto(host.url + '/#overview'));
    const openedAt = Date.now();
    await guard(page.locator('#connNote', { hasText: /^live$/ }).waitFor({ timeout: 30000 }));
    await guard(waitRows(page, '#apTable', MIN_APS, 'the access-point table to fill'));
    r.heapLoaded = await heapMiB(page);

    const overview = await guard(frameWindow(page, cdp, WINDOW_MS));
    for (const [key, value] of Object.entries(overview)) r['ov_' + key] = value;
    progress(label + ': overview ' + overview.fps.toFixed(1) + ' frames/s, longest task ' + overview.longest.toFixed(0) + ' ms');

    // Keystrokes on the access-point search (or, without one, its BSSID column filter).
    const selector = (await page.locator('#apSearch').count()) ? '#apSearch'
      : '#apTable tr.filters input[data-filter="bssid"]';
    r.keySelector = selector;
    const box = page.locator(selector);
    await box.fill('');
    await box.focus();
    await installKeyProbe(page, selector);
    const char = splittingChar(aps);
    const keys = [];
    r.keyMisses = 0;
    for (let i = 0; i < KEYSTROKES; i++) {
      const result = await guard(keystroke(page, i % 2 ? 'Backspace' : char, KEY_DEADLINE_MS));
      if (result) keys.push(result); else r.keyMisses++;
    }
    if (!keys.length) throw new Error('no keystroke in ' + selector + ' changed the access-point table within ' + KEY_DEADLINE_MS + ' ms');
    r.keyMedian = median(keys.map(k => k.ms));
    r.keyMax = Math.max(...keys.map(k => k.ms));
    r.keyQueued = median(keys.map(k => k.queued));
    r.keyDraw = median(keys.map(k => k.draw));
    r.keyPaint = median(keys.map(k => k.paint));
    await box.fill('');
    progress(label + ': keystroke to paint, median ' + r.keyMedian.toFixed(1) + ' ms, max ' + r.keyMax.toFixed(1) + ' ms');

    await showTab(page, 'frames');
    await guard(waitRows(page, '#frTable', 1, 'the live frames table to fill'));
    const frames = await guard(frameWindow(page, cdp, WINDOW_MS));
    for (const [key, value] of Object.entries(frames)) r['fr_' + key] = value;
    progress(label + ': live frames ' + frames.fps.toFixed(1) + ' frames/s, longest task ' + frames.longest.toFixed(0) + ' ms');

    // The rest of the time on the Overview, as an operator would leave it.
    await showTab(page, 'overview');
    const remaining = openedAt + seconds * 1000 - Date.now();
    if (remaining > 0) {
      progress(label + ': leaving the page open for ' + Math.round(remaining / 1000) + ' s more');
      await guard(sleep(remaining));
    }
    r.openSeconds = (Date.now() - openedAt) / 1000;
    r.heap = await heapMiB(page);
    r.connNote = await page.locator('#connNote').textContent();

    const last = await getJson(host, '/api/status');
    r.aps = last.aps;
    r.clients = last.clients;
    r.storedRate = (last.frames - first.frames) / ((Date.now() - first.at) / 1000);
    r.dropped = last.dropped_messages;
    progress(label + ': JS heap ' + r.heap.toFixed(1) + ' MiB after ' + r.openSeconds.toFixed(0) + ' s');
    return r;
  } catch (e) {
    e.logs = tails(ctx);
    e.consoleErrors = r.consoleErrors;
    throw e;
  } finally {
    await stopAll();
  }
}

function tails(ctx) {
  const tail = text => (text || '').trimEnd().split('\n').slice(-20).join('\n');
  let out = '';
  if (ctx.host) out += '--- host log (last lines)\n' + tail(ctx.host.log) + '\n';
  if (ctx.emulator) out += '--- emulator log (last lines)\n' + tail(ctx.emulator.log) + '\n';
  return out;
}

// --- The table.

const ROWS = [
  ...[['ov', 'overview'], ['fr', 'live frames']].flatMap(([tab, name]) => [
    [tab + '_fps', name + ' fps', 1],
    [tab + '_longest', name + ' longest task (ms)', 0],
    [tab + '_over100', name + ' tasks > 100 ms', 0],
    [tab + '_busy', name + ' time in long tasks (%)', 1],
    [tab + '_script', '  script (% of the window)', 1],
    [tab + '_layout', '  style + layout (% of the window)', 1],
  ]),
  ['keyMedian', 'keystroke to paint, median (ms)', 1],
  ['keyMax', 'keystroke to paint, max (ms)', 1],
  ['keyQueued', '  of which keydown waiting, median', 1],
  ['keyDraw', '  input to table updated, median', 1],
  ['keyPaint', '  table updated to paint, median', 1],
  ['keyMisses', 'keystrokes with no table update', 0],
  ['heapLoaded', 'JS heap after load (MiB)', 1],
  ['heap', 'JS heap after SECONDS s (MiB)', 1],
  ['aps', 'access points held by the host', 0],
  ['clients', 'clients held by the host', 0],
  ['storedRate', 'frames stored by the host per s', 1],
  ['dropped', 'push messages the host dropped', 0],
  ['errors', 'page console errors', 0],
];

function cell(value, digits) {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(digits) : '';
}

function printTable(base, next, seconds) {
  const line = (a, b, c, d) => console.log(a.padEnd(38) + b.padStart(10) + c.padStart(10) + d.padStart(11));
  line('figure', 'baseline', 'new', 'new/base');
  for (const [key, title, digits] of ROWS) {
    const b = base[key], n = next[key];
    const ratio = typeof b === 'number' && typeof n === 'number' && b > 0 ? (n / b).toFixed(2) : '';
    line(title.replace('SECONDS', String(seconds)), cell(b, digits), cell(n, digits), ratio);
  }
}

function uptime() {
  try { return execFileSync('uptime', { encoding: 'utf8' }).trim(); } catch (e) { return '(uptime failed)'; }
}

async function main() {
  const [baselineExe, newExe, secondsArg] = process.argv.slice(2);
  const seconds = Number(secondsArg || 300);
  if (!baselineExe || !newExe || !(seconds > 0)) {
    console.error('usage: node bench/dashboard/measure.js BASELINE_HOST_EXE NEW_HOST_EXE [SECONDS]');
    process.exit(2);
  }
  for (const exe of [baselineExe, newExe, EMULATOR, CHROMIUM]) {
    try { fs.accessSync(exe, fs.constants.X_OK); } catch (e) { console.error('not executable: ' + exe); process.exit(2); }
  }
  // Nothing trimmed and every radio on one channel; no demo, no survey.
  process.env.MARRAM_MAX_FRAMES = '0';
  process.env.MARRAM_CHANNEL = String(CHANNEL);
  delete process.env.MARRAM_SURVEY;

  const before = uptime();
  progress('baseline ' + baselineExe + ', new ' + newExe + ', ' + seconds + ' s; ' + before);
  const results = {};
  for (const [label, exe] of [['baseline', baselineExe], ['new', newExe]]) {
    try {
      results[label] = await measureBuild(label, path.resolve(exe), seconds);
    } catch (e) {
      if (interrupted) process.exit(130);
      console.error('\n' + label + ' (' + exe + ') failed: ' + e.message);
      if (e.consoleErrors && e.consoleErrors.length) console.error('--- page errors\n' + e.consoleErrors.slice(0, 10).join('\n'));
      if (e.logs) console.error(e.logs);
      process.exit(1);
    }
    results[label].errors = results[label].consoleErrors.length;
    if (interrupted) process.exit(130);
  }
  const after = uptime();

  console.log('\nload before: ' + before);
  console.log('load after:  ' + after);
  printTable(results.baseline, results.new, seconds);
  for (const label of ['baseline', 'new']) {
    const r = results[label];
    console.log('\n' + label + ': typed into ' + r.keySelector + '; page open ' + r.openSeconds.toFixed(0) +
      ' s; connection note at the end: "' + (r.connNote || '').trim() + '"');
    for (const text of r.consoleErrors.slice(0, 10)) console.log('  ' + text);
    if (r.consoleErrors.length > 10) console.log('  … and ' + (r.consoleErrors.length - 10) + ' more');
  }
}

main().catch(e => {
  console.error(e.stack || e.message);
  stopAll().finally(() => process.exit(1));
});
