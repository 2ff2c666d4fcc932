'use strict';
// The Live frames tab: rows and marks, filters, the per-radio view read from
// the store, the buffer limit, pausing, and redraw coalescing under a burst.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const ROGUE = '00:00:00:00:00:0f', TWIN = '00:00:00:00:00:0e', HIDDEN = '00:00:00:00:00:0d';
const STATION = 'b8:27:eb:00:00:01';

function seedFrames() {
  const t = R.now();
  return R.fixtures({
    aps: [R.ap({ bssid: ROGUE, ssid: 'Flagged', manual_rogue: true, manual_rogue_id: 1 }), R.ap({ bssid: TWIN, ssid: 'Twin' }), R.ap({ bssid: HIDDEN, ssid: '' })],
    clients: [R.client({ mac: STATION })],
    incidents: [R.incident({ id: 2, reason: 'evil_twin', bssid: TWIN })],
    frames: [
      { ts: t - 1, radio_id: 1, band: 0, channel: 1, width: 0, rssi: -80, truncated: true, mpdu_len: 1 },
      R.frame({ ts: t - 2, radio_id: 2, band: 1, channel: 36, type: 'extension', subtype: 'dmg-beacon', addr3: HIDDEN }),
      R.frame({ ts: t - 3, addr2: ROGUE, addr3: ROGUE, width: 2 }),
      R.frame({ ts: t - 4, type: 'data', subtype: 'qos-data', addr1: TWIN, addr2: STATION, addr3: TWIN }),
      R.frame({ ts: t - 5, type: 'control', subtype: 'ack', addr1: STATION, addr2: undefined, addr3: undefined }),
    ],
  });
}

const row = (page, n) => page.locator('#frBody tr:nth-child(' + n + ')');

describe('frame rows', () => {
  it('draws decoded, undecoded and truncated frames with their marks', () => {
    return env.open({ fixtures: seedFrames(), path: '/#frames' }, async (page, session) => {
      await expectText(page.locator('#frCount'), '5');
      await expectText(row(page, 1), /^\d\d:\d\d:\d\d\.\d{3}R12\.4GHz ch 1undecoded—————-80 dBm1 trunc$/);
      assert.match(await row(page, 1).getAttribute('class'), /undecoded/);
      assert.equal(await row(page, 1).locator('.tag', { hasText: 'undecoded' }).getAttribute('title'), 'The decoder could not parse this frame');
      assert.equal(await row(page, 1).locator('.tag', { hasText: 'trunc' }).getAttribute('title'), 'MPDU was truncated by the capture path');
      await expectText(row(page, 2).locator('td:nth-child(4) .tag.neutral'), 'extension');
      await expectText(row(page, 2).locator('td:nth-child(9)'), '(hidden)');
      await expectText(row(page, 3).locator('td:nth-child(3)'), '2.4GHz ch 6 +40MHz▼');
      await expectText(row(page, 3).locator('td:nth-child(4) .tag.accent'), 'management');
      await expectText(row(page, 3).locator('td:nth-child(8)'), ROGUE + 'rogue (manual)');
      await expectText(row(page, 3).locator('td:nth-child(9)'), 'Flagged');
      await expectText(row(page, 4).locator('td:nth-child(4) .tag.ok'), 'data');
      await expectText(row(page, 4).locator('td:nth-child(8)'), TWIN + 'rogue');
      await expectCount(row(page, 4).locator('.rogue-pill'), 1);
      await expectText(row(page, 5), /R02\.4GHz ch 6controlackb8:27:eb:00:00:01———-60 dBm64$/);

      // An address opens the device panel as an AP, else as a client, else not at all.
      await row(page, 4).locator('td:nth-child(7) .addr').click();
      await expectText(page.locator('#devPanel .head'), STATION + 'station×');
      await page.keyboard.press('Escape');
      await row(page, 3).locator('td:nth-child(8) .addr').click();
      await expectText(page.locator('#devPanel .head .key'), ROGUE);
      await page.keyboard.press('Escape');
      await row(page, 3).locator('td:nth-child(6) .addr').click();
      assert.equal(await page.locator('#devPanel').isVisible(), false);

      // The pill opens the rogue popover here too.
      await row(page, 4).locator('.rogue-pill').click();
      await expectText(page.locator('#roguePop .title'), TWIN);
      await expectText(page.locator('#roguePop .weak'), 'Whitelist by name "Twin" (any BSSID — weaker)');
    });
  });

  it('filters rows, with the type filter hiding extension frames', () => {
    return env.open({ fixtures: seedFrames(), path: '/#frames' }, async (page, session) => {
      const table = page.locator('#frTable');
      await expectText(page.locator('#frCount'), '5');
      await table.locator('[data-filter=type]').selectOption('management');
      await expectText(page.locator('#frCount'), '1 / 5');
      await table.locator('[data-filter=type]').selectOption('control');
      await expectText(page.locator('#frCount'), '1 / 5');
      await table.locator('[data-filter=type]').selectOption('');
      await table.locator('[data-filter=ssid]').fill('flag');
      await expectText(page.locator('#frCount'), '1 / 5');
      await table.locator('[data-filter=ssid]').fill('');
      await table.locator('[data-filter=addr2]').fill(STATION.toUpperCase());
      await expectText(page.locator('#frCount'), '1 / 5');
      await table.locator('[data-filter=addr2]').fill('');
      await table.locator('[data-filter=band]').selectOption('1');
      await table.locator('[data-filter=channel]').fill('36');
      await expectText(page.locator('#frCount'), '1 / 5');
      await table.locator('[data-filter=rssi_min]').fill('0');
      await expectText(page.locator('#frBody'), '∅No frames match these filters.Clear filters to see all captured frames.');
      await page.locator('#frClear').click();
      await expectText(page.locator('#frCount'), '5');

      session.fixtures.frames = R.frameQuery([]);
      await page.reload();
      await expectText(page.locator('#frBody'), '◌No frames captured yet.Start capture from the Config tab if the radio is idle.');
    });
  });
});

