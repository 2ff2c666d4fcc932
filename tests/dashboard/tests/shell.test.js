'use strict';
// The page's frame with chosen records (fixtures): the top bar, the full
// load, the push flow, the shared helpers, periodic reconciliation and
// escaping.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

describe('top bar', () => {
  it('counts what the page holds and describes every radio', () => {
    const fixtures = R.fixtures({
      aps: [R.ap({ bssid: '00:00:00:00:00:01' }), R.ap({ bssid: '00:00:00:00:00:02' })],
      clients: [R.client()],
      incidents: [R.incident({ id: 1 }), R.incident({ id: 2 })],
      frameCount: 1234,
      // Dated when the page asks, so that only the radio meant to be silent reads stalled.
      radios: () => [
        R.radio({ radio_id: 0, port: '/dev/ttyACM0', mode: 1, channel: 6, width: 1, band: 0, hop_count: 3 }),
        R.radio({ radio_id: 1, port: '/dev/ttyACM0', mode: 0, channel: -1, last_seen: R.now() - 16 }),
      ],
    });
    return env.open({ fixtures }, async (page, session) => {
      await expectText(page.locator('#topFrames'), '1234');
      await expectText(page.locator('#topAps'), '2');
      await expectText(page.locator('#topClients'), '1');
      await expectText(page.locator('#topIncidents'), '2');
      await expectText(page.locator('#tileIncidentsSub'), 'see the Diagnostics tab');
      await expectText(page.locator('#diagBadge'), '2');
      await expectText(page.locator('#radioLine'), 'R0: capturing ch 6 +40MHz▲ (2.4GHz)·R1: stalled no channel yet');
      await expectCount(page.locator('#radioLine .rdot.stale'), 1);
      assert.equal(await page.locator('#hopPill').isVisible(), true);
      await expectText(page.locator('#connText'), '1 radio stalled');
      await expectText(page.locator('#connNote'), 'live');
      const gets = session.requests.filter(r => r.method === 'GET' && r.path.startsWith('/api/'));
      assert.deepEqual(gets.filter(r => r.accept !== 'application/json'), []);
      const loaded = gets.map(r => r.path + r.query);
      for (const path of ['/api/status', '/api/radios', '/api/incidents?limit=200', '/api/aps', '/api/clients',
        '/api/frames?limit=100', '/api/airtime?window=900', '/api/allowlist']) assert.ok(loaded.includes(path), path + ' not loaded');
      assert.ok(!loaded.includes('/api/rogue'), 'the rogue list loads with the Config tab only');
    });
  });

  it('shows the empty state of a host with nothing, and demo mode from the radio port', () => {
    const fixtures = R.fixtures({ radios: [R.radio({ port: 'demo://simulated' })] });
    return env.open({ fixtures }, async (page, session) => {
      await expectText(page.locator('#connText'), 'demo mode');
      await expectText(page.locator('#topIncidents'), '0');
      assert.equal(await page.locator('#diagBadge').isVisible(), false);
      assert.equal(await page.locator('#hopPill').isVisible(), false);
      await expectText(page.locator('#tileIncidentsSub'), 'detector findings');
      session.fixtures.radios = [];
      session.pushRaw('not json');
      session.push('wids_alert', { id: 'x' });
      session.push('radio', R.radio({ radio_id: 0, port: '/dev/ttyUSB0' }));
      await expectText(page.locator('#radioLine'), 'R0: idle ch 6 (2.4GHz)');
    });
  });
});

