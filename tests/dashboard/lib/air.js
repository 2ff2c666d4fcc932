'use strict';
// 802.11 frames chosen by a test, as hexadecimal MPDUs (no FCS) for the dongle emulator's "frame" command.

const BROADCAST = 'ff:ff:ff:ff:ff:ff';

const macHex = mac => mac.split(':').join('');
const le16 = n => Buffer.from([n & 0xff, n >> 8]).toString('hex');

// An open network's beacon (to broadcast) or probe response (to one client): management header, fixed fields,
// SSID (at most 32 bytes) and DS parameter set; `seq` is the sequence number.
function announcement(frameControl, { bssid, ssid, channel, to = BROADCAST, seq = 0 }) {
  const name = Buffer.from(ssid, 'utf8');
  if (name.length > 32) throw new Error('an SSID holds at most 32 bytes');
  const header = frameControl + '0000' + macHex(to) + macHex(bssid) + macHex(bssid) + le16((seq & 0xfff) << 4);
  const fixed = '0000000000000000' + le16(100) + le16(0x0001);
  const elements = '00' + name.length.toString(16).padStart(2, '0') + name.toString('hex') + '0301' + channel.toString(16).padStart(2, '0');
  return header + fixed + elements;
}

const beacon = fields => announcement('8000', fields);
const probeResponse = fields => announcement('5000', fields);

module.exports = { beacon, probeResponse };
