'use strict';
// The Overview tab: access point and client tables with their marks, filters
// and actions, the rogue popover, and the device detail panel.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const apRowOf = (page, bssid) => page.locator('#apBody tr[data-key="' + bssid + '"]');
const bodyOf = request => JSON.parse(request.body.toString());

describe('access point marks and actions', () => {
  const TRUSTED = '00:00:00:00:00:01', BY_NAME = '00:00:00:00:01:01', BOTH = '00:00:00:00:02:01';
  const TWIN = '00:00:00:00:03:01', TRUSTED_TWIN = '00:00:00:00:04:01', PLAIN = '00:00:00:00:05:01';

  // The trust fields are those the host decorates AP rows with for these list entries.
  function seedMarks() {
    return R.fixtures({
      aps: [
        R.ap({ bssid: TRUSTED, ssid: 'Home', friendly: true, friendly_id: 1 }), R.ap({ bssid: BY_NAME, ssid: 'Mesh', friendly: true }),
        R.ap({ bssid: BOTH, ssid: 'Shady', friendly: true, friendly_id: 3, manual_rogue: true, manual_rogue_id: 5 }),
        R.ap({ bssid: TWIN, ssid: 'Office' }), R.ap({ bssid: TRUSTED_TWIN, ssid: 'Office', friendly: true, friendly_id: 4 }),
        R.ap({ bssid: PLAIN, ssid: 'Cafe' }),
      ],
      incidents: [R.incident({ id: 6, reason: 'evil_twin', bssid: TWIN }), R.incident({ id: 7, reason: 'evil_twin', bssid: TRUSTED_TWIN })],
    });
  }

  it('shows trust, rogue flags and the evil-twin pill with their precedence', () => {
    return env.open({ fixtures: seedMarks() }, async (page, session) => {
      const trust = bssid => apRowOf(page, bssid).locator('td:nth-child(10)');
      await expectText(trust(TRUSTED), 'trusted×Mark rogue');
      assert.equal(await trust(TRUSTED).locator('.tag').getAttribute('title'), 'On the allowlist (by BSSID) — see the Config tab');
      await expectText(trust(BY_NAME), 'trusted (name)Mark rogue');
      assert.equal(await trust(BY_NAME).locator('.tag').getAttribute('title'), 'Trusted via an SSID-wide rule — manage in the Config tab');
      await expectText(trust(BOTH), 'trusted×rogue (manual)×');
      await expectText(trust(PLAIN), 'AllowMark rogue');
      await expectCount(apRowOf(page, TWIN).locator('.rogue-pill'), 1);
      await expectCount(apRowOf(page, TRUSTED_TWIN).locator('.rogue-pill'), 0);
      await expectCount(apRowOf(page, BOTH).locator('.rogue-pill'), 0);

      await apRowOf(page, TRUSTED_TWIN).locator('[data-act=unfriend]').click();
      await waitFor(() => session.requestsTo('DELETE', '/api/allowlist/4').length === 1, { message: 'the removal' });
      assert.equal(await page.locator('#devPanel').isVisible(), false);
    });
  });

  // What the host then decorates the rows with is checked against the dongle emulator (live.test.js).
  it('allows, flags and unflags from the row without opening the device panel', () => {
    return env.open({ fixtures: seedMarks() }, async (page, session) => {
      await apRowOf(page, PLAIN).locator('text=Allow').click();
      await expectText(page.locator('#friendlyMsg'), 'Added ' + PLAIN + ' to the allowlist.');
      assert.deepEqual(bodyOf(session.requestsTo('POST', '/api/allowlist')[0]), { bssid: PLAIN, ssid: 'Cafe', label: '' });

      await apRowOf(page, PLAIN).locator('text=Mark rogue').click();
      await expectText(page.locator('#rogueMsg'), 'Flagged ' + PLAIN + ' as rogue.');
      assert.deepEqual(bodyOf(session.requestsTo('POST', '/api/rogue')[0]), { bssid: PLAIN, ssid: 'Cafe', label: '' });
      await apRowOf(page, BOTH).locator('[data-act=unflag]').click();
      await waitFor(() => session.requestsTo('DELETE', '/api/rogue/5').length === 1, { message: 'the removal' });
      assert.equal(await page.locator('#devPanel').isVisible(), false);

      await apRowOf(page, PLAIN).locator('td:nth-child(2)').click();
      await expectText(page.locator('#devPanel .head .key'), PLAIN);
    });
  });

  it('whitelists from the rogue popover by BSSID or by name', () => {
    return env.open({ fixtures: seedMarks() }, async (page, session) => {
      const pill = apRowOf(page, TWIN).locator('.rogue-pill');
      assert.equal(await pill.getAttribute('title'), 'Click to whitelist this BSSID');
      await pill.click();
      const pop = page.locator('#roguePop');
      await expectText(pop.locator('.title'), TWIN);
      await expectText(pop.locator('button >> nth=0'), 'Whitelist this BSSID');
      await expectText(pop.locator('.weak'), 'Whitelist by name "Office" (any BSSID — weaker)');
      await page.keyboard.press('Escape');
      assert.equal(await pop.isVisible(), false);
      await pill.click();
      await page.locator('#tab-overview h2 >> nth=0').click();
      assert.equal(await pop.isVisible(), false);

      await pill.click();
      await pop.locator('.weak').click();
      assert.equal(await pop.isVisible(), false);
      await waitFor(() => session.requestsTo('POST', '/api/allowlist').length === 1, { message: 'the allowlist entry' });
      assert.deepEqual(bodyOf(session.requestsTo('POST', '/api/allowlist')[0]), { ssid: 'Office' });
      await pill.click();
      await pop.locator('button >> nth=0').click();
      await waitFor(() => session.requestsTo('POST', '/api/allowlist').length === 2, { message: 'the second entry' });
      assert.deepEqual(bodyOf(session.requestsTo('POST', '/api/allowlist')[1]), { bssid: TWIN, ssid: 'Office' });
    });
  });
});

