'use strict';
// The Airtime tab: channel occupancy (bars and stacked), channel use over
// time, the per-BSSID table with its share bars and RSSI histograms, the
// window, and load failures.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');
const { svgTextContrasts } = require('../lib/contrast');

const env = dashboardSuite({ demo: true });

const widthOf = locator => locator.evaluate(el => el.style.width);
const heights = locator => locator.locator('i').evaluateAll(bars => bars.map(b => b.style.height + (b.classList.contains('lit') ? ' lit' : '')));

function seedAirtime() {
  return R.fixtures({
    aps: [R.ap({ bssid: '00:00:00:00:00:01', ssid: 'Home' }), R.ap({ bssid: '00:00:00:00:00:02', ssid: '' })],
    airtime: [
      R.airtimeRow({ bssid: '00:00:00:00:00:01', band: 0, channel: 1, frames: 200, avg_rssi: -48.6, histogram: [0, 0, 0, 1, 0, 0, 0, 10] }),
      R.airtimeRow({ bssid: '00:00:00:00:00:02', band: 2, channel: 1, frames: 100, avg_rssi: -71.2 }),
      R.airtimeRow({ bssid: 'ff:ff:ff:ff:ff:ff', band: 0, channel: 6, frames: 50, avg_rssi: -80 }),
      R.airtimeRow({ bssid: '00:00:00:00:00:09', band: 1, channel: 36, frames: 2, avg_rssi: -90 }),
    ],
  });
}

