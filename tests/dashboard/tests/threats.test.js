'use strict';
// The Overview's threat banner: the host's grouped alerts in order of
// severity, their state and times, acknowledging and resolving, the way to
// the affected access point, trusting an evil twin's whole SSID, and the
// unread count in the document title.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const TWIN = '00:00:00:00:0e:01', SIBLING = '00:00:00:00:0e:02', VICTIM = '00:00:00:00:0d:01';
const threat = (page, id) => page.locator('#threatList .threat[data-key="' + id + '"]');
const alertPath = (id, action) => '/api/wids/alerts/' + encodeURIComponent(id) + '/' + action;

function campus(alerts) {
  const aps = [R.ap({ bssid: VICTIM, ssid: 'Cafe' }), R.ap({ bssid: TWIN, ssid: 'Campus' }), R.ap({ bssid: SIBLING, ssid: 'Campus' })];
  for (let i = 0; i < 140; i++) aps.push(R.ap({ bssid: '00:00:00:00:' + String(i).padStart(4, '0').replace(/^(..)/, '$1:'), ssid: 'Filler' + i }));
  return R.fixtures({ aps, 'wids/status': { monitoring: true, radios: [], alerts } });
}

describe('threat banner', () => {
  it('shows critical threats first in red, ongoing or ended, and leads to the access point', () => {
    const flood = R.alert({ bssid: VICTIM, count: 7 });
    const twin = R.alert({ reason: 'evil_twin', bssid: TWIN, first_seen: R.now() - 600, last_seen: R.now() - 120, count: 3 });
    const gone = R.alert({ bssid: SIBLING, state: 'resolved' });
    return env.open({ fixtures: campus([flood, twin, gone]) }, async page => {
      await expectCount(page.locator('#threatList .threat'), 2);
      assert.deepEqual(await page.locator('#threatList .threat').evaluateAll(ts => ts.map(t => t.dataset.key)), [twin.id, flood.id]);
      await expectText(threat(page, twin.id), /^criticalEvil twinended00:00:00:00:0e:01Campus3 incidents · first 10m ago · last 2m ago/);
      await expectText(threat(page, flood.id), /^warningDeauth floodongoing00:00:00:00:0d:01Cafe7 incidents/);
      const edge = id => threat(page, id).evaluate(t => getComputedStyle(t).borderLeftColor);
      const crit = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--crit').trim());
      assert.equal(await edge(twin.id), 'rgb(255, 107, 107)', 'the evil twin is edged in ' + crit);
      assert.notEqual(await edge(flood.id), await edge(twin.id));
      assert.equal(await page.title(), '(2) Marram — tethered host');

      // A filter that hides the twin is cleared on the way to its row.
      await page.locator('#apTable [data-filter=bssid]').fill('0d:01');
      await expectCount(page.locator('#apBody tr[data-key]'), 1);
      await threat(page, twin.id).locator('[data-act=goto-ap]').click();
      const row = page.locator('#apBody tr[data-key="' + TWIN + '"]');
      await expectCount(page.locator('#apBody tr.targeted'), 1);
      assert.equal(await row.evaluate(tr => tr.classList.contains('targeted') && document.activeElement === tr), true);
      await expectCount(page.locator('#apBody tr[data-key]'), 18);   // its page: the last of 143 rows, 25 a page
    });
  });

  it('folds a re-triggered flood into one alert, then acknowledges and resolves it', () => {
    return env.open({ fixtures: campus([]) }, async (page, session) => {
      await expectText(page.locator('#threatList'), 'No active threats.');
      const flood = R.alert({ bssid: VICTIM });
      session.push('wids_alert', flood);
      await expectText(threat(page, flood.id).locator('.when'), /^1 incident · /);
      await expectText(page.locator('#threatAnnounce'), 'New threat: Deauth flood at ' + VICTIM + ' (Cafe)');
      session.push('wids_alert', { ...flood, count: 2, last_seen: R.now() });
      await expectText(threat(page, flood.id).locator('.when'), /^2 incidents · /);
      await expectCount(page.locator('#threatList .threat'), 1);
      await expectText(page.locator('#threatCount'), '1 · 1 new');
      assert.equal(await page.title(), '(1) Marram — tethered host');

      session.answer('POST ' + alertPath(flood.id, 'ack'), 200, { ...flood, count: 2, state: 'acked' });
      await threat(page, flood.id).locator('[data-act=ack]').click();
      await expectText(threat(page, flood.id), /acknowledged/);
      await expectCount(threat(page, flood.id).locator('[data-act=ack]'), 0);
      await waitFor(async () => (await page.title()) === 'Marram — tethered host', { message: 'the unread count to clear' });

      session.answer('POST ' + alertPath(flood.id, 'resolve'), 200, { ...flood, count: 2, state: 'resolved' });
      await threat(page, flood.id).locator('[data-act=resolve]').click();
      await expectText(page.locator('#threatList'), 'No active threats.');
      assert.equal(session.requestsTo('POST', alertPath(flood.id, 'ack')).length, 1);
      assert.equal(session.requestsTo('POST', alertPath(flood.id, 'resolve')).length, 1);
    });
  });

  it('lists the five most urgent threats and keeps the rest behind a button', () => {
    const alerts = [];
    for (let i = 0; i < 8; i++) alerts.push(R.alert({ bssid: '00:00:00:00:01:0' + i, last_seen: R.now() - i }));
    alerts.push(R.alert({ reason: 'evil_twin', bssid: TWIN, last_seen: R.now() - 50 }));
    return env.open({ fixtures: campus(alerts) }, async page => {
      const listed = page.locator('#threatList .threat');
      await expectCount(listed, 5);
      assert.equal(await listed.first().getAttribute('data-key'), 'evil_twin|' + TWIN);
      await page.locator('[data-act=threats-all]').click();
      await expectCount(listed, 9);
      await expectText(page.locator('[data-act=threats-all]'), 'Show the first 5');
      await page.locator('[data-act=threats-all]').click();
      await expectCount(listed, 5);
    });
  });

  it('trusts every access point of an evil twin\'s SSID after a confirmation', () => {
    const twin = R.alert({ reason: 'evil_twin', bssid: TWIN });
    return env.open({ fixtures: campus([twin]) }, async (page, session) => {
      const card = threat(page, twin.id);
      await card.locator('[data-act=trust-ssid]').click();
      await expectText(card.locator('.acts'), /^Trust every access point named “Campus” \(2 now\)\?TrustCancel/);
      await card.locator('[data-act=trust-no]').click();
      await expectCount(card.locator('[data-act=trust-yes]'), 0);
      assert.equal(session.requestsTo('POST', '/api/allowlist').length, 0);

      await card.locator('[data-act=trust-ssid]').click();
      await card.locator('[data-act=trust-yes]').click();
      await expectText(page.locator('#threatMsg'), 'Trusted every access point named "Campus".');
      assert.deepEqual(JSON.parse(session.requestsTo('POST', '/api/allowlist')[0].body.toString()),
        { bssid: '', ssid: 'Campus', label: 'trusted from an evil-twin alert' });
    });
  });

  it("folds a campus SSID's likely-same-network twins into one warning with its SSID", () => {
    const folded = R.alert({ id: 'evil_twin|ssid:43616d707573', reason: 'evil_twin', bssid: SIBLING, ssid: 'Campus',
      confidence: 'low', count: 4 });
    const sure = R.alert({ reason: 'evil_twin', bssid: TWIN, ssid: 'Campus', confidence: 'high' });
    return env.open({ fixtures: campus([folded, sure]) }, async page => {
      await expectText(threat(page, sure.id), /^criticalEvil twinongoinghigh confidence00:00:00:00:0e:01Campus/);
      await expectText(threat(page, folded.id), /^warningEvil twinongoinglikely the same network00:00:00:00:0e:02Campus4 incidents/);
      const card = threat(page, folded.id);
      await card.locator('[data-act=trust-ssid]').click();
      await expectText(card.locator('.acts'), /^Trust every access point named “Campus” \(2 now\)\?TrustCancel/);
    });
  });
});
