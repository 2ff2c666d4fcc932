'use strict';
// The Diagnostics tab: chips per reason, the severity summary, sorting, the
// sentence for each finding, dismissing and clearing.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const TWIN = '00:00:00:00:00:0e';

function seedFindings() {
  const t = R.now();
  return R.fixtures({
    aps: [R.ap({ bssid: TWIN, ssid: 'Office' })],
    incidents: [
      R.incident({ id: 4, ts: t - 10, reason: 'deauth_flood', bssid: '00:00:00:00:00:01', count: 14, window_s: 10 }),
      R.incident({ id: 3, ts: t - 20, reason: 'deauth_flood', count: 11 }),
      R.incident({ id: 2, ts: t - 30, reason: 'deauth_flood', count: 10 }),
      R.incident({ id: 1, ts: t - 40, reason: 'evil_twin', bssid: TWIN, count: 1, window_s: 0 }),
    ],
  });
}

describe('diagnostics', () => {
  it('counts, summarises, sorts and describes the findings', () => {
    return env.open({ fixtures: seedFindings(), path: '/#diagnostics' }, async (page, session) => {
      await expectText(page.locator('#diagCount'), '4');
      assert.deepEqual(await page.locator('#diagChips .chip').allTextContents(), ['Deauth flood 3', 'Evil twin 1']);
      await expectText(page.locator('#diagSummary'), '4 issues · 1 critical · 3 warnings');
      assert.match(await page.locator('#diagSummary').getAttribute('class'), /crit/);
      const findings = page.locator('#diagList .finding');
      await expectCount(findings, 4);
      await expectText(findings.nth(0), /^warningDeauth flood14 deauthentication frames targeting 00:00:00:00:00:01 within 10s — clients on this network may be getting forced off the air\.(just now|\d+s ago)×$/);
      assert.equal(await findings.nth(0).locator('[data-act=dismiss]').getAttribute('title'), 'Dismiss this finding');
      assert.ok((await findings.nth(0).locator('.age').getAttribute('title')).length > 8);
      await expectText(findings.nth(3), /^criticalEvil twin00:00:00:00:00:0e broadcasting Office, is claiming an SSID another BSSID already owns — possible rogue access point impersonating a known network\./);
      await expectCount(page.locator('#diagList .finding.fresh'), 0);

      await page.locator('#diagSort [data-sort=worst]').click();
      await expectText(findings.nth(0), /^criticalEvil twin/);
      await page.locator('#diagSort [data-sort=newest]').click();
      await expectText(findings.nth(0), /^warningDeauth flood14/);

      await page.locator('#diagChips [data-reason=deauth_flood]').click();
      await expectCount(findings, 1);
      await page.locator('#diagChips [data-reason=evil_twin]').click();
      await expectText(page.locator('#diagList'), '∅All finding types are filtered out.Re-enable a category above to see findings.');
      await expectText(page.locator('#diagSummary'), '4 issues · 1 critical · 3 warnings');
      await page.locator('#diagChips [data-reason=evil_twin]').click();
      await page.locator('#diagChips [data-reason=deauth_flood]').click();
      await expectCount(findings, 4);

      // A pushed finding has no id yet, so no "×"; it is highlighted; an unknown reason gets its own chip.
      session.push('incident', R.incident({ reason: 'rf_jamming', count: 1, window_s: 0, bssid: '00:00:00:00:00:05' }));
      await expectText(findings.nth(0), /^warningRf jamming1 event involving 00:00:00:00:00:05\.(just now|\d+s ago)$/);
      await expectCount(page.locator('#diagList .finding.fresh'), 1);
      await expectText(page.locator('#diagChips [data-reason=rf_jamming]'), 'Rf jamming 1');
      session.push('incident', R.incident({ reason: 'retry_rate_anomaly', count: 3, window_s: 60, bssid: '00:00:00:00:00:06' }));
      await expectText(findings.nth(0), /^warningRetry rate anomaly3 events involving 00:00:00:00:00:06 within 60s\./);
      session.push('incident', R.incident({ reason: 'disassoc_flood', count: 12, window_s: 10 }));
      await expectText(findings.nth(0), /disassociation frames targeting 00:11:22:33:44:55 within 10s — clients on this network may be repeatedly dropped\./);
      session.push('incident', R.incident({ reason: 'beacon_flood', count: 412, window_s: 10, bssid: '' }));
      await expectText(findings.nth(0), /^warningBeacon flood412 new access points appeared within 10s — a tool forging beacons may be burying the real networks in clients' lists\./);
      await expectText(page.locator('#diagBadge'), '8');
    });
  });

  it("says how sure the host is of an evil twin, and why", () => {
    const twin = (id, raw) => R.incident({ id, reason: 'evil_twin', bssid: TWIN, count: 1, window_s: 0, raw: JSON.stringify(raw) });
    const fixtures = R.fixtures({
      aps: [R.ap({ bssid: TWIN, ssid: 'Office' })],
      incidents: [
        twin(3, { confidence: 'high', reasons: ['weaker_security', 'other_vendor'] }),
        twin(2, { confidence: 'low', reasons: ['likely_same_network'] }),
        twin(1, { confidence: 'certain', reasons: ['<b>x</b>'] }),
      ],
    });
    return env.open({ fixtures, path: '/#diagnostics' }, async page => {
      const findings = page.locator('#diagList .finding');
      await expectCount(findings, 3);
      await expectText(findings.nth(0), /impersonating a known network\. Confidence: high — weaker security than the SSID's other access points; another vendor than the others\./);
      assert.match(await findings.nth(0).locator('.twin-confidence').getAttribute('class'), /high/);
      await expectText(findings.nth(1), /Confidence: low — same security and vendor as the others: likely the same network\./);
      // Likely the same network: a warning, not a critical finding.
      await expectText(findings.nth(0), /^criticalEvil twin/);
      await expectText(findings.nth(1), /^warningEvil twin/);
      await expectText(page.locator('#diagSummary'), '3 issues · 2 critical · 1 warning');
      // A judgement the page does not know is left out rather than shown.
      await expectText(findings.nth(2), /impersonating a known network\.(just now|\d+s ago)×$/);
    });
  });

  it('dismisses one finding and clears all after confirming', () => {
    return env.open({ fixtures: seedFindings(), path: '/#diagnostics' }, async (page, session) => {
      await expectText(page.locator('#diagCount'), '4');
      await page.locator('#tabbtn-overview').click();
      await expectCount(page.locator('#apBody .rogue-pill'), 1);
      await page.locator('#tabbtn-diagnostics').click();

      // Dismissing the evil twin drops its pill from the Overview at once.
      await page.locator('#diagList .finding', { hasText: 'Evil twin' }).locator('[data-act=dismiss]').click();
      await expectText(page.locator('#diagCount'), '3');
      await expectText(page.locator('#topIncidents'), '3');
      assert.equal(session.requestsTo('DELETE', '/api/incidents/1').length, 1);
      await page.locator('#tabbtn-overview').click();
      await expectCount(page.locator('#apBody .rogue-pill'), 0);
      await page.locator('#tabbtn-diagnostics').click();

      session.expectDialog(false);
      await page.locator('#diagClearAll').click();
      assert.equal((await session.waitForDialog(1)).message,
        'Clear all 3 diagnostic finding(s)? This removes them permanently — the underlying capture data (frames/APs/clients) is not affected.');
      await expectText(page.locator('#diagCount'), '3');
      session.expectDialog(true);
      await page.locator('#diagClearAll').click();
      await expectText(page.locator('#diagList'), '✓No incidents detected.Nothing anomalous in the traffic captured so far.');
      await expectText(page.locator('#diagSummary'), 'all clear');
      assert.equal(session.requestsTo('DELETE', '/api/incidents').length, 1);
      assert.equal(await page.locator('#diagBadge').isVisible(), false);
      // With nothing held, "Clear all" asks nothing.
      await page.locator('#diagClearAll').click();
      assert.equal(session.dialogs.length, 2);
    });
  });

  it('summarises warnings alone in the warn style', () => {
    const fixtures = R.fixtures({ incidents: [R.incident({ id: 1 }), R.incident({ id: 2 })] });
    return env.open({ fixtures, path: '/#diagnostics' }, async (page, session) => {
      await expectText(page.locator('#diagSummary'), '2 issues');
      assert.match(await page.locator('#diagSummary').getAttribute('class'), /warn/);
      assert.equal(await page.evaluate(() => [reasonInfo('ap_silent').label, reasonInfo('').label].join()), 'Ap silent,Unknown');
    });
  });
});
