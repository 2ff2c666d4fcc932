'use strict';
// The Config tab: capture and survey commands, the radio table, per-radio
// channel assignment, the friendly and rogue lists, firmware update, and the
// danger zone.

const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const bodyOf = request => (request.body ? JSON.parse(request.body.toString()) : null);
const lastBody = (session, method, path) => bodyOf(session.requestsTo(method, path).at(-1));

// A command's success starts a full reload; its last request (the allowlist) comes after its drawing.
async function reloadAfter(session, click) {
  const before = session.requests.length;
  await click();
  await waitFor(() => session.requests.slice(before).some(r => r.path === '/api/allowlist'), { message: 'the reload after the command' });
}

describe('capture and radios', () => {
  function seedRadios() {
    return R.fixtures({
      radios: [
        R.radio({ radio_id: 0, mode: 1, role: 'any', band_mask: 3, fw_major: 2, fw_minor: 7, max_tx_dbm: 19, frames: 77 }),
        R.radio({ radio_id: 1, mode: 0, role: 'capture', has_caps: false, channel: -1 }),
        R.radio({ radio_id: 2, mode: 1, role: 'wids', last_seen: R.now() - 30 }),
        R.radio({ radio_id: 3, port: '', role: 'idle', has_caps: false, mode: -1, channel: -1, last_seen: 0 }),
      ],
    });
  }

  it('describes each radio and the capture eligibility', () => {
    return env.open({ fixtures: seedRadios(), path: '/#config' }, async (page, session) => {
      const row = n => page.locator('#radioBody tr:nth-child(' + (n + 1) + ')');
      await expectText(page.locator('#radioCount'), '4');
      await expectText(row(0), /^R0anycapturesurveywidsidle\/dev\/ttyACM0v2\.72\.4GHz 5GHz19 dBmcapturing2\.4GHz ch 677(just now|\d+s ago)StartStop$/);
      assert.equal(await row(0).locator('select').inputValue(), 'any');
      await expectText(row(1), /^R1anycapturesurveywidsidle\/dev\/ttyACM0—no capability report yet—idle—0(just now|\d+s ago)StartStop$/);
      assert.match(await row(2).locator('td:first-child .tag').getAttribute('class'), /neutral/);
      assert.match(await row(0).locator('td:first-child .tag').getAttribute('class'), /ok/);
      await expectText(row(3).locator('td:nth-child(3)'), '—');
      await expectText(row(3).locator('td:nth-child(10)'), '—');
      assert.equal(await row(1).locator('select').getAttribute('title'),
        'Which broadcast-style actions (Start/Stop capture, Survey) this radio responds to — see the panel hints below.');
      await expectText(page.locator('#capHint'), '1 of 2 eligible radios capturing.');
      assert.equal(await page.locator('#capStart').isDisabled(), false);
      assert.equal(await page.locator('#capStop').isDisabled(), false);

      await reloadAfter(session, () => page.locator('#capStart').click());
      await expectText(page.locator('#captureMsg'), 'Start command sent to the radio.');
      assert.equal(session.requestsTo('POST', '/api/start')[0].body, null);
      await reloadAfter(session, () => page.locator('#capStop').click());
      await expectText(page.locator('#captureMsg'), 'Stop command sent to the radio.');

      session.push('radio', R.radio({ radio_id: 0, mode: 0, role: 'survey' }));
      session.push('radio', R.radio({ radio_id: 1, mode: 0, role: 'idle', channel: -1 }));
      await expectText(page.locator('#capHint'), 'No attached radio is eligible for capture — one needs the role "any" or "capture".');
      assert.equal(await page.locator('#capStart').isDisabled(), true);
      assert.equal(await page.locator('#capStop').isDisabled(), true);
    });
  });

  it('sets a role and starts one radio, with feedback that survives heartbeats', () => {
    return env.open({ fixtures: seedRadios(), path: '/#config' }, async (page, session) => {
      const select = page.locator('#radioBody tr:nth-child(2) select');
      await select.focus();
      await select.evaluate(el => { el.dataset.marker = 'kept'; });
      // Heartbeats while the select has the focus do not rebuild it.
      session.push('radio', R.radio({ radio_id: 1, mode: 0, role: 'capture', frames: 5 }));
      session.push('radio', R.radio({ radio_id: 0, mode: 0, role: 'any', frames: 99 }));
      await expectText(page.locator('#radioLine'), /^R0: idle/);
      assert.equal(await select.evaluate(el => el.dataset.marker), 'kept');

      await reloadAfter(session, () => select.selectOption('wids'));
      await expectText(page.locator('#radioMsg1'), 'R1 role set to "wids".');
      assert.deepEqual(lastBody(session, 'POST', '/api/radio_role'), { radio_id: 1, role: 'wids' });
      await page.locator('#capHint').click();   // the select loses the focus
      session.push('radio', { ...seedRadios().radios[1], role: 'wids', frames: 6 });
      await expectText(page.locator('#radioBody tr:nth-child(2) td:nth-child(9)'), '6');
      await expectText(page.locator('#radioMsg1'), 'R1 role set to "wids".');
      assert.equal(await page.locator('#radioBody tr:nth-child(2) select').inputValue(), 'wids');
      await expectText(page.locator('#radioMsg1'), '', 12000);

      await page.locator('#radioBody tr:nth-child(1) [data-act=radio-start]').click();
      await expectText(page.locator('#radioMsg0'), 'Start sent to R0.');
      assert.deepEqual(lastBody(session, 'POST', '/api/start'), { radio_id: 0 });
      await page.locator('#radioBody tr:nth-child(1) [data-act=radio-stop]').click();
      await expectText(page.locator('#radioMsg0'), 'Stop sent to R0.');
      assert.deepEqual(lastBody(session, 'POST', '/api/stop'), { radio_id: 0 });
    });
  });

  it('reports commands the host cannot deliver', () => {
    const answers = { 'POST /api/start': 503, 'POST /api/channel': 503 };
    return env.open({ fixtures: seedRadios(), answers, path: '/#config', httpErrors: [503] }, async (page, session) => {
      await page.locator('#capStart').click();
      await expectText(page.locator('#captureMsg'), 'No radio connected — the host has nothing to send this to.');
      assert.match(await page.locator('#captureMsg').getAttribute('class'), /err/);
      await page.locator('#surveyStop').click();
      await expectText(page.locator('#surveyMsg'), 'No radio connected — the host has nothing to send this to.');
    });
  });

  it('starts and stops a survey', () => {
    return env.open({ fixtures: seedRadios(), path: '/#config', httpErrors: [400] }, async (page, session) => {
      await page.locator('#surveyCountry').fill('gb');
      await page.locator('#surveyDwell').fill('');
      await page.locator('#surveyStart').click();
      await expectText(page.locator('#surveyMsg'), 'Survey started — GB, 13 channels, 250ms dwell.');
      assert.deepEqual(lastBody(session, 'POST', '/api/survey'), { country: 'GB', dwell_ms: 250 });
      await page.locator('#surveyCountry').fill('zz');
      await page.locator('#surveyDwell').fill('120');
      await page.locator('#surveyStart').click();
      await expectText(page.locator('#surveyMsg'),
        'Survey started — ZZ (country not recognized, using the default channel list), 11 channels, 120ms dwell.');
      await page.locator('#surveyStop').click();
      await expectText(page.locator('#surveyMsg'), 'Survey stopped — every radio pinned to 2.4GHz channel 6.');
      assert.deepEqual(lastBody(session, 'POST', '/api/channel'), { band: 0, channel: 6 });
      // A refusal shows the host's reason.
      await page.locator('#surveyCountry').fill('US');
      await page.evaluate(() => post('/api/hopset', { channels: [] }, 'surveyMsg', 'never'));
      await expectText(page.locator('#surveyMsg'), 'Failed (400): channels must be a non-empty list of 2.4GHz channel numbers');
    });
  });
});