describe('live updates', () => {
  // A full table of 100 frames a second apart, newest first.
  function hundredFrames() {
    const frames = [];
    for (let i = 0; i < 100; i++) frames.push(R.frame({ ts: R.now() - 100 + i, rssi: -50 - (i % 40) }));
    return R.fixtures({ frames: frames.reverse(), frameCount: 100 });
  }

  it('highlights new rows, keeps the scroll position, and freezes while paused', () => {
    return env.open({ fixtures: hundredFrames(), path: '/#frames' }, async (page, session) => {
      await expectText(page.locator('#frCount'), '100');
      await expectCount(page.locator('#frBody tr.fresh'), 0);
      await page.locator('#frScroll').evaluate(el => { el.scrollTop = 400; });
      session.pushAll([R.frame({ rssi: -11 }), R.frame({ rssi: -12 })].map(f => ['frame', f]));
      await expectText(row(page, 1).locator('td:nth-child(10)'), '-12 dBm');
      await expectCount(page.locator('#frBody tr.fresh'), 2);
      assert.equal(await page.locator('#frScroll').evaluate(el => el.scrollTop), 400);
      await expectText(page.locator('#topFrames'), '102');
      await expectText(page.locator('#frCount'), '100');

      await page.locator('#frPause').click();
      const burst = [];
      for (let i = 0; i < 50; i++) burst.push(R.frame({ rssi: -20 - (i % 10), subtype: 'probe-req' }));
      session.pushAll(burst.map(f => ['frame', f]));
      await expectText(page.locator('#topFrames'), '152');
      await expectText(row(page, 1).locator('td:nth-child(10)'), '-12 dBm');
      await page.locator('#frPause').click();
      await expectText(row(page, 1).locator('td:nth-child(5)'), 'probe-req');

      // An incident redraws even a paused table, so that a new evil-twin mark shows.
      await page.locator('#frPause').click();
      session.push('incident', R.incident({ reason: 'evil_twin', bssid: '00:11:22:33:44:55' }));
      await expectCount(page.locator('#frBody .rogue-pill'), 100);
      assert.equal(session.requestsTo('GET', '/api/frames').length, 1, 'resuming fetches nothing');
    });
  });

  it('adds new frames above rows that stay as they were drawn', () => {
    return env.open({ fixtures: hundredFrames(), path: '/#frames' }, async (page, session) => {
      await expectText(page.locator('#frCount'), '100');
      // Tags the drawn rows' elements: a row rebuilt on a redraw loses its tag.
      await page.locator('#frBody').evaluate(body => { for (const [i, tr] of Array.from(body.rows).entries()) tr.drawnAs = i; });
      session.pushAll([R.frame({ rssi: -11 }), R.frame({ rssi: -12 })].map(f => ['frame', f]));
      await expectText(row(page, 1).locator('td:nth-child(10)'), '-12 dBm');
      const tags = await page.locator('#frBody').evaluate(body => Array.from(body.rows).map(tr => tr.drawnAs));
      assert.deepEqual(tags, [undefined, undefined, ...Array.from({ length: 98 }, (_, i) => i)]);
      await expectCount(page.locator('#frBody tr.fresh'), 2);

      // A crowd of arrivals in one draw comes in without highlights.
      await page.evaluate(frames => {
        for (const f of frames) window.handleWSMessage(JSON.stringify({ v: 1, type: 'frame', data: f }));
      }, Array.from({ length: 30 }, (_, i) => R.frame({ rssi: -20 - i })));
      await expectText(row(page, 1).locator('td:nth-child(10)'), '-49 dBm');
      await expectCount(page.locator('#frBody tr.fresh'), 2);
    });
  });

  // Counts the coalesced draws per key from the page's performance marks, and when they happened.
  async function watchDraws(page) {
    await page.evaluate(() => {
      window.__draws = { frames: [], top: [] };
      new PerformanceObserver(list => {
        for (const e of list.getEntries()) {
          const key = e.name.replace('marram:draw:', '');
          if (window.__draws[key]) window.__draws[key].push(e.startTime);
        }
      }).observe({ type: 'mark' });
    });
  }

  // Settled: no draw is pending once twice the coalescing window has passed since the last event and draw.
  async function settledDraws(page) {
    await page.waitForFunction(() => {
      const last = Math.max(...window.__draws.frames, ...window.__draws.top, ...(window.__arrivals || [0]));
      return performance.now() - last > 400;
    }, null, { timeout: 30000 });
    return page.evaluate(() => {
      const draws = { frames: window.__draws.frames.length, top: window.__draws.top.length };
      window.__draws.frames.length = 0;
      window.__draws.top.length = 0;
      return draws;
    });
  }

  it('redraws the frames table and the top bar once for a burst of 1,000 frame events', () => {
    const fixtures = R.fixtures({ frames: [R.frame()], frameCount: 1 });
    const burst = [];
    for (let i = 0; i < 1000; i++) burst.push(R.frame({ rssi: -30 - (i % 60) }));
    return env.open({ fixtures, path: '/#frames' }, async (page, session) => {
      await expectText(page.locator('#topFrames'), '1');
      await watchDraws(page);
      // Timestamps every push message as the page's socket hands it to the page's own handler.
      await page.evaluate(() => {
        const handle = handleWSMessage;
        window.__arrivals = [];
        window.handleWSMessage = text => { window.__arrivals.push(performance.now()); handle(text); };
      });

      // 1,000 events handed to the page's push handler inside one task: well within 200 ms.
      const handledMs = await page.evaluate(frames => {
        const t0 = performance.now();
        for (const f of frames) window.handleWSMessage(JSON.stringify({ v: 1, type: 'frame', data: f }));
        return performance.now() - t0;
      }, burst);
      await expectText(page.locator('#topFrames'), '1001');
      const direct = await settledDraws(page);
      assert.deepEqual(direct, { frames: 1, top: 1 });

      // The same burst through the page's push stream.
      session.pushAll(burst.map(f => ['frame', f]));
      await expectText(page.locator('#topFrames'), '2001', 30000);
      const pushed = await settledDraws(page);
      const arrivals = await page.evaluate(() => window.__arrivals.slice(-1000));
      const spanMs = arrivals[arrivals.length - 1] - arrivals[0];
      console.log('# burst of 1000 frame events: handled in one task in ' + handledMs.toFixed(1) + ' ms -> draws ' +
        JSON.stringify(direct) + '; through the socket over ' + spanMs.toFixed(0) + ' ms -> draws ' + JSON.stringify(pushed));
      // Coalescing allows one draw per 200 ms window the delivery spread over, however busy the machine.
      const bound = 1 + Math.ceil(spanMs / 200);
      assert.ok(pushed.frames >= 1 && pushed.frames <= bound, 'frames draws ' + pushed.frames + ' > ' + bound);
      assert.ok(pushed.top >= 1 && pushed.top <= bound, 'top draws ' + pushed.top + ' > ' + bound);
      if (spanMs < 200) assert.deepEqual(pushed, { frames: 1, top: 1 });
      await expectText(page.locator('#frCount'), '100');
    });
  });
});

