'use strict';
// The dashboard against the host reading the dongle emulator: the inventory
// that the emulated neighbourhood fills, the operator's marks and their
// effect, the device panel, airtime, per-radio channels reaching the radios,
// a firmware update confirmed by the emulated dongle, chosen frames sent
// through the emulator, and the purge and factory reset. The tests of this
// file run in order on one host.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const { beacon, probeResponse } = require('../lib/air');

// Frequent deauthentication bursts, so that a flood finding comes within a test's deadline; line commands for
// the chosen frames.
const env = dashboardSuite({ emulator: ['--frames-per-second', '5', '--deauth-every', '15', '--commands'] });

// The emulated neighbourhood (the demo network): two BSSIDs of one access point on 2.4 and 5 GHz, and a neighbour.
const HOME = '50:c7:bf:11:22:33', HOME_5G = '50:c7:bf:11:22:34', NEIGHBOUR = '24:5a:4c:44:55:66';
const SLOW = 60000;

const apRowOf = (page, bssid) => page.locator('#apBody tr[data-key="' + bssid + '"]');
const trustCell = (page, bssid) => apRowOf(page, bssid).locator('td:nth-child(10)');

describe('against the dongle emulator', () => {
  it('starts capture, pins radio 1 to 5 GHz, and fills the inventory with interference labels', () => env.open({ path: '/#config' }, async page => {
    await waitFor(async () => (await page.locator('#radioBody tr').count()) === 4 &&
      !(await page.locator('#radioBody').textContent()).includes('no capability report yet'), { timeout: SLOW, message: 'four radios with capabilities' });
    await page.locator('#capStart:not([disabled])').click();
    await expectText(page.locator('#captureMsg'), 'Start command sent to the radio.');
    await expectText(page.locator('#capHint'), '4 of 4 eligible radios capturing.', SLOW);

    await page.locator('#hopBand1').selectOption('1');
    await page.locator('#hopBody tr[data-radio="1"]').locator('text=Pin').click();
    await expectText(page.locator('#hopMsg'), 'R1: pinned to 5GHz channel 36.');
    await expectText(page.locator('#radioBody tr:nth-child(2) td:nth-child(8)'), '5GHz ch 36', SLOW);

    await page.locator('#tabbtn-overview').click();
    await expectCount(apRowOf(page, HOME_5G), 1, SLOW);
    await expectCount(apRowOf(page, NEIGHBOUR), 1, SLOW);
    // Channels 6, 11 and 1 are five apart: no 2.4 GHz neighbour overlaps; 5 GHz has no figure.
    await expectText(apRowOf(page, HOME).locator('td:nth-child(11)'), 'clear (0)');
    assert.equal(await apRowOf(page, HOME).locator('td:nth-child(11) .tag').getAttribute('title'),
      'No other 2.4GHz APs within interference range (±4 channels).');
    await expectText(apRowOf(page, HOME_5G).locator('td:nth-child(11)'), 'n/a');
    await expectText(apRowOf(page, HOME).locator('td:nth-child(4)'), '2.4GHz ch 6');
    await expectText(apRowOf(page, HOME_5G).locator('td:nth-child(4)'), '5GHz ch 36');
    await waitFor(async () => (await page.locator('#clBody tr.click').count()) >= 2, { timeout: SLOW, message: 'clients' });
  }));

  it('trusts and flags an access point and shows what the host then reports', () => env.open({}, async page => {
    await expectText(trustCell(page, NEIGHBOUR), 'AllowMark rogue', SLOW);
    await trustCell(page, NEIGHBOUR).locator('text=Allow').click();
    await expectText(page.locator('#friendlyMsg'), 'Added ' + NEIGHBOUR + ' to the allowlist.');
    await expectText(trustCell(page, NEIGHBOUR), 'trusted×Mark rogue');
    await trustCell(page, NEIGHBOUR).locator('text=Mark rogue').click();
    await expectText(trustCell(page, NEIGHBOUR), 'trusted×rogue (manual)×');
    assert.equal(await page.locator('#devPanel').isVisible(), false);

    await page.locator('#tabbtn-radar').click();
    await expectText(page.locator('#radarChart circle.pt[data-key="' + NEIGHBOUR + '"]'), /^Neighbor-WiFi · /);
    assert.equal(await page.locator('#radarChart circle.pt[data-key="' + NEIGHBOUR + '"]').getAttribute('class'), 'pt rogue');

    await page.locator('#tabbtn-overview').click();
    await trustCell(page, NEIGHBOUR).locator('[data-act=unflag]').click();
    await expectText(trustCell(page, NEIGHBOUR), 'trusted×Mark rogue');
    await trustCell(page, NEIGHBOUR).locator('[data-act=unfriend]').click();
    await expectText(trustCell(page, NEIGHBOUR), 'AllowMark rogue');

    // An SSID-wide entry trusts by name, without a remove button.
    await page.locator('#tabbtn-config').click();
    await page.locator('#frnSsid').fill('Neighbor-WiFi');
    await page.locator('#frnAdd').click();
    await expectText(page.locator('#friendlyMsg'), 'Added "Neighbor-WiFi" to the allowlist (any BSSID broadcasting this name).');
    await page.locator('#tabbtn-overview').click();
    await expectText(trustCell(page, NEIGHBOUR), 'trusted (name)Mark rogue');
    await page.locator('#tabbtn-config').click();
    await page.locator('#frnBody tr', { hasText: 'Neighbor-WiFi' }).locator('text=Remove').click();
    await expectCount(page.locator('#frnBody tr', { hasText: 'Neighbor-WiFi' }), 0);
  }));

  it('reports the deauthentication flood and gathers it in the device panel', () => env.open({}, async page => {
    await page.locator('#tabbtn-diagnostics').click();
    await expectText(page.locator('#diagList'), new RegExp('Deauth flood\\d+ deauthentication frames targeting ' + HOME + ' within \\d+s'), SLOW);

    await page.locator('#tabbtn-overview').click();
    await apRowOf(page, HOME).locator('td:nth-child(2)').click();
    const panel = page.locator('#devPanel');
    await expectText(panel.locator('.head'), HOME + 'HomeNetwork×');
    const text = await panel.textContent();
    for (const part of [
      'IdentityVendor', 'Band / channel2.4GHz ch 6', 'ActivitySignal',
      'Trust / flagsFriendly (allowlisted)AllowManual rogue flagMark rogue',
      'Interference (channel congestion, not a measurement)On/near this channelclear (0)',
      'Other radios on this same physical AP (auto-detected)HomeNetwork ' + HOME_5G,
      'Deauth flood', 'Recent captured frames (',
    ]) assert.ok(text.includes(part), 'panel lacks ' + JSON.stringify(part) + ' in ' + text);
    assert.match(text, /Diagnostics \([1-9]\d*\)/);
  }));

  it('shows airtime bars and signal histograms', () => env.open({ path: '/#airtime' }, async page => {
    const homeRow = page.locator('#atBody tr', { hasText: HOME });
    await expectCount(homeRow, 1, SLOW);
    await expectText(homeRow.locator('td:nth-child(2)'), 'HomeNetwork');
    await waitFor(async () => (await homeRow.locator('.histo i.lit').count()) >= 1, { message: 'a lit histogram bin' });
    const bins = await homeRow.locator('.histo i').evaluateAll(bars => bars.map(b => b.getAttribute('title')));
    assert.equal(bins.length, 8);
    assert.match(bins[0], /^≤ −101 dBm: \d+ frames$/);
    await waitFor(async () => (await page.locator('#chanList .bar-row', { hasText: 'ch 6' }).count()) >= 1, { message: 'channel 6 occupancy' });
    await page.locator('#chanView [data-view=stacked]').click();
    assert.equal(await page.locator('#chanLegend').isVisible(), true);
    await waitFor(async () => (await page.locator('#chanList [title^="5GHz: "]').count()) >= 1, { message: 'a 5 GHz segment' });
  }));

  it('shows an SSID from the air that holds markup as text, and counts its network as an interferer', () => env.open({}, async page => {
    const hostile = '<img src=x onerror=alert(1)>', bssid = '02:00:00:00:0b:ad';
    env.emulator.send('frame 0 -40 ' + beacon({ bssid, ssid: hostile, channel: 8 }));
    await expectText(apRowOf(page, bssid).locator('td:nth-child(2)'), hostile, SLOW);
    await expectText(apRowOf(page, bssid).locator('td:nth-child(4)'), '2.4GHz ch 8');
    await expectCount(page.locator('#apBody img'), 0);
    // Channel 8 is within four channels of the access point on 6.
    const home = apRowOf(page, HOME).locator('td:nth-child(11) .tag');
    await expectText(home, 'low (1)');
    assert.equal(await home.getAttribute('title'), 'Shares/overlaps this channel: ' + hostile + ' ch8');
    await page.locator('#tabbtn-radar').click();
    await expectText(page.locator('#radarChart circle.pt[data-key="' + bssid + '"]'), new RegExp('^' + hostile.replace(/[()]/g, '\\$&') + ' · '));
    assert.equal(await page.locator('#radarChart img, #radarChart foreignObject').count(), 0);
  }));

  it('raises a karma access point that answers probes for every network it is asked for', () => env.open({}, async page => {
    const karma = '02:00:00:00:ca:fe', client = '02:00:00:00:00:c1';
    const asked = ['CoffeeShop', 'Airport-Free', 'HotelGuest', 'eduroam', 'HomeNetwork', 'Library'];
    asked.forEach((ssid, seq) => env.emulator.send('frame 0 -45 ' + probeResponse({ bssid: karma, ssid, channel: 6, to: client, seq })));
    const threat = page.locator('#threatList .threat', { hasText: 'Karma (probe impersonation)' });
    await expectCount(threat, 1, SLOW);
    await expectText(threat.locator('.what'), 'Karma (probe impersonation)');
    assert.match(await threat.getAttribute('class'), /critical/);
    await page.locator('#tabbtn-diagnostics').click();
    await expectText(page.locator('#diagList .finding', { hasText: 'Karma' }).first(),
      new RegExp(karma + ' answered probes for 5 different networks within 60s — a rogue access point may be luring clients'));
  }));

  it('validates hop groups and sets them on the radios, lighting the hopping pill', () => env.open({ path: '/#config', httpErrors: [400] }, async (page, session) => {
    const hopRow = n => page.locator('#hopBody tr[data-radio="' + n + '"]');
    await page.locator('#hopGroup0').fill('36,40');
    await hopRow(0).locator('text=Apply').click();
    await expectText(page.locator('#hopMsg'), 'R0: every channel must be a real 2.4GHz channel number.');
    assert.equal(session.requestsTo('POST', '/api/hopset').length, 0);

    await page.locator('#hopChan2').selectOption('11');
    await page.locator('#hopWidth2').selectOption('1');
    await hopRow(2).locator('text=Pin').click();
    await expectText(page.locator('#hopMsg'), /^Failed \(400\): width must be 0 \(20MHz\)/);

    await page.locator('#hopGroup0').fill('1-6,8,9-11');
    await page.locator('#hopDwell0').fill('300');
    await hopRow(0).locator('text=Apply').click();
    await expectText(page.locator('#hopMsg'), 'R0: hopping 10 2.4GHz channels, 300ms dwell.');
    await page.locator('#hopPill').waitFor({ state: 'visible', timeout: SLOW });

    await page.locator('#hopGroup0').fill('6');
    await hopRow(0).locator('text=Apply').click();
    await expectText(page.locator('#hopMsg'), 'R0: pinned to 2.4GHz channel 6.');
    await page.locator('#hopPill').waitFor({ state: 'hidden', timeout: SLOW });
  }));

  it('follows a firmware update through the progress the dongle reports', () => env.open({ path: '/#config' }, async (page, session) => {
    await page.locator('#otaFile').setInputFiles({ name: 'fw.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(3000, 0x5a) });
    await page.locator('#otaTarget').selectOption('1');
    session.expectDialog(true);
    await page.locator('#otaGo').click();
    await expectText(page.locator('#otaMsg'), /^Sent 3000 bytes \(crc \d+\) — flashing…$/);
    await expectText(page.locator('#otaText'), 'target 1 · complete — rebooting · 3000/3000 bytes (100%)', SLOW);
    assert.match(await page.locator('#otaBar').getAttribute('class'), /s4/);
  }));

  it('purges the captured data and factory-resets the lists after their confirmations', () => env.open({ path: '/#config' }, async (page, session) => {
    await page.locator('#capStop:not([disabled])').click();
    await expectText(page.locator('#capHint'), '0 of 4 eligible radios capturing.', SLOW);
    await page.locator('#rgnBssid').fill(HOME);
    await page.locator('#rgnAdd').click();
    await expectText(page.locator('#rgnCount'), '1');

    session.expectDialog(true);
    let reloaded = page.waitForEvent('framenavigated', { timeout: SLOW });
    await page.locator('#purgeBtn').click();
    await expectText(page.locator('#dangerMsg'), '✓ purged — reloading…');
    await reloaded;
    await session.waitLive();
    await expectText(page.locator('#topAps'), '0');
    await expectText(page.locator('#rgnCount'), '1');

    session.expectDialog(true);
    session.expectDialog('RESET');
    reloaded = page.waitForEvent('framenavigated', { timeout: SLOW });
    await page.locator('#resetBtn').click();
    await expectText(page.locator('#dangerMsg'), '✓ reset — reloading…');
    await reloaded;
    await session.waitLive();
    await expectText(page.locator('#rgnBody'), /No manually-flagged rogue networks yet\./);
  }));
});
