'use strict';
// The tables as a working grid: CSV export of what a table lists, rows and the
// device dialog used by keyboard alone, and the undo offered after a one-click
// trust or rogue mark.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount, downloadOf } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const T0 = 1700000000;   // 2023-11-14T22:13:20Z
const iso = offset => new Date((T0 + offset) * 1000).toISOString();
const apRowOf = (page, bssid) => page.locator('#apBody tr[data-key="' + bssid + '"]');

describe('CSV export', () => {
  const HOSTILE = '=HYPERLINK("http://x"),1';
  const cases = [
    {
      what: 'access points',
      button: '#apExport',
      file: /^marram-aps-\d{8}-\d{6}\.csv$/,
      fixtures: R.fixtures({
        aps: [
          R.ap({ bssid: '00:00:00:00:00:01', ssid: HOSTILE, vendor: '+Evil', rssi: -50, width: 1, ts: T0 + 60, first_seen: T0, frames: 7 }),
          R.ap({ bssid: '00:00:00:00:00:02', ssid: 'Cafe', vendor: 'Acme', rssi: -40, band: 1, channel: 36, security: 'open', ts: T0 + 5, first_seen: T0 }),
          R.ap({ bssid: '00:00:00:00:00:03', ssid: 'Lab\nB', rssi: -70, ts: T0 + 9, first_seen: T0, friendly: true, friendly_id: 4 }),
          R.ap({ bssid: '00:00:00:00:00:04', ssid: 'Hall', vendor: 'Initech', rssi: -30, ts: T0 + 9, first_seen: T0 }),
        ],
      }),
      // Strongest first, without Initech.
      async prepare(page) {
        await page.locator('#apTable th[data-sort=rssi]').click();
        await page.locator('#apTable th[data-sort=rssi]').click();
        await page.locator('#apTable [data-filter=rssi_max]').fill('-35');
        await expectCount(page.locator('#apBody tr[data-key]'), 3);
      },
      lines: [
        'bssid,ssid,vendor,band,channel,width,security,rssi,frames,first_seen,last_seen,friendly,manual_rogue',
        '00:00:00:00:00:02,Cafe,Acme,5GHz,36,20MHz,open,-40,10,' + iso(0) + ',' + iso(5) + ',false,false',
        '00:00:00:00:00:01,"\'=HYPERLINK(""http://x""),1",\'+Evil,2.4GHz,6,40MHz+,wpa2,-50,7,' + iso(0) + ',' + iso(60) + ',false,false',
        '00:00:00:00:00:03,"Lab\nB",Acme,2.4GHz,6,20MHz,wpa2,-70,10,' + iso(0) + ',' + iso(9) + ',true,false',
      ],
    },
    {
      what: 'clients',
      button: '#clExport',
      file: /^marram-clients-\d{8}-\d{6}\.csv$/,
      fixtures: R.fixtures({
        clients: [
          R.client({ mac: 'b8:27:eb:00:00:01', vendor: 'Acme, Inc.', ssid: '@home', rssi: -60, ts: T0 + 1, first_seen: T0, directed_probes: 3 }),
          R.client({ mac: 'da:00:00:00:00:02', vendor: '', randomized: true, ssid: '-1', rssi: -55, ts: T0 + 2, first_seen: T0, wildcard_probes: 4 }),
          R.client({ mac: 'b8:27:eb:00:00:03', vendor: 'Raspberry Pi', ssid: 'x', rssi: -80, ts: T0 + 3 }),
        ],
      }),
      async prepare(page) {
        await page.locator('#clTable th[data-sort=rssi]').click();
        await page.locator('#clTable [data-filter=rssi_min]').fill('-70');
        await expectCount(page.locator('#clBody tr[data-key]'), 2);
      },
      lines: [
        'mac,vendor,randomized,last_ssid_probed,wildcard_probes,directed_probes,rssi,first_seen,last_seen',
        'b8:27:eb:00:00:01,"Acme, Inc.",false,\'@home,0,3,-60,' + iso(0) + ',' + iso(1),
        'da:00:00:00:00:02,,true,\'-1,4,0,-55,' + iso(0) + ',' + iso(2),
      ],
    },
    {
      what: 'incidents',
      button: '#diagExport',
      path: '/#diagnostics',
      file: /^marram-incidents-\d{8}-\d{6}\.csv$/,
      fixtures: R.fixtures({
        incidents: [
          R.incident({ id: 1, reason: 'deauth_flood', bssid: '00:00:00:00:00:01', ts: T0 + 10, count: 12, window_s: 10 }),
          R.incident({ id: 2, reason: 'evil_twin', bssid: '00:00:00:00:00:02', ts: T0, count: 1, window_s: 0 }),
          R.incident({ id: 3, reason: 'disassoc_flood', bssid: '00:00:00:00:00:03', ts: T0 + 20, count: 5, window_s: 10 }),
          R.incident({ id: 4, reason: 'deauth_flood', bssid: '00:00:00:00:00:04', ts: T0 + 30, count: 9, window_s: 10 }),
        ],
      }),
      // Worst first, without the disassociation floods.
      async prepare(page) {
        await page.locator('#diagSort [data-sort=worst]').click();
        await page.locator('#diagChips [data-reason=disassoc_flood]').click();
        await expectCount(page.locator('#diagList .finding'), 3);
      },
      lines: [
        'id,ts,reason,severity,bssid,count,window_s,detail',
        '2,' + iso(0) + ',evil_twin,critical,00:00:00:00:00:02,1,0,00:00:00:00:00:02 is claiming an SSID another BSSID already owns' +
          ' — possible rogue access point impersonating a known network.',
        '4,' + iso(30) + ',deauth_flood,warning,00:00:00:00:00:04,9,10,9 deauthentication frames targeting 00:00:00:00:00:04 within 10s' +
          ' — clients on this network may be getting forced off the air.',
        '1,' + iso(10) + ',deauth_flood,warning,00:00:00:00:00:01,12,10,12 deauthentication frames targeting 00:00:00:00:00:01 within 10s' +
          ' — clients on this network may be getting forced off the air.',
      ],
    },
  ];

  for (const c of cases) {
    it('downloads the ' + c.what + ' as listed, quoted and guarded against formulas', () => {
      return env.open({ fixtures: c.fixtures, path: c.path }, async page => {
        await c.prepare(page);
        const { name, text } = await downloadOf(page, c.button);
        assert.match(name, c.file);
        assert.equal(text, c.lines.join('\r\n') + '\r\n');
      });
    });
  }

  it('writes every page of a long table, not just the one shown', () => {
    const aps = [];
    for (let i = 0; i < 230; i++) aps.push(R.ap({ bssid: '00:00:00:00:' + String(Math.floor(i / 100)).padStart(2, '0') + ':' + String(i % 100).padStart(2, '0') }));
    return env.open({ fixtures: R.fixtures({ aps }) }, async page => {
      await expectCount(page.locator('#apBody tr[data-key]'), 25);
      await page.locator('#apPager [data-act=next]').click();
      const lines = (await downloadOf(page, '#apExport')).text.trimEnd().split('\r\n');
      assert.equal(lines.length, 231);
      assert.ok(lines[1].startsWith('00:00:00:00:00:00,') && lines[230].startsWith('00:00:00:00:02:29,'));
    });
  });
});