describe('airtime', () => {
  it('shows per-BSSID rows with share bars and histograms', () => {
    return env.open({ fixtures: seedAirtime(), path: '/#airtime' }, async (page, session) => {
      const row = n => page.locator('#atBody tr:nth-child(' + n + ')');
      await expectText(page.locator('#atCount'), '4');
      await expectText(page.locator('#atCaption'), 'last 15 min');
      await expectText(row(1), '00:00:00:00:00:01Home1200-49 dBm');
      await expectText(row(2), '00:00:00:00:00:02(hidden)1100-71 dBm');
      await expectText(row(3), 'ff:ff:ff:ff:ff:ffbroadcast / no BSS650-80 dBm');
      await expectText(row(4), '00:00:00:00:00:09—362-90 dBm');
      assert.equal(await widthOf(row(1).locator('.share .fill')), '100%');
      assert.equal(await widthOf(row(2).locator('.share .fill')), '50%');
      assert.equal(await widthOf(row(4).locator('.share .fill')), '2%');
      assert.deepEqual(await heights(row(1).locator('.histo')),
        ['4%', '4%', '4%', '12% lit', '4%', '4%', '4%', '100% lit']);
      assert.equal(await row(1).locator('.histo i').nth(7).getAttribute('title'), '≥ −40 dBm: 10 frames');
      assert.equal(await row(1).locator('.histo i').nth(0).getAttribute('title'), '≤ −101 dBm: 0 frames');

      // Filtering keeps the window's busiest row as 100 %.
      await page.locator('#atTable [data-filter=rssi_max]').fill('-60');
      await expectText(page.locator('#atCount'), '3 / 4');
      assert.equal(await widthOf(page.locator('#atBody tr:nth-child(1) .share .fill')), '50%');
      await page.locator('#atTable [data-filter=channel]').fill('11');
      await expectText(page.locator('#atBody'), '∅No airtime rows match these filters.Clear filters to see all rows.');
      await page.locator('#atClear').click();
      await expectText(page.locator('#atCount'), '4');
    });
  });

  it('sums channel occupancy by band, as bars or stacked', () => {
    return env.open({ fixtures: seedAirtime(), path: '/#airtime' }, async (page, session) => {
      const bars = page.locator('#chanList .bar-row');
      await expectCount(bars, 4);
      assert.deepEqual(await bars.allTextContents(), ['2.4GHz ch 1200', '2.4GHz ch 650', '5GHz ch 362', '6GHz ch 1100']);
      assert.equal(await widthOf(bars.nth(1).locator('.fill')), '25%');
      assert.equal(await page.locator('#chanLegend').isVisible(), false);

      await page.locator('#chanBand [data-band="0"]').click();
      await expectCount(bars, 2);
      assert.deepEqual(await bars.allTextContents(), ['ch 1200', 'ch 650']);
      await page.locator('#chanBand [data-band="2"]').click();
      assert.deepEqual(await bars.allTextContents(), ['ch 1100']);

      await page.locator('#chanView [data-view=stacked]').click();
      await expectCount(bars, 3);
      assert.deepEqual(await bars.allTextContents(), ['ch 1300', 'ch 650', 'ch 362']);
      const segments = bars.nth(0).locator('.fill');
      await expectCount(segments, 2);
      assert.deepEqual(await segments.evaluateAll(s => s.map(x => x.title + ' ' + x.style.width)),
        ['2.4GHz: 200 frames 66.7%', '6GHz: 100 frames 33.3%']);
      // Each segment wears its band's colour, the one the legend shows. Read in one go: the periodic refresh
      // redraws the bars, and a segment read after it was replaced has no colour.
      const [first, second, legend0, legend2] = await page.evaluate(() => {
        const colour = el => getComputedStyle(el).backgroundColor;
        const fills = document.querySelector('#chanList .bar-row').querySelectorAll('.fill');
        return [fills[0], fills[1], document.querySelector('#chanLegend .band0'), document.querySelector('#chanLegend .band2')].map(colour);
      });
      assert.equal(first, legend0);
      assert.equal(second, legend2);
      assert.notEqual(first, second);
      assert.equal(await page.locator('#chanLegend').isVisible(), true);
      assert.equal(await page.locator('#chanView [data-view=stacked]').getAttribute('aria-pressed'), 'true');
    });
  });

  it('draws channel use per minute against clock time, the busiest six channels and "other"', () => {
    // Channel 6 is the busiest, then channels 1 to 5; channel 7 and the quieter ones beyond the sixth are "other".
    const minutes = [
      R.airtimeMinute({ minutesAgo: 12, channel: 6, frames: 40 }), R.airtimeMinute({ minutesAgo: 2, channel: 6, frames: 80 }),
      ...[1, 2, 3, 4, 5, 7].map((channel, i) => R.airtimeMinute({ minutesAgo: 5, channel, frames: 30 - i })),
      R.airtimeMinute({ minutesAgo: 5, channel: 11, frames: 3 }), R.airtimeMinute({ minutesAgo: 5, channel: 13, band: 0, frames: 2 }),
      R.airtimeMinute({ minutesAgo: 3, channel: 36, band: 1, frames: 1 }),
    ];
    return env.open({ fixtures: R.fixtures({ 'airtime/minutes': minutes }), path: '/#airtime' }, async (page, session) => {
      const chart = page.locator('#chanTimeline');
      const series = chart.locator('path.series');
      await expectCount(series, 7);
      // Clock labels on round five minutes across the 15 min window.
      const times = await chart.locator('.time-label').allTextContents();
      assert.ok(times.length >= 3, times.join());
      for (const t of times) assert.match(t, /^\d\d:\d[05]$/);

      const pointsOf = async key => (await chart.locator('path.series[data-series="' + key + '"]').getAttribute('d')).split(/[ML]/).filter(Boolean)
        .map(xy => xy.trim().split(' ').map(Number));
      const busiest = await pointsOf('0:6');
      assert.ok(busiest.length >= 15 && busiest.length <= 16, String(busiest.length));
      // One point per minute, the peak of 80 frames at the top of the scale and empty minutes on the baseline.
      const ys = busiest.map(([, y]) => y);
      assert.equal(ys.indexOf(Math.min(...ys)), busiest.length - 3);
      assert.equal(ys.filter(y => y === Math.max(...ys)).length, busiest.length - 2);
      // "other" sums channels 7, 11 and 13 in one minute and has channel 36 in another.
      const other = await pointsOf('other');
      assert.equal(new Set(other.map(([, y]) => y)).size, 3);

      const labels = await chart.locator('.series-label').allTextContents();
      assert.deepEqual(labels.slice().sort(), ['2.4GHz ch 1', '2.4GHz ch 2', '2.4GHz ch 3', '2.4GHz ch 4', '2.4GHz ch 5', '2.4GHz ch 6', 'other']);
      assert.equal(await page.locator('#chanTimelineLegend').textContent(), '2.4GHz ch 62.4GHz ch 12.4GHz ch 22.4GHz ch 32.4GHz ch 42.4GHz ch 5other');
      // Lines differ by their dash pattern, not by colour alone.
      const dashes = await series.evaluateAll(paths => paths.map(p => p.getAttribute('stroke-dasharray') || 'solid'));
      assert.equal(new Set(dashes).size, 7);
      for (const { text, ratio } of await svgTextContrasts(chart)) assert.ok(ratio >= 4.5, text + ': ' + ratio.toFixed(2));

      session.fixtures['airtime/minutes'] = [];
      await expectText(chart, '◌No frames in this window.Widen the window or start capture.');
    });
  });

  it('refetches for a new window and every 5 s while visible', () => {
    return env.open({ fixtures: seedAirtime(), path: '/#airtime' }, async (page, session) => {
      await expectText(page.locator('#atCount'), '4');
      await page.locator('#atWindow').selectOption('3600');
      await expectText(page.locator('#atCaption'), 'last 1 hour');
      await page.locator('#atWindow').selectOption('300');
      await expectText(page.locator('#atCaption'), 'last 5 min');
      const loads = () => session.requestsTo('GET', '/api/airtime').filter(r => r.query === '?window=300').length;
      await waitFor(() => loads() >= 2, { message: 'the 5 s reload' });
      session.fixtures.airtime = [];
      await expectText(page.locator('#atBody'), '◌No airtime data in this window yet.Airtime accumulates as frames are decoded.', 15000);
      await expectText(page.locator('#chanList'), '◌No frames in this window.Widen the window or start capture.');
    });
  });

  it("shows \"This view couldn't load.\" when the airtime load fails", () => {
    return env.open({ fixtures: seedAirtime(), answers: { 'GET /api/airtime': 500 }, path: '/#airtime', httpErrors: [500] }, async (page, session) => {
      await expectText(page.locator('#atBody'), "⚠This view couldn't load./api/airtime?window=900 → 500");
      await expectText(page.locator('#chanList'), "⚠This view couldn't load./api/airtime?window=900 → 500");
      await expectText(page.locator('#chanTimeline'), "⚠This view couldn't load./api/airtime?window=900 → 500");
      await expectText(page.locator('#connText'), 'receiving');
      await expectCount(page.locator('#apBody tr.click'), 2);
    });
  });
});
