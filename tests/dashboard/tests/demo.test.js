'use strict';
// The dashboard against the host in demo mode, with nothing chosen: the demo
// capture, serving, tabs, the offline state and recovery, and the desktop
// bridge. They also leave a screenshot of every tab in artifacts/.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText } = require('../lib/browser');
const { waitFor } = require('../lib/wait');

const env = dashboardSuite({ demo: true });

const TABS = ['overview', 'frames', 'airtime', 'radar', 'diagnostics', 'config', 'about'];

async function number(locator) { return Number(await locator.textContent()); }

describe('demo mode', () => {
  it('fills every view after "Start capture" and shows the deauthentication flood', () => env.open({}, async (page, session) => {
    await expectText(page.locator('#connText'), 'demo mode');
    await page.locator('#tabbtn-config').click();
    await page.locator('#capStart:not([disabled])').click();
    await expectText(page.locator('#captureMsg'), 'Start command sent to the radio.');
    await expectText(page.locator('#capHint'), /^[1-9]\d* of \d+ eligible radios? capturing\.$/);

    await page.locator('#tabbtn-overview').click();
    await waitFor(async () => (await page.locator('#apBody tr.click').count()) >= 4, { timeout: 30000, message: 'access points' });
    await waitFor(async () => (await page.locator('#clBody tr.click').count()) >= 1, { timeout: 30000, message: 'clients' });
    await expectText(page.locator('#apBody'), /HomeNetwork/);
    assert.ok(await number(page.locator('#topFrames')) > 0);

    await page.locator('#tabbtn-diagnostics').click();
    await expectText(page.locator('#diagList'), /Deauth flood\d+ deauthentication frames targeting 50:c7:bf:11:22:33 within \d+s/,
      env.host.timing.demoFloodMs);
    await expectText(page.locator('#diagSummary'), /issues?/);

    await page.locator('#tabbtn-radar').click();
    await waitFor(async () => (await page.locator('#radarChart circle.pt').count()) >= 3, { message: 'radar AP points' });
    await waitFor(async () => (await page.locator('#radarChart polygon.pt').count()) >= 1, { message: 'radar stations' });
    assert.equal(await page.locator('#radarOverlay').isVisible(), false);

    await page.locator('#tabbtn-airtime').click();
    await waitFor(async () => (await page.locator('#atBody tr:not(.empty)').count()) >= 1, { message: 'airtime rows' });
    await waitFor(async () => (await page.locator('#chanList .bar-row').count()) >= 1, { message: 'channel occupancy' });

    for (const tab of TABS) {
      await page.locator('#tabbtn-' + tab).click();
      await page.locator('#tab-' + tab + '.active').waitFor();
      await session.screenshot('tab-' + tab);
    }
  }));

  it('follows the push stream in Live frames, and holds still while paused', () => env.open({ path: '/#frames' }, async page => {
    const newest = page.locator('#frBody tr:first-child td:first-child');
    await waitFor(async () => /^\d\d:\d\d:\d\d\.\d{3}$/.test(await newest.textContent()), { timeout: 30000, message: 'a frame row' });
    const first = await newest.textContent();
    await waitFor(async () => (await newest.textContent()) !== first, { timeout: 30000, message: 'the table to follow new frames' });

    await page.locator('#frPause').click();
    await expectText(page.locator('#frPause'), 'Resume');
    assert.equal(await page.locator('#frPause').getAttribute('aria-pressed'), 'true');
    const frozen = await newest.textContent();
    const counted = await number(page.locator('#topFrames'));
    await waitFor(async () => (await number(page.locator('#topFrames'))) >= counted + 3, { timeout: 30000, message: 'more frames counted' });
    assert.equal(await newest.textContent(), frozen, 'the paused table changed');

    await page.locator('#frPause').click();
    await expectText(page.locator('#frPause'), 'Pause');
    await waitFor(async () => (await newest.textContent()) !== frozen, { message: 'the table to catch up on resume' });
  }));
});

