'use strict';
// How the page reads and handles on every screen: text contrast on each tab,
// a phone-sized window (every tab reachable, no sideways scrolling, touch
// targets of 44 px), and motion for people who asked for less.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectCount } = require('../lib/browser');
const { waitFor } = require('../lib/wait');
const R = require('../lib/records');

const env = dashboardSuite({ demo: true });

const TABS = ['overview', 'frames', 'airtime', 'radar', 'diagnostics', 'config', 'about'];
const PHONE = { width: 390, height: 844 };

// A page with something in every view: marks, findings, alerts, radios.
function busyPage() {
  const aps = [
    R.ap({ bssid: '00:00:00:00:00:01', ssid: 'Home', friendly: true, friendly_id: 1 }),
    R.ap({ bssid: '00:00:00:00:00:02', ssid: 'Shady', manual_rogue: true, manual_rogue_id: 2, security: 'open' }),
    R.ap({ bssid: '00:00:00:00:00:03', ssid: 'Office', security: 'wep' }),
    R.ap({ bssid: '00:00:00:00:00:04', ssid: '', band: 1, channel: 36, security: 'wpa3' }),
  ];
  return R.fixtures({
    aps,
    clients: [R.client(), R.client({ mac: 'da:00:00:00:00:01', randomized: true, vendor: '' })],
    frames: [R.frame(), R.frame({ type: '', subtype: '', truncated: true }), R.frame({ type: 'data', subtype: 'qos-data', addr3: '00:00:00:00:00:03' })],
    frameCount: 3,
    incidents: [R.incident({ id: 1 }), R.incident({ id: 2, reason: 'evil_twin', bssid: '00:00:00:00:00:03' })],
    radios: [R.radio(), R.radio({ radio_id: 1, last_seen: R.now() - 600 })],
    airtime: [R.airtimeRow(), R.airtimeRow({ bssid: '00:00:00:00:00:04', band: 1, channel: 36 })],
    'airtime/minutes': [R.airtimeMinute({ minutesAgo: 3, channel: 6, frames: 40 }), R.airtimeMinute({ minutesAgo: 1, channel: 6, frames: 80 })],
    allowlist: [R.listEntry()],
    'wids/status': { monitoring: true, radios: [], alerts: [R.alert(), R.alert({ reason: 'evil_twin', bssid: '00:00:00:00:00:03', last_seen: R.now() - 200 })] },
  });
}

async function showTab(page, name) {
  const button = page.locator('#tabbtn-' + name);
  await button.scrollIntoViewIfNeeded();
  await button.click();
  await page.locator('#tab-' + name).waitFor({ state: 'visible' });
}

// Every rendered text of the page with less contrast than WCAG AA asks (4.5:1, or 3:1 for large text) against
// the backgrounds it sits on, blended as drawn. Disabled controls are exempt; chart text in SVG is not checked.
function lowContrastTexts() {
  const parse = css => {
    const [r, g, b, a = 1] = css.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a), g: top.g * top.a + bottom.g * (1 - top.a), b: top.b * top.a + bottom.b * (1 - top.a), a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const f = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const background = el => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c.a > 0) layers.push(c);
      if (c.a >= 1) break;
    }
    return layers.reverse().reduce((below, layer) => over(layer, below), { r: 255, g: 255, b: 255, a: 1 });
  };
  const problems = [];
  const seen = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.textContent.trim() || seen.has(el)) continue;
    seen.add(el);
    if (!el.getClientRects().length || el.closest('svg, option, .sr-only, :disabled')) continue;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden') continue;
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    const bg = background(el);
    const colour = parse(style.color);
    const fg = over({ ...colour, a: colour.a * opacity }, bg);
    const [hi, lo] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
    const ratio = (hi + 0.05) / (lo + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (Number(style.fontWeight) >= 700 && size >= 18.66);
    if (ratio < (large ? 3 : 4.5)) {
      problems.push(ratio.toFixed(2) + ':1 "' + node.textContent.trim().slice(0, 40) + '" in ' + el.tagName.toLowerCase() +
        (el.className && typeof el.className === 'string' ? '.' + el.className.trim().replace(/\s+/g, '.') : ''));
    }
  }
  return problems;
}

describe('readability', () => {
  it('keeps every text at 4.5:1 or better on every tab', () => {
    return env.open({ fixtures: busyPage(), reducedMotion: 'reduce' }, async page => {
      await expectCount(page.locator('#apBody tr[data-key]'), 4);
      const problems = [];
      for (const name of TABS) {
        await showTab(page, name);
        problems.push(...(await page.evaluate(lowContrastTexts)).map(p => name + ': ' + p));
      }
      assert.deepEqual(problems, []);
    });
  });

  it('stills the page\'s animations for people who asked for less motion', () => {
    return env.open({ fixtures: busyPage(), reducedMotion: 'reduce', path: '/#frames' }, async (page, session) => {
      session.push('frame', R.frame({ rssi: -11 }));
      await expectCount(page.locator('#frBody tr.fresh'), 1);
      const animated = await page.evaluate(() => Array.from(document.querySelectorAll('*'))
        .filter(el => getComputedStyle(el).animationName !== 'none').map(el => el.id || el.className));
      assert.deepEqual(animated, []);
    });
  });
});

describe('phone-sized window', () => {
  it('reaches every tab, never scrolls sideways, and gives touch targets 44 px', () => {
    return env.open({ fixtures: busyPage(), viewport: PHONE, reducedMotion: 'reduce' }, async page => {
      await expectCount(page.locator('#apBody tr[data-key]'), 4);
      const small = [];
      for (const name of TABS) {
        await showTab(page, name);
        const width = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
        assert.ok(width.page <= width.window, name + ': the page is ' + width.page + ' px wide in a ' + width.window + ' px window');
        small.push(...await page.evaluate(tab => Array.from(document.querySelectorAll(
          '#tab-' + tab + ' button, #tab-' + tab + ' select, #tab-' + tab + ' input, [role=tab]'))
          .filter(el => el.getClientRects().length && el.type !== 'checkbox' && el.type !== 'radio' && el.type !== 'file')
          .map(el => [el, el.getBoundingClientRect()])
          .filter(([, box]) => box.height < 44 || box.width < 44)
          .map(([el, box]) => tab + ': ' + (el.id || el.textContent.trim().slice(0, 20) || el.tagName) + ' ' +
            Math.round(box.width) + '×' + Math.round(box.height)), name));
      }
      assert.deepEqual(small, []);

      // Chart texts keep a readable size on a narrow screen.
      await showTab(page, 'airtime');
      const tinyTexts = () => page.evaluate(() => Array.from(document.querySelectorAll('#chanTimeline svg text'))
        .map(el => [el.textContent, el.getBoundingClientRect().height]).filter(([, height]) => height < 10));
      await expectCount(page.locator('#chanTimeline svg'), 1);
      // Drawn while its tab was hidden, the chart is drawn again for its box once the tab's data comes.
      await waitFor(async () => (await tinyTexts()).length === 0, { message: 'chart texts of 10 px or more' });

      // An access point reads as a card: each value beside its column's name.
      await showTab(page, 'overview');
      const firstCell = page.locator('#apBody tr[data-key="00:00:00:00:00:01"] td').first();
      assert.equal(await firstCell.getAttribute('data-label'), 'BSSID');
      assert.equal(await firstCell.evaluate(td => getComputedStyle(td, '::before').content), '"BSSID"');
    });
  });
});
