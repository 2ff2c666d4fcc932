'use strict';
// Debian's Chromium driven by playwright-core, and the per-test page fixture:
// a fresh browser context (empty storage) at 1400×900, a guard that fails the
// test on any console error or uncaught page error, scripted answers to
// confirm/prompt/alert dialogs, a log of the page's requests, and
// screenshots into artifacts/.
//
// Chosen data: with `fixtures`, the page's reads ("GET /api/…") are answered
// with the given records instead of the host's, and its push stream carries
// only what the test pushes (the host's own events would race with them);
// every command (POST, DELETE) still goes to the real host. This is how the
// page's display rules are checked on records the dongle emulator cannot
// produce on demand.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { waitFor } = require('./wait');

const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
// Playwright adds --headless and a new, empty --user-data-dir of its own to these.
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];
const VIEWPORT = { width: 1400, height: 900 };
const ARTIFACTS = path.join(__dirname, '..', 'artifacts');

// What Chromium itself logs for a request the host refused (with its status) or could not be reached
// for; only tests that provoke these accept them.
const HTTP_ERROR = /^Failed to load resource: the server responded with a status of (\d+)/;
const UNREACHABLE = /^(Failed to load resource: net::ERR_|WebSocket connection to .* failed)/;

function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// The reads of the full load and of the views, each answered from `fixtures` by the last path segment.
const FIXTURE_DEFAULTS = {
  status: () => ({ frames: 0, aps: 0, clients: 0, incidents: 0, radios: [] }),
  radios: () => [], incidents: () => [], aps: () => [], clients: () => [], frames: () => [],
  airtime: () => [], 'airtime/minutes': () => [], 'aps/*/signal': () => [], allowlist: () => [], rogue: () => [], 'wids/status': () => ({ monitoring: true, radios: [], alerts: [] }),
};

// Runs `body(page, session)` on a fresh page of the dashboard, then checks that nothing went wrong in the page.
// options: path, initScript (runs before the page's scripts), httpErrors (statuses the test provokes),
// offline (the test takes the host away), waitLive (default true), fixtures (chosen answers, see above:
// a record list or a function of the request URL per endpoint, missing endpoints answered empty),
// answers ({"METHOD /api/path": status} answered so instead of reaching the host, see Session.answer),
// viewport (default 1400×900), reducedMotion ('reduce' to ask for less motion), routes ({"/api/path":
// handler} answering those paths with Playwright route handlers from the first request on).
async function withDashboard(browser, host, options, body) {
  const context = await browser.newContext({ viewport: options.viewport || VIEWPORT, reducedMotion: options.reducedMotion || null });
  if (options.initScript) await context.addInitScript(options.initScript);
  const page = await context.newPage();
  const session = new Session(page, options);
  await page.route(url => url.pathname.startsWith('/api/'), route => session.routeApi(route));
  for (const [path, handler] of Object.entries(options.routes || {})) await page.route(url => url.pathname === path, handler);
  if (options.fixtures) await page.routeWebSocket(url => url.pathname === '/ws', ws => { session.pushRoute = ws; });
  try {
    await page.goto(host.url + (options.path || '/'));
    if (options.waitLive !== false) await session.waitLive();
    await body(page, session);
  } finally {
    await context.close();
  }
  assert.deepEqual(session.problems, [], 'the page reported errors');
  assert.deepEqual(session.dialogAnswers, [], 'expected dialogs that never came');
}

class Session {
  constructor(page, options) {
    this.page = page;
    this.problems = [];
    this.dialogs = [];
    this.dialogAnswers = [];
    this.requests = [];
    this.answers = new Map();
    this.fixtures = options.fixtures ? { ...options.fixtures } : null;
    for (const [methodAndPath, status] of Object.entries(options.answers || {})) this.answer(methodAndPath, status);
    this.pushRoute = null;
    page.on('request', req => {
      const url = new URL(req.url());
      this.requests.push({ method: req.method(), path: url.pathname, query: url.search, accept: req.headers().accept, body: req.postDataBuffer() });
    });
    page.on('console', msg => {
      if (msg.type() !== 'error') return;
      const text = msg.text();
      const status = HTTP_ERROR.exec(text);
      if (status && (options.httpErrors || []).includes(Number(status[1]))) return;
      if (options.offline && UNREACHABLE.test(text)) return;
      this.problems.push('console error: ' + text);
    });
    page.on('pageerror', err => this.problems.push('page error: ' + err.message));
    page.on('dialog', dialog => this.answerDialog(dialog));
  }