describe('per-radio channel assignment', () => {
  it('validates hop groups in the page and sends pins and hop sets per radio', () => {
    const fixtures = R.fixtures({ radios: [R.radio()] });
    return env.open({ fixtures, path: '/#config', httpErrors: [400] }, async (page, session) => {
      await expectCount(page.locator('#hopBody tr'), 4);
      assert.equal(await page.locator('#hopChan0').inputValue(), '6');
      await expectCount(page.locator('#hopChan0 option'), 14);

      await page.locator('#hopBand1').selectOption('1');
      assert.equal(await page.locator('#hopChan1').inputValue(), '36');
      await expectCount(page.locator('#hopChan1 option'), 28);
      assert.equal(await page.locator('#hopWidth1').isDisabled(), true);
      assert.equal(await page.locator('#hopWidth1').inputValue(), '0');
      assert.equal(await page.locator('#hopGroup1').getAttribute('placeholder'), 'e.g. 36,40,44');
      await page.locator('#hopBand1').selectOption('2');
      assert.equal(await page.locator('#hopChan1').inputValue(), '5');
      await expectCount(page.locator('#hopChan1 option'), 59);
      assert.equal(await page.locator('#hopGroup1').getAttribute('placeholder'), 'e.g. 1,5,9');
      await page.locator('#hopBand1').selectOption('0');
      assert.equal(await page.locator('#hopWidth1').isDisabled(), false);
      assert.equal(await page.locator('#hopGroup1').getAttribute('placeholder'), 'e.g. 1-6,8,9-11');

      const hopRow = n => page.locator('#hopBody tr[data-radio="' + n + '"]');
      await page.locator('#hopWidth0').selectOption('2');
      await hopRow(0).locator('text=Pin').click();
      await expectText(page.locator('#hopMsg'), 'R0: pinned to 2.4GHz channel 6 (40MHz, secondary below).');
      assert.deepEqual(lastBody(session, 'POST', '/api/hopset'), { channels: [6], dwell_ms: 500, radio_id: 0, width: 2, band: 0 });

      await page.locator('#hopChan1').selectOption('11');
      await page.locator('#hopWidth1').selectOption('1');
      await hopRow(1).locator('text=Pin').click();
      await expectText(page.locator('#hopMsg'), /^Failed \(400\): width must be 0 \(20MHz\), or 1\/2 \(40MHz above\/below\)/);

      await page.locator('#hopWidth0').selectOption('0');
      await page.locator('#hopGroup0').fill('1-6,8,9-11');
      await hopRow(0).locator('text=Apply').click();
      await expectText(page.locator('#hopMsg'), 'R0: hopping 10 2.4GHz channels, 500ms dwell.');
      assert.deepEqual(lastBody(session, 'POST', '/api/hopset'), { channels: [1, 2, 3, 4, 5, 6, 8, 9, 10, 11], dwell_ms: 500, radio_id: 0, width: 0, band: 0 });

      const sent = session.requestsTo('POST', '/api/hopset').length;
      await page.locator('#hopGroup0').fill('36,40');
      await hopRow(0).locator('text=Apply').click();
      await expectText(page.locator('#hopMsg'), 'R0: every channel must be a real 2.4GHz channel number.');
      await page.locator('#hopGroup3').fill('abc');
      await hopRow(3).locator('text=Apply').click();
      await expectText(page.locator('#hopMsg'),
        'R3: enter at least one 2.4GHz channel, comma-separated for a hop group — or use the "Channel" selector on the left to just pin one.');
      assert.equal(session.requestsTo('POST', '/api/hopset').length, sent, 'invalid groups send nothing');

      await page.locator('#hopGroup2').fill(' 6 ');
      await page.locator('#hopDwell2').fill('0');
      await hopRow(2).locator('text=Apply').click();
      await expectText(page.locator('#hopMsg'), 'R2: pinned to 2.4GHz channel 6.');
      await page.locator('#hopBand3').selectOption('1');
      await page.locator('#hopGroup3').fill('36, 40 ,44');
      await page.locator('#hopDwell3').fill('200');
      await hopRow(3).locator('text=Apply').click();
      await expectText(page.locator('#hopMsg'), 'R3: hopping 3 5GHz channels, 200ms dwell.');
      assert.deepEqual(lastBody(session, 'POST', '/api/hopset'), { channels: [36, 40, 44], dwell_ms: 200, radio_id: 3, width: 0, band: 1 });

      const parsed = await page.evaluate(() => [
        parseChannelList('1-3, 6, 11-9'), parseChannelList('6abc,6, 1 - 2'), parseChannelList('x,,y'),
      ]);
      assert.deepEqual(parsed, [[1, 2, 3, 6, 9, 10, 11], [6, 1, 2], []]);
    });
  });
});

