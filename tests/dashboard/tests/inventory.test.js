'use strict';
// A large inventory (a beacon flood's worth of access points, seeded into the
// host's database): the AP table pages through the host, searching, sorting
// and paging there, and the page holds no more than its cap of records.

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { dashboardSuite } = require('../lib/suite');
const { expectText, expectCount, downloadOf } = require('../lib/browser');
const { seedAPs, floodSsid } = require('../lib/inventory');
const { waitFor } = require('../lib/wait');

const APS = 3000;          // above the line where the page stops holding the whole list
const HELD_CAP = 2000;     // the most records the page holds beside the shown page
const PAGE_ROWS = 25;      // the default page size

const env = dashboardSuite({ seed: db => seedAPs(db, APS) });

// The BSSID of seeded AP number i.
const bssidOf = i => '02:5e:ed:' + [i >> 16, i >> 8, i].map(b => (b & 255).toString(16).padStart(2, '0')).join(':');
const firstRowKey = page => page.locator('#apBody tr').first().getAttribute('data-key');
const pageRequests = session => session.requestsTo('GET', '/api/aps').map(r => new URLSearchParams(r.query));
const lastPageRequest = session => pageRequests(session).filter(q => q.get('limit') === String(PAGE_ROWS)).pop();

// What the page holds of the inventory: the held list and the index of every AP it can show.
const held = page => page.evaluate(() => ({ list: S.overview.apsRaw.map(ap => ap.bssid), index: S.apsByBssid.size }));

async function expectFirstRow(page, bssid) {
  await waitFor(async () => (await firstRowKey(page)) === bssid, { message: 'first row ' + bssid });
}