  // Answers the page's API requests: a forced answer first (`answer`), then the fixtures for reads, else the host.
  async routeApi(route) {
    const req = route.request();
    const url = new URL(req.url());
    const forced = this.answers.get(req.method() + ' ' + url.pathname);
    if (forced) return route.fulfill({ status: forced.status, contentType: 'application/json', body: JSON.stringify(forced.body) });
    // An access point's own path is read from the fixture named with "*" for its address.
    const name = url.pathname.slice('/api/'.length).replace(/^aps\/[^/]+\/signal$/, 'aps/*/signal');
    if (this.fixtures && req.method() === 'GET' && name in FIXTURE_DEFAULTS) {
      const fixture = name in this.fixtures ? this.fixtures[name] : FIXTURE_DEFAULTS[name];
      const value = typeof fixture === 'function' ? fixture(url) : fixture;
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value) });
    }
    return route.continue();
  }

  // From now on, "METHOD /api/path" is answered with this status and JSON body instead of reaching the host.
  answer(methodAndPath, status, body = { error: 'refused by the test' }) { this.answers.set(methodAndPath, { status, body }); }

  requestsTo(method, path) { return this.requests.filter(r => r.method === method && r.path === path); }

  // Pushes envelopes to the page's push stream (fixture pages only), all in one go.
  pushAll(events) {
    if (!this.pushRoute) throw new Error('the page has no test-fed push stream (open it with fixtures)');
    for (const [type, data] of events) this.pushRoute.send(JSON.stringify({ v: 1, type, data }));
  }

  push(type, data) { this.pushAll([[type, data]]); }

  pushRaw(text) { this.pushRoute.send(text); }

  // Queues the answer to the next dialog: true accepts, false dismisses, a text is typed into a prompt.
  expectDialog(answer) { this.dialogAnswers.push(answer); }

  async answerDialog(dialog) {
    this.dialogs.push({ type: dialog.type(), message: dialog.message() });
    if (this.dialogAnswers.length === 0) {
      this.problems.push('unexpected ' + dialog.type() + ': ' + dialog.message());
      await dialog.dismiss();
      return;
    }
    const answer = this.dialogAnswers.shift();
    if (answer === false) await dialog.dismiss();
    else if (typeof answer === 'string') await dialog.accept(answer);
    else await dialog.accept();
  }

  async waitForDialog(count) {
    await waitFor(() => this.dialogs.length >= count, { message: count + ' dialog(s)' });
    return this.dialogs[count - 1];
  }

  // Loaded and subscribed to the push stream.
  async waitLive() {
    await this.page.locator('#connNote', { hasText: /^live$/ }).waitFor({ timeout: 30000 });
  }

  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await this.page.screenshot({ path: path.join(ARTIFACTS, name + '.png'), animations: 'disabled' });
  }
}

// Waits until the locator's text matches (a string is matched exactly, after trimming).
async function expectText(locator, expected, timeout = 15000) {
  let last = '';
  try {
    await waitFor(async () => {
      last = (await locator.textContent({ timeout: 1000 })) || '';
      return typeof expected === 'string' ? last.trim() === expected : expected.test(last);
    }, { timeout, message: 'text ' + expected });
  } catch (e) {
    throw new Error('expected text ' + expected + ' but found ' + JSON.stringify(last) + ' (' + e.message + ')');
  }
}

async function expectCount(locator, n, timeout = 15000) {
  let last = -1;
  try {
    await waitFor(async () => (last = await locator.count()) === n, { timeout, message: n + ' elements' });
  } catch (e) {
    throw new Error('expected ' + n + ' elements but found ' + last);
  }
}

// Clicks `selector` and reads the file the page downloads: its suggested name and its text.
async function downloadOf(page, selector) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator(selector).click()]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

module.exports = { launchBrowser, withDashboard, expectText, expectCount, downloadOf, VIEWPORT };