describe('friendly and rogue lists', () => {
  it('adds, refuses and removes entries', () => {
    // The host's own lists, empty at first: what it stores is what the tables show.
    return env.open({ path: '/#config', httpErrors: [400] }, async (page, session) => {
      await expectText(page.locator('#frnBody'), '◌No friendly networks yet.Vouch for a BSSID or SSID from the Overview tab, or add one here.');
      await expectText(page.locator('#rgnBody'), '◌No manually-flagged rogue networks yet.Flag a BSSID from the Overview tab, or add one here.');

      await page.locator('#frnAdd').click();
      await expectText(page.locator('#friendlyMsg'), 'Enter a BSSID, an SSID, or both.');
      assert.equal(session.requests.filter(r => r.method === 'POST').length, 0);
      await page.locator('#frnBssid').fill('00:00:00:00:00:01');
      await page.locator('#frnSsid').fill('Home');
      await page.locator('#frnLabel').fill('router');
      await page.locator('#frnAdd').click();
      await expectText(page.locator('#frnBody tr', { hasText: 'router' }), /^00:00:00:00:00:01Homerouter(just now|\d+s ago)Remove$/);

      await page.locator('#frnBssid').fill(' AA-BB-CC-DD-EE-FF ');
      await page.locator('#frnLabel').fill('lab');
      await page.locator('#frnAdd').click();
      await expectText(page.locator('#friendlyMsg'), 'Added aa:bb:cc:dd:ee:ff to the allowlist.');
      assert.deepEqual(lastBody(session, 'POST', '/api/allowlist'), { bssid: 'AA-BB-CC-DD-EE-FF', ssid: '', label: 'lab' });
      assert.equal(await page.locator('#frnBssid').inputValue(), '');
      assert.equal(await page.locator('#frnLabel').inputValue(), '');
      await expectText(page.locator('#frnCount'), '2');

      await page.locator('#frnSsid').fill('Cafe');
      await page.locator('#frnAdd').click();
      await expectText(page.locator('#friendlyMsg'), 'Added "Cafe" to the allowlist (any BSSID broadcasting this name).');
      await expectText(page.locator('#frnBody'), /\(any BSSID\)Cafe—/);

      await page.locator('#frnBssid').fill('aa:bb:cc:dd:ee');
      await page.locator('#frnAdd').click();
      await expectText(page.locator('#friendlyMsg'), 'Failed: bssid is not a valid MAC address');
      assert.equal(await page.locator('#frnBssid').inputValue(), '');

      await page.locator('#frnBody tr', { hasText: '00:00:00:00:00:01' }).locator('text=Remove').click();
      await expectText(page.locator('#frnCount'), '2');
      await expectCount(page.locator('#frnBody tr', { hasText: '00:00:00:00:00:01' }), 0);

      await page.locator('#rgnAdd').click();
      await expectText(page.locator('#rogueMsg'), 'Enter a BSSID, an SSID, or both.');
      await page.locator('#rgnBssid').fill('de:ad:be:ef:00:01');
      await page.locator('#rgnAdd').click();
      await expectText(page.locator('#rogueMsg'), 'Flagged de:ad:be:ef:00:01 as rogue.');
      await expectText(page.locator('#rgnCount'), '1');
      await page.locator('#rgnSsid').fill('FreeWiFi');
      await page.locator('#rgnAdd').click();
      await expectText(page.locator('#rogueMsg'), 'Flagged "FreeWiFi" as rogue (any BSSID broadcasting this name).');
      await expectText(page.locator('#rgnCount'), '2');
      await page.locator('#rgnBody tr', { hasText: 'FreeWiFi' }).locator('text=Remove').click();
      await expectText(page.locator('#rgnCount'), '1');
    });
  });

  it("shows \"This view couldn't load.\" when the lists fail to load", () => {
    const answers = { 'GET /api/rogue': 500, 'GET /api/allowlist': 500 };
    return env.open({ fixtures: R.fixtures({}), answers, path: '/#config', httpErrors: [500] }, async (page, session) => {
      await expectText(page.locator('#rgnBody'), /^⚠This view couldn't load\.\/api\/(rogue|allowlist) → 500$/);
      await expectText(page.locator('#frnBody'), /^⚠This view couldn't load\.\/api\/(rogue|allowlist) → 500$/);
      await expectText(page.locator('#connText'), 'receiving');
      session.answers.clear();
      await expectText(page.locator('#rgnBody'), /No manually-flagged rogue networks yet\./, 15000);
    });
  });
});

describe('firmware update', () => {
  it('uploads an image after confirming and follows the progress events', () => {
    const fixtures = R.fixtures({ radios: [R.radio()] });
    const image = Buffer.alloc(1000, 7);
    return env.open({ fixtures, path: '/#config', httpErrors: [409] }, async (page, session) => {
      await page.locator('#otaGo').click();
      await expectText(page.locator('#otaMsg'), 'Choose a firmware .bin file first.');
      await page.locator('#otaFile').setInputFiles({ name: 'fw.bin', mimeType: 'application/octet-stream', buffer: image });
      await page.locator('#otaTarget').selectOption('satellites');

      session.expectDialog(false);
      await page.locator('#otaGo').click();
      assert.equal((await session.waitForDialog(1)).message,
        'Flash "fw.bin" (1 KB) to satellites 1, 2, and 3 in sequence?\n\nThis pauses capture on every radio for the duration ' +
        '(resumes automatically after) and reboots each target when done. Do not unplug during the update.');
      assert.equal(session.requestsTo('POST', '/api/ota').length, 0);
      assert.equal(await page.locator('#otaBox').isVisible(), false);

      session.expectDialog(true);
      await page.locator('#otaGo').click();
      await expectText(page.locator('#otaMsg'), 'Sent 1000 bytes (crc ' + zlib.crc32(image) + ') — flashing…');
      const upload = session.requestsTo('POST', '/api/ota')[0];
      assert.equal(upload.query, '?target=satellites');
      assert.deepEqual(upload.body, image);
      await expectText(page.locator('#otaText'), 'uploading…');

      // A second update while one runs is refused with the host's reason.
      session.answer('POST /api/ota', 409, { error: 'an OTA update is already in progress' });
      session.expectDialog(true);
      await page.locator('#otaTarget').selectOption('2');
      await page.locator('#otaGo').click();
      assert.match((await session.waitForDialog(3)).message, /^Flash "fw\.bin" \(1 KB\) to target 2\?/);
      await expectText(page.locator('#otaMsg'), 'Failed: an OTA update is already in progress');

      session.push('ota', { target: 1, state: 1, received: 65536, total: 1048576, err: 0 });
      await expectText(page.locator('#otaText'), 'target 1 · receiving · 65536/1048576 bytes (6%)');
      await expectText(page.locator('#otaPill'), 'OTA 6% — radios paused');
      assert.equal(await page.locator('#otaBar').evaluate(el => el.style.width), '6%');
      assert.equal(await page.locator('#otaPill').getAttribute('title'),
        'An OTA firmware update is in progress. Every radio is paused for the duration and resumes automatically when it finishes.');
      session.push('ota', { target: 1, state: 4, received: 1048576, total: 1048576, err: 0 });
      await expectText(page.locator('#otaText'), 'target 1 · complete — rebooting · 1048576/1048576 bytes (100%)');
      assert.match(await page.locator('#otaBar').getAttribute('class'), /s4/);
      await expectText(page.locator('#otaPill'), 'OTA 100% — radios paused');
      session.push('ota', { target: 2, state: 5, received: 512, total: 0, err: 3 });
      await expectText(page.locator('#otaText'), 'target 2 · error · 512/0 bytes (0%) · err 3');
      assert.match(await page.locator('#otaBar').getAttribute('class'), /s5/);
      assert.equal(await page.locator('#otaPill').isVisible(), false);
      session.push('ota', { target: 3, state: 9, received: 1, total: 2, err: 0 });
      await expectText(page.locator('#otaText'), 'target 3 · 9 · 1/2 bytes (50%)');
    });
  });
});

describe('danger zone', () => {
  it('purges after confirming and reloads the page', () => {
    const fixtures = R.fixtures({ aps: [R.ap()], allowlist: [R.listEntry()] });
    return env.open({ fixtures, path: '/#config' }, async (page, session) => {
      session.expectDialog(false);
      await page.locator('#purgeBtn').click();
      assert.equal((await session.waitForDialog(1)).message,
        'Purge all captured data? This clears frames, APs, clients, incidents, and airtime — permanently, no undo. ' +
        'The friendly and rogue network lists are kept.\n\nContinue?');
      assert.equal(session.requestsTo('POST', '/api/purge').length, 0);

      session.expectDialog(true);
      const reloaded = page.waitForEvent('framenavigated', { timeout: 15000 });
      await page.locator('#purgeBtn').click();
      await expectText(page.locator('#dangerMsg'), '✓ purged — reloading…');
      await reloaded;
      await session.waitLive();
      assert.equal(session.requestsTo('POST', '/api/purge').length, 1);
    });
  });

  it('factory-resets only after RESET is typed', () => {
    const fixtures = R.fixtures({ aps: [R.ap()], allowlist: [R.listEntry()] });
    return env.open({ fixtures, path: '/#config', httpErrors: [500] }, async (page, session) => {
      session.expectDialog(true);
      session.expectDialog('reset');
      session.expectDialog(true);
      await page.locator('#resetBtn').click();
      const confirmText = (await session.waitForDialog(1)).message;
      assert.equal(confirmText, '⚠ FULL FACTORY RESET — this clears all captured data (frames/APs/clients/incidents/airtime) AND wipes ' +
        'the friendly and rogue network lists back to empty. This cannot be undone.\n\nContinue?');
      assert.deepEqual(await session.waitForDialog(2), { type: 'prompt', message: 'Type RESET (all caps) to confirm:' });
      assert.deepEqual(await session.waitForDialog(3), { type: 'alert', message: 'Not confirmed — nothing was changed.' });
      assert.equal(session.requestsTo('POST', '/api/factory-reset').length, 0);

      session.answer('POST /api/factory-reset', 500, { error: 'disk full' });
      session.expectDialog(true);
      session.expectDialog('RESET');
      await page.locator('#resetBtn').click();
      await expectText(page.locator('#dangerMsg'), 'Failed: disk full');

      session.answers.clear();
      session.expectDialog(true);
      session.expectDialog('RESET');
      const reloaded = page.waitForEvent('framenavigated', { timeout: 15000 });
      await page.locator('#resetBtn').click();
      await expectText(page.locator('#dangerMsg'), '✓ reset — reloading…');
      await reloaded;
      await session.waitLive();
      assert.equal(session.requestsTo('POST', '/api/factory-reset').length, 2);
    });
  });
});