describe('access point table', () => {
  it('labels interference from 2.4 GHz channel overlap', () => {
    const seven = [];
    for (let i = 0; i < 7; i++) seven.push(R.ap({ bssid: '00:00:00:00:06:0' + i, channel: 6, ssid: 'Six' + i }));
    const fixtures = R.fixtures({ aps: seven });
    return env.open({ fixtures }, async (page, session) => {
      await expectCount(page.locator('#apBody .tag', { hasText: 'high (6)' }), 7);
      const tip = await page.locator('#apBody .tag', { hasText: 'high (6)' }).first().getAttribute('title');
      assert.match(tip, /^Shares\/overlaps this channel: Six\d ch6, Six\d ch6/);
    });
  });

  it('names at most twelve overlapping networks in the interference tooltip', () => {
    const crowd = [];
    for (let i = 0; i < 15; i++) crowd.push(R.ap({ bssid: '00:00:00:00:07:' + String(i).padStart(2, '0'), channel: 11, ssid: 'Net' + i }));
    return env.open({ fixtures: R.fixtures({ aps: crowd }) }, async page => {
      const tag = apRowOf(page, '00:00:00:00:07:00').locator('td:nth-child(11) .tag');
      await expectText(tag, 'high (14)');
      const names = Array.from({ length: 12 }, (_, i) => 'Net' + (i + 1) + ' ch11').join(', ');
      assert.equal(await tag.getAttribute('title'), 'Shares/overlaps this channel: ' + names + ' and 2 more');
    });
  });

  it('counts a neighbour within four channels, including a 40 MHz secondary, and skips 5 GHz', () => {
    const fixtures = R.fixtures({
      aps: [
        R.ap({ bssid: '00:00:00:00:00:01', channel: 1, ssid: 'One' }), R.ap({ bssid: '00:00:00:00:00:05', channel: 5, ssid: '' }),
        R.ap({ bssid: '00:00:00:00:00:06', channel: 6, width: 1, ssid: 'Wide' }), R.ap({ bssid: '00:00:00:00:00:0e', channel: 14, ssid: 'Fourteen' }),
        R.ap({ bssid: '00:00:00:00:00:24', band: 1, channel: 36, ssid: 'Five' }),
      ],
    });
    return env.open({ fixtures }, async (page, session) => {
      const interference = bssid => apRowOf(page, bssid).locator('td:nth-child(11)');
      await expectText(interference('00:00:00:00:00:01'), 'low (1)');
      assert.equal(await interference('00:00:00:00:00:01').locator('.tag').getAttribute('title'), 'Shares/overlaps this channel: (hidden) ch5');
      await expectText(interference('00:00:00:00:00:05'), 'low (2)');      // 1, and the wide 6–10
      await expectText(interference('00:00:00:00:00:06'), 'low (2)');      // 5, and 14 (14 − 4 ≤ 10)
      await expectText(interference('00:00:00:00:00:0e'), 'low (1)');
      await expectText(interference('00:00:00:00:00:24'), 'n/a');
      assert.equal(await interference('00:00:00:00:00:24').locator('span').getAttribute('title'),
        'Only 2.4GHz channels overlap by design — 5GHz/6GHz channels are spaced to avoid this.');
      await expectText(apRowOf(page, '00:00:00:00:00:06').locator('td:nth-child(4)'), '2.4GHz ch 6 +40MHz▲');
      session.push('ap', R.apRow({ bssid: '00:00:00:00:00:30', channel: 30, ssid: 'Alone' }));
      await expectText(interference('00:00:00:00:00:30'), 'clear (0)');
      assert.equal(await interference('00:00:00:00:00:30').locator('.tag').getAttribute('title'),
        'No other 2.4GHz APs within interference range (±4 channels).');
    });
  });

  it('sorts by a column, searches SSID, vendor and security, and keeps the view in the address', () => {
    const fixtures = R.fixtures({
      aps: [
        R.ap({ bssid: '00:00:00:00:00:03', ssid: 'Cafe', vendor: 'Acme', rssi: -70, security: 'wpa2' }),
        R.ap({ bssid: '00:00:00:00:00:01', ssid: 'Office', vendor: 'Globex', rssi: -40, security: 'open' }),
        R.ap({ bssid: '00:00:00:00:00:02', ssid: 'Lab', vendor: 'Acme', rssi: -55, security: 'wpa3' }),
        R.ap({ bssid: '00:00:00:00:00:04', ssid: 'Hall', vendor: 'Initech', rssi: -55, security: 'wpa2' }),
      ],
    });
    return env.open({ fixtures }, async page => {
      const order = () => page.locator('#apBody tr[data-key]').evaluateAll(rows => rows.map(r => r.dataset.key.slice(-1)).join(''));
      await waitFor(async () => (await order()) === '1234', { message: 'the BSSID order by default' });
      const signal = page.locator('#apTable th[data-sort=rssi]');
      await signal.click();
      await waitFor(async () => (await order()) === '3241', { message: 'weakest signal first, ties by BSSID' });
      await signal.click();
      await waitFor(async () => (await order()) === '1243', { message: 'strongest signal first' });
      assert.equal(await signal.getAttribute('aria-sort'), 'descending');

      for (const [query, expected] of [['acme', '23'], ['OPEN', '1'], ['caf', '3'], ['wpa', '243']]) {
        await page.locator('#apSearch').fill(query);
        await waitFor(async () => (await order()) === expected, { message: expected + ' for "' + query + '"' });
      }
      await waitFor(() => /\?ap\.q=wpa&ap\.sort=-rssi&cl\.sort=mac#overview$/.test(page.url()), { message: 'the view kept in the address' });

      await page.reload();
      await waitFor(async () => (await order()) === '243', { message: 'the view restored from the address' });
      assert.equal(await page.locator('#apSearch').inputValue(), 'wpa');
      assert.equal(await signal.getAttribute('aria-sort'), 'descending');
      await page.locator('#apClear').click();
      await waitFor(async () => (await order()) === '1243', { message: 'every row back' });
      assert.equal(await page.locator('#apSearch').inputValue(), '');
    });
  });

  it('draws a long list a page at a time, in the page size chosen and remembered', () => {
    const aps = [];
    for (let i = 0; i < 250; i++) aps.push(R.ap({ bssid: '00:00:00:00:' + String(Math.floor(i / 100)).padStart(2, '0') + ':' + String(i % 100).padStart(2, '0'), ssid: 'Net' + i }));
    return env.open({ fixtures: R.fixtures({ aps }) }, async page => {
      const rows = page.locator('#apBody tr[data-key]');
      const range = page.locator('#apPager .range');
      const next = page.locator('#apPager [data-act=next]');
      await expectCount(rows, 25);
      await expectText(range, '1–25 of 250');
      await next.click();
      await expectText(range, '26–50 of 250');
      // A larger page starts at the page that holds the first row shown.
      await page.locator('#apPager select').selectOption('100');
      await expectText(range, '1–100 of 250');
      await expectCount(rows, 100);
      await next.click();
      await next.click();
      await expectCount(rows, 50);
      await expectText(rows.first().locator('td:nth-child(2)'), 'Net200');
      assert.equal(await next.isDisabled(), true);
      // A search starts again from the first page of what it finds.
      await page.locator('#apSearch').fill('net1');
      await expectText(range, '1–100 of 111');
      await page.locator('#apSearch').fill('net24');
      await expectCount(rows, 11);
      assert.equal(await page.locator('#apPager').isVisible(), false);
      // The size chosen outlives a reload.
      await page.locator('#apSearch').fill('');
      await waitFor(() => !new URL(page.url()).searchParams.has('ap.q'), { message: 'the search gone from the address' });
      await page.reload();
      await expectCount(rows, 100);
      assert.equal(await page.locator('#apPager select').inputValue(), '100');
    });
  });

  it('filters by column and tells an empty inventory from a filtered-out one', () => {
    const fixtures = R.fixtures({
      aps: [
        R.ap({ bssid: 'aa:00:00:00:00:01', band: 0, channel: 1, rssi: -71, security: 'open' }),
        R.ap({ bssid: 'aa:00:00:00:00:02', band: 1, channel: 36, rssi: -70, security: 'WEP' }),
        R.ap({ bssid: 'bb:00:00:00:00:03', band: 0, channel: 6, rssi: -40, security: 'wpa3' }),
        R.ap({ bssid: 'bb:00:00:00:00:04', band: 0, channel: 6, security: '', rssi: undefined }),
      ],
    });
    return env.open({ fixtures }, async (page, session) => {
      const table = page.locator('#apTable');
      await expectText(apRowOf(page, 'aa:00:00:00:00:01').locator('td:nth-child(5) .tag.warn'), 'open');
      await expectText(apRowOf(page, 'aa:00:00:00:00:02').locator('td:nth-child(5) .tag.crit'), 'wep');
      await expectText(apRowOf(page, 'bb:00:00:00:00:03').locator('td:nth-child(5) .tag.ok'), 'wpa3');
      await expectText(apRowOf(page, 'bb:00:00:00:00:04').locator('td:nth-child(5) .tag.neutral'), 'unknown');
      await expectText(apRowOf(page, 'bb:00:00:00:00:04').locator('td:nth-child(6)'), '—');

      await table.locator('[data-filter=rssi_min]').fill('-70');
      await expectText(page.locator('#apCount'), '2 / 4');
      await table.locator('[data-filter=bssid]').fill(' AA:00 ');
      await expectText(page.locator('#apCount'), '1 / 4');
      await table.locator('[data-filter=band]').selectOption('0');
      await expectText(page.locator('#apBody'), '∅No access points match these filters.Clear filters to see all access points.');
      await page.locator('#apClear').click();
      await expectText(page.locator('#apCount'), '4');
      assert.equal(await table.locator('[data-filter=rssi_min]').inputValue(), '');
      await table.locator('[data-filter=channel]').fill('6');
      await expectText(page.locator('#apCount'), '2 / 4');
      await page.locator('#apClear').click();
      await table.locator('[data-filter=rssi_max]').fill('-50');
      await expectText(page.locator('#apCount'), '2 / 4');
    });
  });

  it('says so when no access point or client has been seen', () => {
    const fixtures = R.fixtures({});
    return env.open({ fixtures }, async (page, session) => {
      await expectText(page.locator('#apBody'), '◌No access points seen yet.Beacons appear here as soon as the radio is capturing.');
      await expectText(page.locator('#clBody'), '◌No clients seen yet.Stations show up when they probe or transmit nearby.');
      assert.equal(await page.locator('#apBody td').getAttribute('colspan'), '11');
    });
  });
});

describe('client table', () => {
  it('shows vendors, probes and filters', () => {
    const fixtures = R.fixtures({
      clients: [
        R.client({ mac: 'da:00:00:00:00:01', randomized: true, vendor: '', ssid: '', wildcard_probes: 4, rssi: -80 }),
        R.client({ mac: 'b8:27:eb:00:00:02', ssid: 'Home', directed_probes: 2 }),
        R.client({ mac: 'b8:27:eb:00:00:03', vendor: '', ssid: '' }),
      ],
    });
    return env.open({ fixtures }, async (page, session) => {
      const row = mac => page.locator('#clBody tr[data-key="' + mac + '"]');
      await expectText(row('da:00:00:00:00:01'), /^da:00:00:00:00:01randomizedwildcard only40/);
      assert.equal(await row('da:00:00:00:00:01').locator('.tag').getAttribute('title'), 'Locally administered MAC — no vendor identity is claimed');
      await expectText(row('b8:27:eb:00:00:02'), /^b8:27:eb:00:00:02Raspberry PiHome02/);
      await expectText(row('b8:27:eb:00:00:03'), /^b8:27:eb:00:00:03——00/);
      await page.locator('#clTable [data-filter=rssi_max]').fill('-70');
      await expectText(page.locator('#clCount'), '1 / 3');
      await page.locator('#clTable [data-filter=mac]').fill('b8:27');
      await expectText(page.locator('#clBody'), '∅No clients match these filters.Clear filters to see all clients.');
      await page.locator('#clClear').click();
      await expectText(page.locator('#clCount'), '3');
    });
  });
});

describe('device panel', () => {
  const HOME = '00:11:22:33:c0:fe';

  function seedPanel() {
    return R.fixtures({
      aps: [
        R.ap({ bssid: HOME, ssid: 'Home', vendor: 'Acme', channel: 6, width: 2, frames: 42 }),
        R.ap({ bssid: '00:11:22:33:c0:ff', ssid: 'Home-5G', band: 1, channel: 36 }),
        R.ap({ bssid: '00:11:22:33:c1:00', ssid: '', channel: 11 }),
        R.ap({ bssid: '00:11:22:33:44:00', ssid: 'Lab', channel: 9 }),
        R.ap({ bssid: '00:11:22:33:44:21', ssid: 'Lab2', channel: 1, rssi: -80 }),
      ],
      clients: [
        R.client({ mac: 'b8:27:eb:00:00:01', ssid: 'Home', directed_probes: 3 }),
        R.client({ mac: 'b8:27:eb:00:00:02', ssid: '', randomized: true, vendor: '' }),
      ],
      incidents: [
        R.incident({ id: 1, reason: 'deauth_flood', bssid: HOME, ts: R.now() - 120 }),
        R.incident({ id: 2, reason: 'evil_twin', bssid: HOME, ts: R.now() - 30 }),
      ],
      frames: [
        R.frame({ type: 'data', subtype: 'qos-data', addr1: HOME, addr2: 'b8:27:eb:00:00:01', addr3: HOME, ts: R.now() - 1 }),
        R.frame({ type: 'data', subtype: 'data', addr1: '00:11:22:33:44:00', addr2: 'b8:27:eb:00:00:01', addr3: '00:11:22:33:44:00', ts: R.now() - 2 }),
        R.frame({ subtype: 'probe-req', addr1: 'ff:ff:ff:ff:ff:ff', addr2: 'b8:27:eb:00:00:02', addr3: 'ff:ff:ff:ff:ff:ff', ts: R.now() - 3 }),
        R.frame({ subtype: 'beacon', addr1: 'ff:ff:ff:ff:ff:ff', addr2: HOME, addr3: HOME, rssi: -51, ts: R.now() - 4 }),
      ],
    });
  }

  it('gathers everything known about an access point, grouped with its neighbours', () => {
    return env.open({ fixtures: seedPanel() }, async (page, session) => {
      await apRowOf(page, HOME).locator('td:nth-child(3)').click();
      const panel = page.locator('#devPanel');
      await expectText(panel.locator('.head'), HOME + 'Home×');
      await session.screenshot('device-panel');
      const text = await panel.textContent();
      for (const part of [
        'IdentityVendorAcmeBand / channel2.4GHz ch 6 +40MHz▼Securitywpa2',
        'Frames42',
        'Trust / flagsFriendly (allowlisted)AllowManual rogue flagMark rogue',
        'Interference (channel congestion, not a measurement)On/near this channellow (2)',
        'Other radios on this same physical AP (auto-detected)Home-5G 00:11:22:33:c0:ff',
        '(hidden) 00:11:22:33:c1:00',
        'Diagnostics (2)Evil twin',
        'Recent captured frames (2 in buffer)',
        'qos-data',
      ]) assert.ok(text.includes(part), 'panel lacks ' + JSON.stringify(part) + ' in ' + text);
      assert.ok(!text.includes('00:11:22:33:44:00 '), 'the distant BSSID is no sibling');
      // Newest finding first.
      assert.ok(text.indexOf('Evil twin') < text.indexOf('Deauth flood'));

      // An interference row opens that AP; Escape and the backdrop close the panel.
      await panel.locator('.linkrow', { hasText: 'Lab' }).first().click();
      await expectText(panel.locator('.head .key'), '00:11:22:33:44:00');
      await expectText(panel.locator('h3', { hasText: 'Other radios' }), 'Other radios on this same physical AP (auto-detected)');
      await expectText(panel, /None detected\./);
      await page.keyboard.press('Escape');
      assert.equal(await panel.isVisible(), false);
      await apRowOf(page, HOME).click({ position: { x: 5, y: 5 } });
      await page.locator('#devBackdrop').click({ position: { x: 10, y: 400 } });
      assert.equal(await panel.isVisible(), false);
    });
  });

  it('merges BSSIDs into a manual group and removes one again', () => {
    const fixtures = seedPanel();
    for (const ap of fixtures.aps) if (ap.bssid === HOME || ap.bssid === '00:11:22:33:44:21') ap.group_key = 'grp:' + HOME;
    return env.open({ fixtures, httpErrors: [400] }, async (page, session) => {
      await apRowOf(page, HOME).locator('td:nth-child(3)').click();
      const panel = page.locator('#devPanel');
      const heading = panel.locator('h3', { hasText: 'Other radios' });
      await expectText(heading, 'Other radios on this same physical AP');
      await expectText(panel, /Lab2 00:11:22:33:44:21/);
      assert.equal(await panel.locator('[data-act=ungroup]').getAttribute('title'), 'Remove just this BSSID from the manual group');

      session.expectDialog(true);
      await panel.locator('text=+ Merge with').click();
      assert.equal((await session.waitForDialog(1)).message, 'Enter a BSSID to merge with.');
      assert.equal(session.requestsTo('POST', '/api/apgroup').length, 0);

      await panel.locator('#mergeInput').fill('  00:11:22:33:44:00 ');
      await panel.locator('text=+ Merge with').click();
      await waitFor(() => session.requestsTo('POST', '/api/apgroup').length === 1, { message: 'the merge' });
      assert.deepEqual(bodyOf(session.requestsTo('POST', '/api/apgroup')[0]), { bssid: HOME, merge_with: '00:11:22:33:44:00' });
      // The panel is drawn afresh (with an empty input) once the reload after the merge is done.
      await waitFor(async () => (await panel.locator('#mergeInput').inputValue()) === '', { message: 'the redrawn panel' });

      session.expectDialog(true);
      await panel.locator('#mergeInput').fill(HOME);
      await panel.locator('text=+ Merge with').click();
      assert.equal((await session.waitForDialog(2)).message, 'Failed to merge: need two distinct bssids to merge');

      await panel.locator('[data-act=ungroup][data-bssid="00:11:22:33:44:21"]').click();
      await waitFor(() => session.requestsTo('DELETE', '/api/apgroup/00%3A11%3A22%3A33%3A44%3A21').length === 1, { message: 'the removal' });
    });
  });

  it('shows a client with its associated network and findings on the network it probes', () => {
    return env.open({ fixtures: seedPanel() }, async (page, session) => {
      const panel = page.locator('#devPanel');
      await page.locator('#clBody tr[data-key="b8:27:eb:00:00:01"]').click();
      const text = await panel.textContent();
      for (const part of [
        'b8:27:eb:00:00:01station',
        'Associated AP (best-effort, from the live frame buffer)Home ' + HOME,
        'ProbingLast probed SSIDHomeWildcard probes0Directed probes3',
        'Diagnostics on probed network "Home" (best-effort, not a confirmed association)',
        'Recent captured frames (2)',
      ]) assert.ok(text.includes(part), 'panel lacks ' + JSON.stringify(part) + ' in ' + text);

      await panel.locator('.linkrow', { hasText: HOME }).click();
      await expectText(panel.locator('.head .key'), HOME);

      await page.keyboard.press('Escape');
      await page.locator('#clBody tr[data-key="b8:27:eb:00:00:02"]').click();
      await expectText(panel, /IdentityVendorrandomized/);
      await expectText(panel, /NetworkNo data frames to\/from this client in the current buffer\./);
      await expectText(panel, /Last probed SSIDnone directed/);
      assert.ok(!(await panel.textContent()).includes('Diagnostics on probed network'));
    });
  });
});

describe('page helpers', () => {
  it('group BSSIDs by closeness, transitively, with the manual group winning', () => {
    return env.open({ fixtures: R.fixtures({}) }, async (page, session) => {
      const groups = await page.evaluate(() => {
        const keys = apGroupKeyMap([
          { bssid: '00:11:22:33:c0:fe' }, { bssid: '00:11:22:33:c0:ff' }, { bssid: '00:11:22:33:c1:00' },
          { bssid: '00:11:22:33:44:00' }, { bssid: '00:11:22:33:44:21' },
          { bssid: '00:11:22:aa:44:00' }, { bssid: '00:11:22:aa:44:20' }, { bssid: '00:11:22:aa:44:40' },
          { bssid: '00:11:22:aa:44:41', group_key: 'g1' }, { bssid: 'not-a-mac' }, { ssid: 'no bssid' },
        ]);
        return Object.fromEntries(keys);
      });
      const same = (a, b) => groups[a] === groups[b];
      assert.ok(same('00:11:22:33:c0:fe', '00:11:22:33:c0:ff') && same('00:11:22:33:c0:ff', '00:11:22:33:c1:00'));
      assert.ok(!same('00:11:22:33:44:00', '00:11:22:33:44:21'));
      assert.ok(same('00:11:22:aa:44:00', '00:11:22:aa:44:40'));
      assert.equal(groups['00:11:22:aa:44:41'], 'manual:g1');
      assert.match(groups['not-a-mac'], /^auto:/);
      assert.equal(Object.keys(groups).length, 10);
    });
  });
});
