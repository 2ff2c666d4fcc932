'use strict';
// The tables as a working grid: CSV export of what a table lists.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const T0 = 1700000000;   // 2023-11-14T22:13:20Z
const iso = offset => new Date((T0 + offset) * 1000).toISOString();

async function exportOf(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator(button).click()]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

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
        const { name, text } = await exportOf(page, c.button);
        assert.match(name, c.file);
        assert.equal(text, c.lines.join('\r\n') + '\r\n');
      });
    });
  }

  it('writes every page of a long table, not just the one shown', () => {
    const aps = [];
    for (let i = 0; i < 230; i++) aps.push(R.ap({ bssid: '00:00:00:00:' + String(Math.floor(i / 100)).padStart(2, '0') + ':' + String(i % 100).padStart(2, '0') }));
    return env.open({ fixtures: R.fixtures({ aps }) }, async page => {
      await expectCount(page.locator('#apBody tr[data-key]'), 100);
      await page.locator('#apPager [data-act=next]').click();
      const lines = (await exportOf(page, '#apExport')).text.trimEnd().split('\r\n');
      assert.equal(lines.length, 231);
      assert.ok(lines[1].startsWith('00:00:00:00:00:00,') && lines[230].startsWith('00:00:00:00:02:29,'));
    });
  });
});
