'use strict';
// Records in the host's JSON shapes, with plausible defaults that a test overrides field by field.

const now = () => Date.now() / 1000;

function ap(fields = {}) {
  return {
    bssid: '00:11:22:33:44:55', vendor: 'Acme', ssid: 'Office', band: 0, channel: 6, width: 0, security: 'wpa2',
    rssi: -60, ts: now(), first_seen: now() - 300, frames: 10, ...fields,
  };
}

// An AP row as "/api/aps" answers it and the "ap" event carries it.
function apRow(fields = {}) {
  return { ...ap(), friendly: false, manual_rogue: false, ...fields };
}

function client(fields = {}) {
  return { mac: 'b8:27:eb:00:00:01', vendor: 'Raspberry Pi', randomized: false, ssid: '', rssi: -65, ts: now(), first_seen: now() - 200, ...fields };
}

function frame(fields = {}) {
  return {
    ts: now(), radio_id: 0, band: 0, channel: 6, width: 0, rssi: -60, truncated: false, mpdu_len: 64,
    type: 'management', subtype: 'beacon', addr1: 'ff:ff:ff:ff:ff:ff', addr2: '00:11:22:33:44:55', addr3: '00:11:22:33:44:55', ...fields,
  };
}

function incident(fields = {}) {
  return { ts: now(), reason: 'deauth_flood', bssid: '00:11:22:33:44:55', count: 12, window_s: 10, raw: '{}', ...fields };
}

// A grouped detector alert as GET /api/wids/status lists it and "wids_alert" pushes it.
function alert(fields = {}) {
  const a = { reason: 'deauth_flood', bssid: '00:11:22:33:44:55', state: 'open', first_seen: now() - 30, last_seen: now(), count: 1, ...fields };
  return { id: a.reason + '|' + a.bssid, ...a };
}

function radio(fields = {}) {
  return {
    radio_id: 0, port: '/dev/ttyACM0', band_mask: 1, features: 0, hw_id: 0, max_tx_dbm: 20, fw_major: 1, fw_minor: 4,
    has_caps: true, mode: 0, band: 0, channel: 6, width: 0, hop_count: 0, hop_dwell_ms: 0, frames: 0, last_seen: now(),
    uptime_s: 0, radio_captured: 0, radio_dropped_crc: 0, radio_dropped_buf: 0, last_report: 0, link: 'up', ...fields,
  };
}

function airtimeRow(fields = {}) {
  return { bssid: '00:11:22:33:44:55', band: 0, channel: 6, frames: 10, avg_rssi: -60, histogram: [0, 0, 0, 0, 0, 10, 0, 0], ...fields };
}

// One channel's frames in the minute that started `minutesAgo` whole minutes before the current one.
function airtimeMinute({ minutesAgo = 0, ...fields } = {}) {
  return { minute: Math.floor(now() / 60) * 60 - minutesAgo * 60, band: 0, channel: 6, frames: 10, ...fields };
}

function listEntry(fields = {}) {
  return { id: 1, bssid: '00:11:22:33:44:55', ssid: 'Office', label: '', added: Math.floor(now()) - 60, ...fields };
}

// The newest stored frames as "/api/frames" selects them by its "limit" and "radio_id" parameters.
function frameQuery(stored) {
  return url => {
    const radio = url.searchParams.get('radio_id');
    const chosen = radio === null ? stored : stored.filter(f => String(f.radio_id) === radio);
    return chosen.slice(0, Number(url.searchParams.get('limit')) || 100);
  };
}

// The fixture answers of a page (browser.js) from chosen records, newest first: every AP gets the trust
// fields of an AP row (untrusted, unflagged unless given), frameCount is the status's frame count, and
// frames are selected as the host selects them.
function fixtures({ frameCount = 0, aps = [], frames = [], ...lists } = {}) {
  return {
    status: { frames: frameCount, aps: aps.length, clients: 0, incidents: 0, radios: [] },
    aps: aps.map(apRow), frames: frameQuery(frames), ...lists,
  };
}

module.exports = { ap, apRow, client, frame, incident, alert, radio, airtimeRow, airtimeMinute, listEntry, fixtures, frameQuery, now };