describe('buffer and per-radio view', () => {
  it('fetches the newest frames at a new limit', () => {
    const frames = [];
    for (let i = 0; i < 300; i++) frames.push(R.frame({ ts: R.now() - i }));
    const fixtures = R.fixtures({ frames });
    return env.open({ fixtures, path: '/#frames' }, async (page, session) => {
      await expectText(page.locator('#frCount'), '100');
      await page.locator('#frLimit').selectOption('250');
      await expectText(page.locator('#frCount'), '250');
      assert.equal(session.requestsTo('GET', '/api/frames').at(-1).query, '?limit=250');
      session.push('frame', R.frame());
      await expectText(page.locator('#topFrames'), '1');
      await expectText(page.locator('#frCount'), '250');
    });
  });

  it('reads one radio from the store every 2 s while the radio filter is set', () => {
    const frames = [];
    for (let i = 0; i < 120; i++) frames.push(R.frame({ ts: R.now() - i, radio_id: i === 110 ? 2 : 0, subtype: i === 110 ? 'quiet' : 'busy' }));
    const fixtures = R.fixtures({ frames });
    return env.open({ fixtures, path: '/#frames' }, async (page, session) => {
      await expectText(page.locator('#frCount'), '100');
      await page.locator('#frTable [data-filter=radio_id]').fill('2');
      await expectText(page.locator('#frBody'), /quiet/);
      await expectText(page.locator('#frCount'), '1');
      const polls = () => session.requestsTo('GET', '/api/frames').filter(r => r.query === '?limit=100&radio_id=2').length;
      await waitFor(() => polls() >= 3, { message: 'three polls of radio 2' });

      // While polling, pushed frames enter the buffer without redrawing; the host stores them too.
      const pushed = R.frame({ radio_id: 2, subtype: 'pushed' });
      session.fixtures.frames = R.frameQuery([pushed, ...frames]);
      session.push('frame', pushed);
      await waitFor(() => polls() >= 4, { message: 'the next poll' });
      await expectText(page.locator('#frBody'), /pushed/);   // now from the store

      await page.locator('#frClear').click();
      const stopped = polls();
      session.push('frame', R.frame({ radio_id: 0, subtype: 'after-clear' }));
      await expectText(row(page, 1).locator('td:nth-child(5)'), 'after-clear');
      await expectText(page.locator('#frCount'), '3');
      assert.equal(polls(), stopped, 'polling stopped with the filter cleared');
    });
  });
});