describe('push flow', () => {
  it('updates an AP in place, appends a new one, and keeps 200 incidents', () => {
    const incidents = [];
    for (let i = 0; i < 200; i++) incidents.push(R.incident({ id: i + 1, ts: R.now() - 1000 + i }));
    const fixtures = R.fixtures({
      aps: [R.ap({ bssid: '00:00:00:00:00:01', ssid: 'First', ts: R.now() }), R.ap({ bssid: '00:00:00:00:00:02', ssid: 'Second', ts: R.now() - 5 })],
      incidents: incidents.reverse(),
    });
    return env.open({ fixtures }, async (page, session) => {
      await expectText(page.locator('#topIncidents'), '200');
      session.push('ap', R.apRow({ bssid: '00:00:00:00:00:03', ssid: 'Third' }));
      session.push('ap', R.apRow({ bssid: '00:00:00:00:00:01', ssid: 'First renamed' }));
      session.push('incident', R.incident({ reason: 'evil_twin', bssid: '00:00:00:00:00:02' }));
      await expectText(page.locator('#apBody tr:nth-child(1) td:nth-child(2)'), 'First renamed');
      await expectText(page.locator('#apBody tr:nth-child(3) td:nth-child(2)'), 'Third');
      await expectText(page.locator('#topAps'), '3');
      await expectText(page.locator('#topIncidents'), '200');
      await page.locator('#tabbtn-diagnostics').click();
      await expectCount(page.locator('#diagList .finding'), 200);
      await expectCount(page.locator('#diagList [data-act=dismiss][data-id="1"]'), 0);
      await expectCount(page.locator('#diagList [data-act=dismiss][data-id="2"]'), 1);
      await page.locator('#tabbtn-overview').click();
      // The new evil-twin finding marks its AP at once.
      await expectCount(page.locator('#apBody tr:nth-child(2) .rogue-pill'), 1);
    });
  });
});

describe('drawing only what is seen', () => {
  it('leaves a hidden tab undrawn until it is shown, keeping the top bar current', () => {
    return env.open({ fixtures: R.fixtures({ aps: [R.ap({ bssid: '00:00:00:00:00:01', ssid: 'First' })] }), path: '/#frames' }, async (page, session) => {
      await expectText(page.locator('#topAps'), '1');
      await page.evaluate(() => {
        window.__apDraws = 0;
        new PerformanceObserver(list => {
          for (const e of list.getEntries()) if (e.name === 'marram:draw:overview-aps') window.__apDraws++;
        }).observe({ type: 'mark' });
      });
      session.push('ap', R.apRow({ bssid: '00:00:00:00:00:02', ssid: 'Second' }));
      await expectText(page.locator('#topAps'), '2');
      await expectCount(page.locator('#apBody tr[data-key]'), 1);
      assert.equal(await page.evaluate(() => window.__apDraws), 0);

      await page.locator('#tabbtn-overview').click();
      await expectCount(page.locator('#apBody tr[data-key]'), 2);
      await expectText(page.locator('#apBody tr[data-key="00:00:00:00:00:02"] td:nth-child(2)'), 'Second');
    });
  });
});

describe('shared helpers', () => {
  it('format ages, bands and signals, and match filter values', () => {
    const fixtures = R.fixtures({});
    return env.open({ fixtures }, async (page, session) => {
      const out = await page.evaluate(() => {
        const t = Date.now() / 1000;
        return {
          ages: [ago(t - 4.9), ago(t - 59.6), ago(t - 90), ago(t - 7200), ago(t - 3 * 86400), ago(0), ago(undefined), ago(t + 30)],
          bands: [band(0), band(1), band(2), band(7), widthLabel(1), widthLabel(2), widthLabel(0)],
          modes: [0, 1, 2, 3, -1].map(modeName),
          levels: [-55, -56, -67, -75, -76].map(sigLevel),
          signal: [signal(-60), signal(undefined)],
          ranges: [matchRange(-71, '-70', ''), matchRange(-70, '-70', ''), matchRange(undefined, '-70', ''), matchRange(undefined, '', '')],
          texts: [matchText('AA:BB', ' bb '), matchText(undefined, ''), matchText(undefined, 'a'), matchExact(6, '6'), matchExact(6, ''), matchExact(undefined, '0')],
          esc: [esc(`<a href="x">'&'</a>`), esc(null), esc(undefined), esc(0)],
          counts: [countLabel(3, 3), countLabel(2, 3)],
          clock: /^\d\d:\d\d:\d\d\.\d{3}$/.test(clock(t)),
        };
      });
      assert.deepEqual(out.ages, ['just now', '60s ago', '2m ago', '2h ago', '3d ago', '—', '—', 'just now']);
      assert.deepEqual(out.bands, ['2.4GHz', '5GHz', '6GHz', '?', ' +40MHz▲', ' +40MHz▼', '']);
      assert.deepEqual(out.modes, ['idle', 'capturing', 'energy detect', 'capture + energy detect', 'unknown']);
      assert.deepEqual(out.levels, [4, 3, 3, 2, 1]);
      assert.match(out.signal[0], /^<span class="sig l3" title="-60 dBm">.*<\/span>-60 dBm$/);
      assert.equal(out.signal[1], '—');
      assert.deepEqual(out.ranges, [false, true, false, true]);
      assert.deepEqual(out.texts, [true, true, false, true, true, false]);
      assert.deepEqual(out.esc, ['&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;', '', '', '0']);
      assert.deepEqual(out.counts, ['3', '2 / 3']);
      assert.ok(out.clock);
    });
  });

  it('reconciles the frame counter with the host every 20 s', () => {
    const fixtures = R.fixtures({ frameCount: 5 });
    return env.open({ fixtures }, async (page, session) => {
      await expectText(page.locator('#topFrames'), '5');
      session.fixtures.status = { frames: 4321 };
      await expectText(page.locator('#topFrames'), '4321', 30000);
      assert.ok(session.requestsTo('GET', '/api/status').length >= 2);
    });
  });
});