describe('keyboard and undo', () => {
  const FIRST = '00:00:00:00:00:01', SECOND = '00:00:00:00:00:02';
  const seed = () => R.fixtures({ aps: [R.ap({ bssid: FIRST, ssid: 'Home', rssi: -80 }), R.ap({ bssid: SECOND, ssid: 'Cafe', rssi: -60 })] });
  // The key of the focused row, or the text of the focused control.
  const focusedKey = page => page.evaluate(() => {
    const el = document.activeElement;
    return el === document.body ? '(nothing focused)' : el.dataset.key || el.textContent.trim();
  });
  const focusInPanel = page => page.evaluate(() => document.getElementById('devPanel').contains(document.activeElement));

  async function tabTo(page, wanted) {
    await waitFor(async () => {
      if (await page.evaluate(wanted)) return true;
      await page.keyboard.press('Tab');
      return false;
    }, { message: 'the focus to arrive', every: 0 });
  }

  it('opens a row as a dialog, keeps the focus inside, trusts with undo, and gives the focus back', () => {
    // Strongest first: the second row is the one to open.
    return env.open({ fixtures: seed(), path: '/?ap.sort=-rssi' }, async (page, session) => {
      await expectCount(page.locator('#apBody tr[data-key]'), 2);
      await page.locator('#apSearch').focus();
      await tabTo(page, () => document.activeElement.matches('#apBody tr[data-key]'));
      assert.equal(await focusedKey(page), SECOND);
      await tabTo(page, () => document.activeElement.matches('#apBody tr[data-key="00:00:00:00:00:01"]'));
      await page.keyboard.press('Enter');

      const panel = page.locator('#devPanel');
      await expectText(panel.locator('#devPanelTitle'), FIRST);
      assert.equal(await panel.getAttribute('role'), 'dialog');
      assert.equal(await panel.getAttribute('aria-modal'), 'true');
      assert.equal(await panel.getAttribute('aria-labelledby'), 'devPanelTitle');
      assert.equal(await focusedKey(page), '×');
      // Round the panel and back, either way, never leaving it.
      const stops = await panel.locator('button:visible, input:visible').count();
      for (let i = 0; i < stops; i++) {
        await page.keyboard.press('Tab');
        assert.ok(await focusInPanel(page), 'Tab ' + (i + 1) + ' left the panel');
      }
      assert.equal(await focusedKey(page), '×');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusedKey(page), '+ Merge with');
      await page.keyboard.press('Tab');

      await tabTo(page, () => document.activeElement.dataset.act === 'allow');
      const posted = page.waitForResponse(r => r.url().endsWith('/api/allowlist') && r.request().method() === 'POST');
      await page.keyboard.press('Enter');
      const { id } = await (await posted).json();
      await expectText(page.locator('#undoToast'), 'Allowed ' + FIRST + 'Undo');
      await tabTo(page, () => document.activeElement.matches('#undoToast button'));
      await page.keyboard.press('Enter');
      await waitFor(() => session.requestsTo('DELETE', '/api/allowlist/' + id).length === 1, { message: 'the undo' });
      assert.equal(await page.locator('#undoToast').isVisible(), false);
      assert.ok(await focusInPanel(page), 'the focus went back into the panel');

      await page.keyboard.press('Escape');
      assert.equal(await panel.isVisible(), false);
      assert.equal(await focusedKey(page), FIRST);

      // A live redraw that changes the focused row and moves it to the top leaves the focus on it. The reload
      // after the undo may still land and draw the old row again, so the update is pushed until it shows.
      const topVendor = page.locator('#apBody tr[data-key]').first().locator('td:nth-child(3)');
      await waitFor(async () => {
        session.push('ap', R.apRow({ bssid: FIRST, ssid: 'Home', vendor: 'Renamed', rssi: -30 }));
        return (await topVendor.textContent()) === 'Renamed';
      }, { message: 'the pushed update' });
      assert.equal(await focusedKey(page), FIRST);
      await page.keyboard.press(' ');
      await expectText(panel.locator('#devPanelTitle'), FIRST);
    });
  });

  it('offers undo of a rogue mark made from a row', () => {
    return env.open({ fixtures: seed() }, async (page, session) => {
      const posted = page.waitForResponse(r => r.url().endsWith('/api/rogue') && r.request().method() === 'POST');
      await apRowOf(page, SECOND).locator('[data-act=flag]').click();
      const { id } = await (await posted).json();
      await expectText(page.locator('#undoToast'), 'Marked ' + SECOND + ' rogueUndo');
      await page.locator('#undoToast button').click();
      await waitFor(() => session.requestsTo('DELETE', '/api/rogue/' + id).length === 1, { message: 'the undo' });
      assert.equal(await page.locator('#undoToast').isVisible(), false);
      assert.equal(await page.locator('#devPanel').isVisible(), false);
    });
  });
});
