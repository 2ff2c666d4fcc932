'use strict';
// Radio health: the Overview's strip of radios, the connection pill that
// follows them, and the "Start capture" prompt; then the dongle emulator
// unplugged and plugged back in under a live page.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText } = require('../lib/browser');
const { radio } = require('../lib/records');
const { waitFor } = require('../lib/wait');

const env = dashboardSuite({ emulator: ['--frames-per-second', '20'] });

const SLOW = 60000;
// The page judges a radio stalled after 15 s of silence and re-judges every 2 s.
const STALE_LIMIT_MS = 15000 + 2000;

const stripText = page => page.locator('#radioStrip').textContent();
const pillOf = async page => ({
  variant: (await page.locator('#connPill').getAttribute('class')).replace('pill ', ''),
  text: await page.locator('#connText').textContent(),
});

describe('radio health from chosen radio records', () => {
  const now = () => Date.now() / 1000;
  const capturing = id => radio({ radio_id: id, mode: 1 });
  const cases = [
    { name: 'all capturing', radios: () => [capturing(0), capturing(1)], pill: ['ok', 'receiving'], states: ['capturing', 'capturing'], prompt: false },
    { name: 'one silent', radios: () => [capturing(0), { ...capturing(1), last_seen: now() - 60 }],
      pill: ['warn', '1 radio stalled'], states: ['capturing', 'stalled'], prompt: false },
    { name: 'one lost', radios: () => [capturing(0), { ...capturing(1), link: 'down' }],
      pill: ['crit', '1 radio disconnected'], states: ['capturing', 'disconnected'], prompt: false },
    { name: 'all lost', radios: () => [{ ...capturing(0), link: 'down' }, { ...capturing(1), link: 'down' }],
      pill: ['crit', 'dongle disconnected'], states: ['disconnected', 'disconnected'], prompt: false },
    { name: 'stopped', radios: () => [{ ...capturing(0), mode: 0 }, { ...capturing(1), mode: 0 }],
      pill: ['ok', 'receiving'], states: ['idle', 'idle'], prompt: true },
  ];
  for (const c of cases) {
    it(c.name, () => env.open({ fixtures: { radios: c.radios } }, async page => {
      await waitFor(async () => (await page.locator('#radioStrip .rh').count()) === c.states.length, { message: 'the radio strip' });
      const states = await page.locator('#radioStrip .rh .tag').allTextContents();
      assert.deepEqual(states, c.states);
      assert.deepEqual(Object.values(await pillOf(page)), c.pill);
      assert.equal(await page.locator('#capturePrompt').isVisible(), c.prompt);
    }));
  }

  it('shows the radio\'s own counters and uptime', () => env.open({
    fixtures: { radios: () => [{ ...capturing(2), uptime_s: 3725, radio_dropped_crc: 17, radio_dropped_buf: 4, channel: 11 }] },
  }, async page => {
    await waitFor(async () => (await page.locator('#radioStrip .rh[data-radio="2"] .rh-figs span').allTextContents()).join(' | ') ===
      'ch 11 (2.4GHz) | — frames/s | CRC errors 17 | buffer drops 4 | up 1h 02m', { message: 'the radio\'s figures' });
  }));
});

describe('the emulated dongle unplugged and plugged back in', () => {
  it('starts capture from the prompt, goes red with no radio capturing when unplugged, and recovers', () => env.open({}, async page => {
    await waitFor(async () => (await page.locator('#radioStrip .rh').count()) === 4, { timeout: SLOW, message: 'four radios in the strip' });
    await page.locator('#promptStart').click();
    await waitFor(async () => (await page.locator('#radioStrip .rh.capturing').count()) === 4, { timeout: SLOW, message: 'four radios capturing' });
    await waitFor(async () => /\d+(\.\d)? frames\/s/.test(await stripText(page)), { timeout: SLOW, message: 'a frame rate' });
    await waitFor(async () => !(await page.locator('#capturePrompt').isVisible()), { message: 'the prompt to go' });

    await env.emulator.unplug();
    await waitFor(async () => (await pillOf(page)).variant !== 'ok', { timeout: STALE_LIMIT_MS, message: 'the pill to leave green' });
    await waitFor(async () => (await page.locator('#radioStrip .rh.disconnected').count()) === 4, { timeout: SLOW, message: 'every radio disconnected' });
    assert.deepEqual(await pillOf(page), { variant: 'crit', text: 'dongle disconnected' });
    assert.ok(!(await stripText(page)).includes('capturing'));
    assert.ok(!(await page.locator('#radioLine').textContent()).includes('capturing'));
    await page.locator('#tabbtn-config').click();
    await expectText(page.locator('#capHint'), '0 of 4 eligible radios capturing.');
    assert.ok(!(await page.locator('#radioBody').textContent()).includes('capturing'));

    await env.emulator.replug();
    await page.locator('#tabbtn-overview').click();
    await waitFor(async () => (await page.locator('#radioStrip .rh.disconnected, #radioStrip .rh.stalled').count()) === 0 &&
      (await pillOf(page)).variant === 'ok', { timeout: SLOW, message: 'the radios back and the pill green' });
    if (await page.locator('#capturePrompt').isVisible()) await page.locator('#promptStart').click();
    await waitFor(async () => (await page.locator('#radioStrip .rh.capturing').count()) === 4, { timeout: SLOW, message: 'capturing again' });
  }));
});
