'use strict';
// The "Signal over time" section of an access point's detail panel: the
// AP's own frames among those the host holds, drawn against clock time.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const R = require('../lib/records');
const { svgTextContrasts } = require('../lib/contrast');

const env = dashboardSuite({ demo: true });

const AP = '0a:00:00:00:00:01', QUIET = '0b:00:00:00:00:01', STATION = '02:00:00:00:00:07';

const openAP = (page, bssid) => page.evaluate(key => openDevicePanel('ap', key), bssid);

describe('signal over time', () => {
  it('draws one point per frame the AP sent, read once when the panel opens', () => {
    const t = Math.floor(R.now()) - 60;
    // Newest first, as the host lists them; a station's frame to the AP carries the station's signal, not the AP's.
    const frames = [
      R.frame({ ts: t + 30, rssi: -65, addr2: AP, addr3: AP }),
      R.frame({ ts: t + 25, rssi: -40, type: 'data', subtype: 'data', addr1: AP, addr2: STATION, addr3: AP }),
      R.frame({ ts: t + 20, rssi: -70, addr2: AP, addr3: AP }),
      R.frame({ ts: t + 15, rssi: -50, addr2: QUIET, addr3: QUIET }),
      R.frame({ ts: t + 10, rssi: -55, addr2: AP, addr3: AP }),
      R.frame({ ts: t, rssi: -60, addr2: AP, addr3: AP }),
    ];
    const fixtures = R.fixtures({ aps: [R.ap({ bssid: AP, ssid: 'Lab', rssi: -65 }), R.ap({ bssid: QUIET, ssid: 'Quiet' })], frames });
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
      for (const label of await chart.locator('.time-label').allTextContents()) assert.match(label, /^\d\d:\d\d:\d\d$/);
      for (const { text, ratio } of await svgTextContrasts(chart)) assert.ok(ratio >= 4.5, text + ': ' + ratio.toFixed(2));

      // Redrawing the open panel (after a list change, say) draws what was read.
      const reads = () => session.requestsTo('GET', '/api/frames').filter(r => r.query === '?limit=1000').length;
      await page.evaluate(() => { redrawDevicePanel(); redrawDevicePanel(); });
      await expectCount(samples, 4);
      assert.equal(reads(), 1);

      await page.keyboard.press('Escape');
      await openAP(page, QUIET);
      await expectCount(samples, 1);
      assert.equal(reads(), 2);
    });
  });

  it('says when the host holds no frames of the AP', () => {
    const fixtures = R.fixtures({ aps: [R.ap({ bssid: AP, ssid: 'Lab' })], frames: [R.frame({ addr2: QUIET, addr3: QUIET })] });
    return env.open({ fixtures, path: '/#overview' }, async (page, session) => {
      await openAP(page, AP);
      await expectText(page.locator('#devPanel'), /Signal over timeNo signal samples yet$/);
    });
  });
});