describe('serving', () => {
  // The page is served as a file tree holding index.html: the root answers with it, "/index.html" sends the
  // browser to the root, and any other path outside the API is not found. The page is revalidated by its entity
  // tag each time; nothing else is cached.
  it('serves the page at the root, revalidated, and nothing else outside the API', async () => {
    const root = await fetch(env.host.url + '/');
    assert.equal(root.status, 200);
    assert.match(root.headers.get('content-type'), /^text\/html/);
    assert.match(await root.text(), /<title>Marram — tethered host<\/title>/);
    assert.equal(root.headers.get('cache-control'), 'no-cache');
    const unchanged = await fetch(env.host.url + '/', { headers: { 'If-None-Match': root.headers.get('etag') } });
    assert.equal(unchanged.status, 304);
    const index = await fetch(env.host.url + '/index.html', { redirect: 'manual' });
    assert.equal(index.status, 301);
    assert.equal(index.headers.get('location'), './');
    const elsewhere = await fetch(env.host.url + '/some/deep/path');
    assert.equal(elsewhere.status, 404);
    for (const res of [index, elsewhere]) assert.equal(res.headers.get('cache-control'), 'no-store', res.url);
    const api = await fetch(env.host.url + '/api/status');
    assert.match(api.headers.get('content-type'), /^application\/json/);
  });

  it('loads no external script, style, font or icon', () => env.open({ waitLive: false }, async page => {
    const html = await (await fetch(env.host.url + '/')).text();
    // A CSS url( never follows a letter; the page's own URL.createObjectURL( does.
    assert.doesNotMatch(html, /<script[^>]+src=|<link[^>]+rel="?stylesheet|@import|@font-face|(?<![a-z])url\(/i);
    assert.deepEqual((html.match(/<link[^>]*>/g) || []), ['<link rel="icon" href="data:,">']);
    const origins = new Set();
    page.on('request', r => { if (!r.url().startsWith('data:')) origins.add(new URL(r.url()).origin); });
    await page.reload();
    await page.locator('#connText').waitFor();
    for (const origin of origins) assert.equal(origin, env.host.url);
  }));
});

describe('offline and recovery', () => {
  it("shows \"Can't reach the host.\" everywhere while the host is down and reloads when it is back", () =>
    env.open({ offline: true }, async page => {
      await expectText(page.locator('#connText'), 'demo mode');
      await env.host.stop();
      await expectText(page.locator('#connText'), 'disconnected — retrying');
      for (const body of ['apBody', 'clBody', 'frBody', 'atBody', 'radioBody', 'frnBody', 'rgnBody']) {
        await expectText(page.locator('#' + body), "⚠Can't reach the host.Retrying…");
      }
      await expectText(page.locator('#diagList'), "⚠Can't reach the host.Retrying…");
      await expectText(page.locator('#chanList'), "⚠Can't reach the host.Retrying…");
      await expectText(page.locator('#radarOverlay'), "Can't reach the host.");
      // The note counts the seconds since the last success while the reconnect loop runs.
      await expectText(page.locator('#connNote'), /^updated [2-9]\d*s ago · reconnecting…$/);

      await env.host.start();
      await expectText(page.locator('#connText'), 'demo mode', 30000);
      await expectText(page.locator('#connNote'), 'live');
      await waitFor(async () => !/Can't reach/.test(await page.locator('#apBody').textContent()), { message: 'the table reloaded' });
      assert.equal(await page.locator('#radarOverlay').textContent() === "Can't reach the host.", false);
    }));
});

describe('tabs', () => {
  it('follows the fragment, rewrites an unknown one, and moves with the keyboard', () => env.open({ path: '/#radar' }, async page => {
    await expectText(page.locator('[role=tab][aria-selected=true]'), 'Radar');
    assert.equal(await page.locator('#tab-radar').isVisible(), true);
    assert.equal(await page.locator('#tab-overview').isVisible(), false);

    await page.evaluate(() => { location.hash = '#nonsense'; });
    await expectText(page.locator('[role=tab][aria-selected=true]'), 'Overview');
    await waitFor(async () => (await page.evaluate(() => location.hash)) === '#overview', { message: 'fragment rewritten' });

    await page.locator('#tabbtn-overview').focus();
    await page.keyboard.press('ArrowLeft');
    await expectText(page.locator('[role=tab][aria-selected=true]'), 'About');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tabbtn-about');
    await page.keyboard.press('Home');
    await expectText(page.locator('[role=tab][aria-selected=true]'), 'Overview');
    await page.keyboard.press('ArrowRight');
    await expectText(page.locator('[role=tab][aria-selected=true]'), /Live frames/);
    assert.equal(await page.evaluate(() => location.hash), '#frames');
    assert.equal(await page.locator('[role=tab][tabindex="0"]').count(), 1);
  }));
});

describe('desktop bridge', () => {
  it('shows no desktop card in a plain browser, and offers the capture download instead', () =>
    env.open({ path: '/#about' }, async page => {
      assert.equal(await page.locator('#desktopCard').isVisible(), false);
      const link = page.locator('#pcapDownload a');
      await expectText(link, 'Download capture (pcap)');
      assert.equal(await link.getAttribute('href'), '/api/export.pcap');
    }));

  it('wires the card to the shell and restores a checkbox the shell refuses', () => {
    // The shell injects its bound App before the page's scripts run.
    const initScript = () => {
      const calls = [];
      window.__shellCalls = calls;
      window.marram = {
        App: {
          GetDemoMode: () => Promise.resolve(true),
          SetDemoMode: on => { calls.push(['SetDemoMode', on]); return Promise.reject('relaunch: no such file'); },
          GetLaunchAtLogin: () => Promise.reject('registry unavailable'),
          SetLaunchAtLogin: on => { calls.push(['SetLaunchAtLogin', on]); return Promise.resolve(); },
          RevealCaptureInWireshark: () => { calls.push(['Reveal']); return Promise.resolve(); },
        },
      };
    };
    return env.open({ path: '/#about', initScript }, async page => {
      await page.locator('#desktopCard').waitFor();
      assert.equal(await page.locator('#pcapDownload').isVisible(), false);
      assert.equal(await page.locator('#dtDemo').isChecked(), true);
      assert.equal(await page.locator('#dtLaunch').isChecked(), false);

      await page.locator('#dtReveal').click();
      await expectText(page.locator('#desktopMsg'), '✓ opening in Wireshark…');
      await page.locator('#dtLaunch').check();
      await expectText(page.locator('#desktopMsg'), '✓ will launch at login');
      await page.locator('#dtLaunch').uncheck();
      await expectText(page.locator('#desktopMsg'), "✓ won't launch at login");
      await page.locator('#dtDemo').click();
      await expectText(page.locator('#desktopMsg'), 'Failed: relaunch: no such file');
      assert.equal(await page.locator('#dtDemo').isChecked(), true);
      assert.deepEqual(await page.evaluate(() => window.__shellCalls),
        [['Reveal'], ['SetLaunchAtLogin', true], ['SetLaunchAtLogin', false], ['SetDemoMode', false]]);
    });
  });

  it('reaches a shell that opened it in a browser window through the bridge, with its token', () => {
    const token = '0123456789abcdef0123456789abcdef';
    const answers = {
      GetDemoMode: [200, { result: false }],
      GetLaunchAtLogin: [200, { result: true }],
      SetLaunchAtLogin: [500, { error: 'registry unavailable' }],
      RevealCaptureInWireshark: [200, { result: null }],
    };
    const calls = [];
    const bridge = route => {
      const req = route.request();
      const { method, args } = JSON.parse(req.postData());
      calls.push([req.method(), req.headers()['x-marram-desktop-token'], method, ...args]);
      const [status, body] = answers[method];
      return route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
    };
    return env.open({ path: '/#desktop=' + token, routes: { '/api/desktop': bridge }, httpErrors: [500] }, async page => {
      assert.equal(await page.evaluate(() => location.hash), '#overview', 'the token left the address');
      await page.locator('#tabbtn-about').click();
      await page.locator('#desktopCard').waitFor();
      await waitFor(async () => await page.locator('#dtLaunch').isChecked(), { message: 'launch at login read' });
      assert.equal(await page.locator('#dtDemo').isChecked(), false);

      await page.locator('#dtReveal').click();
      await expectText(page.locator('#desktopMsg'), '✓ opening in Wireshark…');
      await page.locator('#dtLaunch').uncheck();
      await expectText(page.locator('#desktopMsg'), 'Failed: registry unavailable');
      assert.equal(await page.locator('#dtLaunch').isChecked(), true);

      // A reload keeps the tab's token.
      await page.reload();
      await page.locator('#tabbtn-about').click();
      await page.locator('#desktopCard').waitFor();
      await waitFor(async () => calls.length === 6, { message: 'the reloaded page read its settings' });
      // The two reads of a start go out together: their order is the browser's.
      const made = calls.map(c => JSON.stringify(c.slice(2)));
      assert.deepEqual(made.slice(2, 4), ['["RevealCaptureInWireshark"]', '["SetLaunchAtLogin",false]']);
      for (const start of [made.slice(0, 2), made.slice(4)]) {
        assert.deepEqual(start.sort(), ['["GetDemoMode"]', '["GetLaunchAtLogin"]']);
      }
      assert.ok(calls.every(c => c[0] === 'POST' && c[1] === token), JSON.stringify(calls));
    });
  });
});
