'use strict';
// The "Signal over time" section of an access point's detail panel: the
// AP's mean signal per minute over the last hour, drawn against clock time.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const R = require('../lib/records');
const { svgTextContrasts } = require('../lib/contrast');
const { waitFor } = require('../lib/wait');

const env = dashboardSuite({ demo: true });

const AP = '0a:00:00:00:00:01', QUIET = '0b:00:00:00:00:01';

const openAP = (page, bssid) => page.evaluate(key => openDevicePanel('ap', key), bssid);

describe('signal over time', () => {
  it('draws the mean signal of the AP per minute over the last hour, read once when the panel opens', () => {
    const minute = Math.floor(R.now() / 60) * 60;
    const perMinute = { [AP]: [[-50, -60], [-40, -55], [-20, -70], [0, -65]], [QUIET]: [[-5, -80]] };
    const fixtures = R.fixtures({
      aps: [R.ap({ bssid: AP, ssid: 'Lab', rssi: -65 }), R.ap({ bssid: QUIET, ssid: 'Quiet' })],
      'aps/*/signal': url => (perMinute[decodeURIComponent(url.pathname.split('/')[3])] || [])
        .map(([minutesAgo, rssi]) => ({ minute: minute + minutesAgo * 60, frames: 12, avg_rssi: rssi + 0.25 })),
    });
    return env.open({ fixtures, path: '/#overview' }, async (page, session) => {
      await openAP(page, AP);
      const chart = page.locator('#devPanel #apSignal');
      const samples = chart.locator('circle.sample');
      await expectCount(samples, 4);
      assert.deepEqual((await samples.allTextContents()).map(s => s.split(' · ')[1]), ['-60 dBm', '-55 dBm', '-70 dBm', '-65 dBm']);
      const d = await chart.locator('path.series').getAttribute('d');
      assert.equal(d.split(/[ML]/).filter(Boolean).length, 4);
      // Stronger is higher, later is further right.
      const at = await samples.evaluateAll(cs => cs.map(c => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]));
      assert.ok(at[1][1] < at[0][1] && at[0][1] < at[3][1] && at[3][1] < at[2][1], JSON.stringify(at));
      assert.ok(at.every(([x], i) => i === 0 || x > at[i - 1][0]), JSON.stringify(at));
      for (const label of await chart.locator('.time-label').allTextContents()) assert.match(label, /^\d\d:\d\d(:\d\d)?$/);
      for (const { text, ratio } of await svgTextContrasts(chart)) assert.ok(ratio >= 4.5, text + ': ' + ratio.toFixed(2));

      // Redrawing the open panel (after a list change, say) draws what was read.
      const reads = bssid => session.requests.filter(r => r.method === 'GET' && decodeURIComponent(r.path) === '/api/aps/' + bssid + '/signal');
      await page.evaluate(() => { redrawDevicePanel(); redrawDevicePanel(); });
      await expectCount(samples, 4);
      assert.deepEqual(reads(AP).map(r => r.query), ['?window=3600']);

      await page.keyboard.press('Escape');
      await openAP(page, QUIET);
      await expectCount(samples, 1);
      assert.equal(reads(QUIET).length, 1);
    });
  });

  it('says when the host has heard nothing of the AP in the last hour', () => {
    const fixtures = R.fixtures({ aps: [R.ap({ bssid: AP, ssid: 'Lab' })] });
    return env.open({ fixtures, path: '/#overview' }, async page => {
      await openAP(page, AP);
      await expectText(page.locator('#devPanel'), /Signal over timeNo signal samples yet$/);
    });
  });

  it('reads the signal the host has rolled up for a demo access point', () => {
    return env.open({ path: '/#config' }, async page => {
      await page.locator('#capStart:not([disabled])').click();
      const bssid = await waitFor(() => page.evaluate(() => S.overview.apsRaw.length && S.overview.apsRaw[0].bssid),
        { timeout: 30000, message: 'a demo access point' });
      // The panel reads once when it opens, which may come before the host stores its first minute of the AP:
      // it is opened again until it shows one.
      await openAP(page, bssid);
      await waitFor(async () => (await page.locator('#devPanel #apSignal circle.sample').count()) > 0 ||
        (await page.evaluate(key => { closeDevicePanel(); openDevicePanel('ap', key); return false; }, bssid)),
      { message: 'a minute of signal for ' + bssid, every: 1000 });
    });
  });
});