describe('escaping', () => {
  it('shows markup from the API as text and runs none of it', () => {
    const evil = '<img src=x onerror="window.__xss=1;alert(1)">';
    const quotes = `"'&<b>`;
    const fixtures = R.fixtures({
      aps: [R.ap({ bssid: '00:11:22:33:44:55', ssid: evil, vendor: quotes }), R.ap({ bssid: '00:11:22:33:44:56', ssid: quotes, vendor: evil })],
      clients: [R.client({ mac: 'b8:27:eb:00:00:01', ssid: evil, vendor: evil })],
      incidents: [R.incident({ id: 1, reason: '<i>karma</i>', bssid: evil }), R.incident({ id: 2, reason: 'evil_twin', bssid: '00:11:22:33:44:55' })],
      frames: [R.frame({ subtype: evil, addr1: quotes, addr3: '00:11:22:33:44:55' })],
      radios: [R.radio({ port: evil })],
      allowlist: [R.listEntry({ id: 3, bssid: '', ssid: evil + ' mesh', label: quotes })],
      airtime: [R.airtimeRow({ bssid: '00:11:22:33:44:55' })],
    });
    return env.open({ fixtures }, async (page, session) => {
      await expectText(page.locator('#apBody tr:nth-child(1) td:nth-child(2)'), evil);
      await expectText(page.locator('#apBody tr:nth-child(1) td:nth-child(3)'), quotes);
      await expectText(page.locator('#clBody td:nth-child(3)'), evil);
      for (const tab of ['frames', 'airtime', 'radar', 'diagnostics', 'config']) {
        await page.locator('#tabbtn-' + tab).click();
      }
      await expectText(page.locator('#frnBody td:nth-child(2)'), evil + ' mesh');
      await expectText(page.locator('#frnBody td:nth-child(3)'), quotes);
      await expectText(page.locator('#radioBody td:nth-child(3)'), evil);
      // Data attributes carry the text intact: the rogue popover shows the SSID exactly.
      await page.locator('#tabbtn-frames').click();
      await page.locator('#frBody .rogue-pill').click();
      await expectText(page.locator('#roguePop .weak'), 'Whitelist by name "' + evil + '" (any BSSID — weaker)');
      await expectText(page.locator('#frBody td:nth-child(5)'), evil);
      await page.locator('#tabbtn-diagnostics').click();
      await expectText(page.locator('#diagChips'), /<i>karma<\/i>/);
      const injected = await page.evaluate(() => ({
        flag: window.__xss,
        images: document.querySelectorAll('img').length,
        markup: [...document.querySelectorAll('b, i')].filter(e => /karma|&/.test(e.textContent)).length,
      }));
      assert.deepEqual(injected, { flag: undefined, images: 0, markup: 0 });
      assert.deepEqual(session.dialogs, []);
      assert.deepEqual(session.requests.filter(r => r.path === '/x'), []);
    });
  });
});
