'use strict';
// The Radar tab: placement from RSSI, one point per physical AP, categories
// and show flags, stations, and the age-out setting kept in local storage.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const R = require('../lib/records');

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
