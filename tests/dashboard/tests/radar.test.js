'use strict';
// The Radar tab: placement from RSSI, one point per physical AP, categories
// with their shapes and show flags, stations, zoom, labels, search, and the
// age-out setting kept in local storage.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');
const { svgTextContrasts } = require('../lib/contrast');

const env = dashboardSuite({ demo: true });

async function radiusOf(locator) {
  const [cx, cy] = await Promise.all([locator.getAttribute('cx'), locator.getAttribute('cy')]);
  return Math.hypot(Number(cx) - 200, Number(cy) - 200);
}

const point = (page, bssid) => page.locator('#radarChart circle.pt[data-key="' + bssid + '"]');

describe('radar', () => {
  it('places devices by estimated distance and draws the rings', () => {
    const fixtures = R.fixtures({
      aps: [R.ap({ bssid: '10:00:00:00:00:01', rssi: -70 }), R.ap({ bssid: '20:00:00:00:00:01', rssi: -100 }),
        R.ap({ bssid: '30:00:00:00:00:01', rssi: -40 })],
      clients: [R.client({ mac: 'da:00:00:00:00:01', randomized: true, rssi: -70 }), R.client({ mac: 'b8:27:eb:00:00:09', vendor: 'Raspberry Pi' })],
    });
    return env.open({ fixtures, path: '/#radar' }, async (page, session) => {
      await expectCount(page.locator('#radarChart circle.pt'), 3);
      assert.equal((await radiusOf(point(page, '10:00:00:00:00:01'))).toFixed(1), '109.8');
      assert.equal((await radiusOf(point(page, '20:00:00:00:00:01'))).toFixed(1), '180.0');
      assert.match(await point(page, '10:00:00:00:00:01').textContent(), /^Office · 10:00:00:00:00:01 · -70 dBm · ~10\.0m \(est\.\)$/);
      assert.deepEqual(await page.locator('#radarChart circle.ring').evaluateAll(c => c.map(x => x.getAttribute('r'))),
        ['82.0', '126.9', '157.2', '180.0']);
      assert.deepEqual(await page.locator('#radarChart .ring-label').allTextContents(), ['5m', '15m', '30m', '50m+']);
      await expectCount(page.locator('#radarChart line.spoke'), 4);
      const stations = page.locator('#radarChart polygon.pt');
      await expectCount(stations, 2);
      assert.match(await stations.nth(0).textContent(), /^randomized station · da:00:00:00:00:01 · -70 dBm · ~10\.0m \(est\.\)$/);
      assert.match(await stations.nth(1).textContent(), /^Raspberry Pi · b8:27:eb:00:00:09/);
      // The angle is a stable hash of the address.
      const angle = await page.evaluate(() => radarAngle('ab'));
      assert.equal(Math.round(angle * 180 / Math.PI), (97 * 31 + 98) % 360);

      await stations.nth(1).click();
      await expectText(page.locator('#devPanel .head .key'), 'b8:27:eb:00:00:09');
      await page.keyboard.press('Escape');
      await point(page, '30:00:00:00:00:01').click();
      await expectText(page.locator('#devPanel .head .key'), '30:00:00:00:00:01');
    });
  });

  it('draws one point per physical AP, coloured by its worst member, and honours the show flags', () => {
    const fixtures = R.fixtures({
      aps: [
        R.ap({ bssid: '00:11:22:33:44:55', ssid: 'Home', rssi: -70, manual_rogue: true, manual_rogue_id: 2 }),
        R.ap({ bssid: '00:11:22:33:44:56', ssid: 'Home-5G', rssi: -50 }),
        R.ap({ bssid: '40:00:00:00:00:01', ssid: 'Trusted', friendly: true, friendly_id: 1 }), R.ap({ bssid: '50:00:00:00:00:01', ssid: 'Other' }),
      ],
      clients: [R.client()],
    });
    return env.open({ fixtures, path: '/#radar' }, async (page, session) => {
      await expectCount(page.locator('#radarChart circle.pt'), 3);
      const group = point(page, '00:11:22:33:44:56');
      assert.equal(await group.getAttribute('class'), 'pt rogue');
      assert.equal(await group.textContent(),
        'Home-5G · 00:11:22:33:44:56 · -50 dBm · ~2.2m (est.) (2 radios: Home 00:11:22:33:44:55, Home-5G 00:11:22:33:44:56)');
      assert.equal(await point(page, '40:00:00:00:00:01').getAttribute('class'), 'pt friendly');
      assert.equal(await point(page, '50:00:00:00:00:01').getAttribute('class'), 'pt other');

      await page.locator('#radarShow [data-show=other]').uncheck();
      await expectCount(page.locator('#radarChart circle.pt'), 2);
      await page.locator('#radarShow [data-show=rogue]').uncheck();
      await page.locator('#radarShow [data-show=friendly]').uncheck();
      await expectCount(page.locator('#radarChart polygon.pt'), 1);
      await page.locator('#radarShow [data-show=stations]').uncheck();
      await expectText(page.locator('#radarOverlay'),
        'Nothing to show — check the filters on the right, raise the Age out window, or wait for captures.');
    });
  });

  it('marks rogue and trusted points by shape as well as colour, and labels the strongest without overlap', () => {
    const aps = [
      R.ap({ bssid: '01:00:00:00:00:01', ssid: 'Rogue', rssi: -45, manual_rogue: true, manual_rogue_id: 1 }),
      R.ap({ bssid: '02:00:00:00:00:01', ssid: 'Trusted', rssi: -50, friendly: true, friendly_id: 1 }),
      R.ap({ bssid: '03:00:00:00:00:01', ssid: 'Plain', rssi: -52 }),
      // Many more, all farther away: at 1× only the strongest few carry a label.
      ...Array.from({ length: 30 }, (_, i) => R.ap({ bssid: '1' + (i % 10) + ':' + String(10 + i) + ':00:00:00:02', ssid: 'Net' + i, rssi: -60 - i })),
    ];
    return env.open({ fixtures: R.fixtures({ aps }), path: '/#radar' }, async (page, session) => {
      await expectCount(page.locator('#radarChart circle.pt'), 33);
      const shapesOf = bssid => page.locator('#radarChart g.ap-point:has(circle.pt[data-key="' + bssid + '"]) path.pt-shape')
        .evaluateAll(paths => paths.map(p => p.getAttribute('class')));
      assert.deepEqual(await shapesOf('01:00:00:00:00:01'), ['pt-shape rogue-shape']);
      assert.deepEqual(await shapesOf('02:00:00:00:00:01'), ['pt-shape trusted-shape']);
      assert.deepEqual(await shapesOf('03:00:00:00:00:01'), []);
      // The legend draws the same shapes.
      assert.deepEqual(await page.locator('#radarLegend path.pt-shape').evaluateAll(ps => ps.map(p => p.getAttribute('class'))),
        ['pt-shape rogue-shape', 'pt-shape trusted-shape']);
      await expectText(page.locator('#radarLegend'), 'APRogue APTrusted APStation');

      const labels = page.locator('#radarChart .pt-label');
      const unzoomed = await labels.allTextContents();
      assert.ok(unzoomed.length >= 3 && unzoomed.length <= 5, unzoomed.join());
      assert.deepEqual(unzoomed.slice(0, 3), ['Rogue', 'Trusted', 'Plain']);
      await page.locator('#radarZoomIn').click();
      await page.locator('#radarZoomIn').click();
      await waitFor(async () => (await labels.count()) > unzoomed.length, { message: 'more labels when zoomed in' });
      assert.ok(await labels.count() <= 20);
      const boxes = await labels.evaluateAll(ls => ls.map(l => { const b = l.getBBox(); return [b.x, b.y, b.width, b.height]; }));
      for (const [i, a] of boxes.entries()) {
        for (const b of boxes.slice(i + 1)) {
          assert.ok(a[0] + a[2] <= b[0] || b[0] + b[2] <= a[0] || a[1] + a[3] <= b[1] || b[1] + b[3] <= a[1], 'overlapping labels');
        }
      }
      for (const { text, ratio } of await svgTextContrasts(page.locator('#radarChart'))) assert.ok(ratio >= 4.5, text + ': ' + ratio.toFixed(2));
    });
  });

  it('zooms with the buttons, the keyboard and the mouse wheel, and resets', () => {
    const fixtures = R.fixtures({ aps: [R.ap({ bssid: '10:00:00:00:00:01', rssi: -55 })] });
    return env.open({ fixtures, path: '/#radar' }, async (page, session) => {
      const innerRing = page.locator('#radarChart circle.ring').first();
      // Rings and distances from the centre grow by the zoom; the centre stays in the middle until the view is moved.
      const expectScale = async zoom => {
        await expectText(page.locator('#radarZoomText'), zoom + '×');
        assert.ok(Math.abs(Number(await innerRing.getAttribute('r')) - 82 * zoom) < 0.2);
        assert.ok(Math.abs(await radiusOf(point(page, '10:00:00:00:00:01')) - 65.27 * zoom) < 0.2);
      };
      await expectCount(page.locator('#radarChart circle.pt'), 1);
      await expectScale(1);
      await page.locator('#radarZoomIn').click();
      await expectScale(1.5);
      await page.locator('#radarChart svg').hover();
      await page.mouse.wheel(0, -100);
      await expectScale(2);
      await page.locator('#radarZoomOut').focus();
      await page.keyboard.press('Enter');
      await expectScale(1.5);
      await page.mouse.wheel(0, 100);
      await expectScale(1);
      await page.mouse.wheel(0, 100);
      await expectScale(1);
      await page.locator('#radarZoomIn').click();
      await page.locator('#radarZoomReset').click();
      await expectScale(1);
    });
  });

  it('finds APs by SSID or BSSID: highlights and centres them, and opens one from the keyboard', () => {
    const aps = [
      R.ap({ bssid: '20:00:00:00:00:01', ssid: 'Office', rssi: -60 }), R.ap({ bssid: '30:00:00:00:00:01', ssid: 'Cafe', rssi: -70 }),
      R.ap({ bssid: '40:00:00:00:00:01', ssid: 'Cafe-Guest', rssi: -75 }),
    ];
    return env.open({ fixtures: R.fixtures({ aps }), path: '/#radar' }, async (page, session) => {
      await expectCount(page.locator('#radarChart circle.pt'), 3);
      const found = page.locator('#radarChart g.found circle.pt');
      await page.locator('#radarSearch').fill('cafe');
      await expectCount(found, 2);
      assert.deepEqual((await found.evaluateAll(cs => cs.map(c => c.dataset.key))).sort(), ['30:00:00:00:00:01', '40:00:00:00:00:01']);
      // Both stay in view, however far apart.
      const at = await found.evaluateAll(cs => cs.map(c => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]));
      assert.ok(at.flat().every(v => v >= 0 && v <= 400), JSON.stringify(at));
      await expectText(page.locator('#radarFound'), 'Cafe 30:00:00:00:00:01Cafe-Guest 40:00:00:00:00:01');

      // One match sits in the middle of the view, zoomed in.
      await page.locator('#radarSearch').fill('20:00:00:00:00');
      await expectCount(found, 1);
      assert.deepEqual([await found.getAttribute('cx'), await found.getAttribute('cy')], ['200.0', '200.0']);
      await expectText(page.locator('#radarZoomText'), '2×');
      await page.locator('#radarSearch').press('Tab');
      await page.keyboard.press('Enter');
      await expectText(page.locator('#devPanel .head .key'), '20:00:00:00:00:01');
      await page.keyboard.press('Escape');

      await page.locator('#radarSearch').fill('nowhere');
      await expectText(page.locator('#radarFound'), 'No AP on the radar matches.');
      await expectCount(found, 0);
      // A point itself takes the focus and opens on Enter.
      await page.locator('#radarZoomReset').click();
      await point(page, '30:00:00:00:00:01').focus();
      await page.keyboard.press('Enter');
      await expectText(page.locator('#devPanel .head .key'), '30:00:00:00:00:01');
    });
  });

  it('ages devices out and keeps the setting across reloads', () => {
    const fixtures = R.fixtures({
      aps: [R.ap({ bssid: '60:00:00:00:00:01', ts: R.now() - 590 }), R.ap({ bssid: '70:00:00:00:00:01', ts: R.now() - 3600 })],
    });
    return env.open({ fixtures, path: '/#radar' }, async (page, session) => {
      assert.equal(await page.locator('#radarAgeNum').inputValue(), '10');
      assert.equal(await page.locator('#radarAgeUnit').inputValue(), '60');
      await expectCount(page.locator('#radarChart circle.pt'), 1);
      // Ten seconds later it is older than ten minutes: the 5 s tick drops it without any event.
      await expectText(page.locator('#radarOverlay'),
        'Nothing to show — check the filters on the right, raise the Age out window, or wait for captures.', 25000);

      await page.locator('#radarAgeNum').fill('1.5');
      await page.locator('#radarAgeNum').dispatchEvent('change');
      assert.equal(await page.evaluate(() => localStorage.getItem('marram.radarMaxAgeSec')), '90');
      await page.reload();
      await page.locator('#connNote', { hasText: /^live$/ }).waitFor();
      assert.equal(await page.locator('#radarAgeNum').inputValue(), '90');
      assert.equal(await page.locator('#radarAgeUnit').inputValue(), '1');

      await page.locator('#radarAgeUnit').selectOption('3600');
      assert.equal(await page.evaluate(() => localStorage.getItem('marram.radarMaxAgeSec')), '324000');
      await expectCount(page.locator('#radarChart circle.pt'), 2);
      await page.locator('#radarAgeNum').fill('-5');
      await page.locator('#radarAgeNum').dispatchEvent('change');
      assert.equal(await page.evaluate(() => localStorage.getItem('marram.radarMaxAgeSec')), '0');
      await page.locator('#radarShow [data-show=other]').uncheck();
      await expectText(page.locator('#radarOverlay'), 'Nothing to show — check the filters on the right, or wait for captures.');
      await page.reload();
      await page.locator('#connNote', { hasText: /^live$/ }).waitFor();
      assert.equal(await page.locator('#radarAgeNum').inputValue(), '0');
      assert.equal(await page.locator('#radarAgeUnit').inputValue(), '60');
    });
  });

  it('falls back to ten minutes for an unreadable stored age-out', () => {
    const fixtures = R.fixtures({});
    const initScript = () => localStorage.setItem('marram.radarMaxAgeSec', 'soon');
    return env.open({ fixtures, path: '/#radar', initScript }, async (page, session) => {
      assert.equal(await page.locator('#radarAgeNum').inputValue(), '10');
      assert.equal(await page.locator('#radarAgeUnit').inputValue(), '60');
      assert.equal(await page.evaluate(() => [radarEstimateMeters(undefined), radarEstimateMeters(-40), radarPixelRadius(50)].join()),
        '50,1,180');
    });
  });
});
