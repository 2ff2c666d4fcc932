'use strict';
// 802.11 frames chosen by a test, as hexadecimal MPDUs (no FCS) for the dongle emulator's "frame" command.

const BROADCAST = 'ff:ff:ff:ff:ff:ff';

const macHex = mac => mac.split(':').join('');
const le16 = n => Buffer.from([n & 0xff, n >> 8]).toString('hex');

// An open network's beacon: management header, fixed fields, SSID (at most 32 bytes) and DS parameter set.
function beacon({ bssid, ssid, channel }) {
  const name = Buffer.from(ssid, 'utf8');
  if (name.length > 32) throw new Error('an SSID holds at most 32 bytes');
  const header = '8000' + '0000' + macHex(BROADCAST) + macHex(bssid) + macHex(bssid) + '0000';
  const fixed = '0000000000000000' + le16(100) + le16(0x0001);
  const elements = '00' + name.length.toString(16).padStart(2, '0') + name.toString('hex') + '0301' + channel.toString(16).padStart(2, '0');
  return header + fixed + elements;
}

module.exports = { beacon };
