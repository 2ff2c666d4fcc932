'use strict';
// A large access-point inventory written straight into a host's database
// file before the host opens it (the sqlite3 command-line shell does the
// writing), as a beacon flood would leave it. The table is created as the
// store creates it; the host adds everything else when it starts.
//
// AP number i (0 ≤ i < count) is, predictably:
//   bssid    02:5e:ed:XX:XX:XX, the three low bytes being i
//   ssid     "flood-" and i in six digits ("flood-000042")
//   vendor   Acme, Globex, Initech or none, by i % 4
//   band     2.4 GHz (channel 1 + i % 11) for even i, 5 GHz (36 + 4 × (i % 8)) for odd i
//   security OPEN when i % 3 is 0, else WPA2
//   rssi     -30 - i % 60;  frames 1 + i % 50
//   ts       `now` - i / 10 s, so AP 0 is the most recently seen; first_seen an hour before that

const { execFileSync } = require('node:child_process');

const CREATE_APS =
  'CREATE TABLE IF NOT EXISTS aps (bssid TEXT PRIMARY KEY, vendor TEXT, ssid TEXT, band INTEGER, channel INTEGER, ' +
  'width INTEGER DEFAULT 0, security TEXT, first_seen REAL, last_seen REAL, frames INTEGER, best_rssi INTEGER);' +
  'CREATE INDEX IF NOT EXISTS idx_aps_last_seen ON aps(last_seen);';

function floodSsid(i) { return 'flood-' + String(i).padStart(6, '0'); }

function seedAPs(dbPath, count, now = Date.now() / 1000) {
  if (!Number.isInteger(count) || count < 1) throw new Error('count must be a positive integer');
  const insert =
    'WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ' + (count - 1) + ') ' +
    'INSERT OR REPLACE INTO aps (bssid, vendor, ssid, band, channel, width, security, first_seen, last_seen, frames, best_rssi) ' +
    "SELECT printf('02:5e:ed:%02x:%02x:%02x', (i >> 16) & 255, (i >> 8) & 255, i & 255), " +
    "CASE i % 4 WHEN 0 THEN 'Acme' WHEN 1 THEN 'Globex' WHEN 2 THEN 'Initech' ELSE '' END, " +
    "printf('flood-%06d', i), i % 2, CASE i % 2 WHEN 0 THEN 1 + i % 11 ELSE 36 + 4 * (i % 8) END, 0, " +
    "CASE i % 3 WHEN 0 THEN 'OPEN' ELSE 'WPA2' END, " +
    now + ' - i / 10.0 - 3600, ' + now + ' - i / 10.0, 1 + i % 50, -30 - i % 60 FROM n;';
  execFileSync('sqlite3', [dbPath], { input: 'BEGIN;' + CREATE_APS + insert + 'COMMIT;' });
}

module.exports = { seedAPs, floodSsid };