describe('a large access point inventory', () => {
  it('shows the first page and the total, and holds only the most recently seen access points', () => {
    return env.open({}, async (page, session) => {
      await expectText(page.locator('#apCount'), String(APS));
      await expectText(page.locator('#tileAps'), String(APS));
      await expectCount(page.locator('#apBody tr'), PAGE_ROWS);
      await expectFirstRow(page, bssidOf(0));
      await expectText(page.locator('#apPager span'), '1–25 of ' + APS);

      const requests = pageRequests(session);
      assert.ok(requests.every(q => q.has('limit')), 'the whole list was never asked for');
      const first = lastPageRequest(session);
      assert.deepEqual([first.get('sort'), first.get('order'), first.get('offset')], ['bssid', 'asc', '0']);

      const { list, index } = await held(page);
      assert.equal(list.length, HELD_CAP);
      assert.ok(index <= HELD_CAP + PAGE_ROWS, 'index of ' + index + ' access points');
      assert.ok(list.includes(bssidOf(0)), 'the most recently seen is held');
      assert.ok(!list.includes(bssidOf(APS - 1)), 'the longest unseen is not');
    });
  });

  it('searches through the host as the search is typed, and a late answer never overwrites a newer one', () => {
    return env.open({}, async (page, session) => {
      await expectText(page.locator('#apCount'), String(APS));
      // The answer to the first search is held back until a newer search has been answered and drawn.
      let release;
      const gate = new Promise(resolve => { release = resolve; });
      let stale;
      await page.route(url => url.pathname === '/api/aps' && url.searchParams.get('q') === 'flood-0001', async route => {
        stale = route.request();
        await gate;
        await route.continue();
      });

      await page.locator('#apSearch').pressSequentially('flood-0001');
      await waitFor(() => stale, { message: 'the first search to reach the host' });
      await page.locator('#apSearch').pressSequentially('2');
      // flood-000120 … flood-000129
      await expectText(page.locator('#apCount'), '10 / ' + APS);
      await expectCount(page.locator('#apBody tr'), 10);
      await expectFirstRow(page, bssidOf(120));
      assert.equal(lastPageRequest(session).get('q'), 'flood-00012');
      assert.ok(pageRequests(session).filter(q => q.has('q')).length < 'flood-00012'.length, 'keystrokes are not each sent');

      // Marks when the page has read the late answer; had it been taken, it would be drawn by the next task.
      await page.evaluate(() => {
        const json = Response.prototype.json;
        Response.prototype.json = async function () {
          const value = await json.call(this);
          if (new URL(this.url).searchParams.get('q') === 'flood-0001') window.lateAnswerRead = true;
          return value;
        };
      });
      release();
      await waitFor(() => page.evaluate(() => window.lateAnswerRead), { message: 'the late answer to be read' });
      // Read at once: the page's periodic refresh would mend an overwritten view given time.
      assert.equal(await page.locator('#apCount').textContent(), '10 / ' + APS);
      assert.equal(await page.locator('#apBody tr').count(), 10);
      await waitFor(() => new URL(page.url()).searchParams.get('ap.q') === 'flood-00012', { message: 'the search kept in the address' });
    });
  });

  it('sorts by a column and pages through the host', () => {
    return env.open({}, async (page, session) => {
      await expectFirstRow(page, bssidOf(0));
      const ssidHeading = page.locator('#apTable th[data-sort=ssid]');
      await ssidHeading.click();
      await ssidHeading.click();
      await expectFirstRow(page, bssidOf(APS - 1));
      await expectText(page.locator('#apBody tr').first().locator('td:nth-child(2)'), floodSsid(APS - 1));
      const sorted = lastPageRequest(session);
      assert.deepEqual([sorted.get('sort'), sorted.get('order')], ['ssid', 'desc']);

      await page.locator('#apPager [data-act=next]').click();
      await expectFirstRow(page, bssidOf(APS - 1 - PAGE_ROWS));
      await expectText(page.locator('#apPager span'), '26–50 of ' + APS);
      assert.equal(lastPageRequest(session).get('offset'), String(PAGE_ROWS));
      await expectCount(page.locator('#apBody tr'), PAGE_ROWS);
    });
  });

  it('narrows through the host by the column filters, on every page and in the export', () => {
    return env.open({}, async (page, session) => {
      await expectText(page.locator('#apCount'), String(APS));
      // Channel 1: the even access points whose number is a multiple of 11, so every 22nd.
      await page.locator('#apTable [data-filter=channel]').fill('1');
      await expectText(page.locator('#apCount'), '137 / ' + APS);
      await expectText(page.locator('#apPager .range'), '1–25 of 137');
      assert.equal(lastPageRequest(session).get('channel'), '1');
      await page.locator('#apPager [data-act=next]').click();
      await expectFirstRow(page, bssidOf(25 * 22));
      const lines = (await downloadOf(page, '#apExport')).text.trimEnd().split('\r\n');
      assert.equal(lines.length, 1 + 137);
      assert.ok(lines.slice(1).every(line => line.split(',')[4] === '1'), 'every exported row is on channel 1');
    });
  });

  it('exports every access point the search matches, fetched from the host a thousand at a time', () => {
    return env.open({}, async (page, session) => {
      await expectFirstRow(page, bssidOf(0));
      const { text } = await downloadOf(page, '#apExport');
      const lines = text.trimEnd().split('\r\n');
      assert.equal(lines.length, 1 + APS);
      assert.ok(lines[1].startsWith(bssidOf(0) + ','), lines[1]);
      assert.ok(lines[APS].startsWith(bssidOf(APS - 1) + ','), lines[APS]);
      assert.deepEqual(pageRequests(session).filter(q => q.get('limit') === '1000' && q.get('sort') === 'bssid').map(q => q.get('offset')), ['0', '1000', '2000', '3000']);
    });
  });

  it('updates shown rows from live pushes and keeps the held list within its cap under a flood of newcomers', () => {
    return env.open({}, async page => {
      await expectFirstRow(page, bssidOf(0));
      // Pushed and drawn in one go: the page's refresh from the host would otherwise race with the check.
      const shownSsid = await page.evaluate(({ shown, count }) => {
        const ap = (bssid, ssid) => JSON.stringify({ v: 1, type: 'ap', data: { bssid, ssid, band: 1, channel: 36, ts: Date.now() / 1000 } });
        handleWSMessage(ap(shown, 'renamed'));
        for (let i = 0; i < count; i++) handleWSMessage(ap('06:00:00:00:' + (i >> 8).toString(16).padStart(2, '0') + ':' + (i & 255).toString(16).padStart(2, '0'), 'new' + i));
        renderAPs();
        return document.querySelector('#apBody tr[data-key="' + shown + '"] td:nth-child(2)').textContent;
      }, { shown: bssidOf(0), count: HELD_CAP + 500 });
      assert.equal(shownSsid, 'renamed');
      const { list, index } = await held(page);
      assert.equal(list.length, HELD_CAP);
      assert.ok(index <= HELD_CAP + PAGE_ROWS, 'index of ' + index + ' access points');
      assert.ok(list.includes('06:00:00:00:09:c3'), 'the newest push is held');
      await expectCount(page.locator('#apBody tr'), PAGE_ROWS);
    });
  });
});
