#!/usr/bin/python3
"""Writes the labelled evaluation corpus: one pcap per scenario, each an attack
the host must report or a benign look-alike it must not, and labels.txt.

Run with Debian's interpreter, which has python3-scapy (another Python on PATH
may not):

    /usr/bin/python3 tools/corpus/make_corpus.py [OUT_DIR]

OUT_DIR defaults to tests/corpus. The output is deterministic: every scenario
has its own fixed seed and starts at the same host time, so running it again
rewrites the same bytes.

Each scenario puts transmitters on the air (access points beaconing every
102.4 ms from their own TSF, with channel-access jitter; every transmitter
numbering its management frames from one sequence counter and its QoS data
from one per traffic identifier, whether or not a radio hears them) and a kit
of radios that hears what is sent on its channel while it is there: pinned
radios hear everything on their channel, hopping radios (100 ms dwells) a
slice of each channel, as a survey radio does. Files are written as the host
exports them: link type 127, the 15-byte radiotap header (Flags, Channel, dBm
antenna signal), no FCS.
"""

import heapq
import math
import pathlib
import random
import struct
import sys

from scapy.layers.dot11 import (
    Dot11,
    Dot11AssoReq,
    Dot11AssoResp,
    Dot11Auth,
    Dot11Beacon,
    Dot11Deauth,
    Dot11Elt,
    Dot11ProbeReq,
    Dot11ProbeResp,
    Dot11QoS,
    Dot11ReassoReq,
    Dot11ReassoResp,
)

# The host time of every capture's first possible frame (2024-06-10 06:13:20 UTC).
START = 1718000000.0
BEACON_INTERVAL_TU = 100
BEACON_INTERVAL = BEACON_INTERVAL_TU * 1024e-6
BROADCAST = "ff:ff:ff:ff:ff:ff"

BAND_24, BAND_5 = 0, 1
CHANNELS_24 = list(range(1, 14))
CHANNELS_5 = [36, 40, 44, 48, 52, 56, 60, 64, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144,
              149, 153, 157, 161, 165]
DWELL = 0.1

# Vendor blocks (OUIs) of the transmitters.
ARUBA = "00:0b:86"
UBIQUITI = "24:5a:4c"
TPLINK = "50:c7:bf"
NETGEAR = "a0:40:a0"
CISCO = "00:1a:a1"
ALFA = "00:c0:ca"
RASPBERRY = "b8:27:eb"
INTEL = "a4:c3:f0"
APPLE = "3c:22:fb"
SAMSUNG = "8c:f5:a3"
HP = "3c:52:82"

# Frame Control flags.
TO_DS, FROM_DS, PROTECTED = 0x01, 0x02, 0x40

# RSN element payloads: CCMP with PSK, and CCMP with SAE (WPA3).
RSN_PSK = bytes.fromhex("0100000fac040100000fac040100000fac020000")
RSN_SAE = bytes.fromhex("0100000fac040100000fac040100000fac08c000")
SECURITY_RSN = {"wpa2": RSN_PSK, "wpa3": RSN_SAE, "open": None}

RATES_24 = bytes([0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24])
EXT_RATES_24 = bytes([0x30, 0x48, 0x60, 0x6C])
RATES_5 = bytes([0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C])

# EAPOL-Key information bits (HMAC-SHA1/AES descriptor version 2).
KEY_PAIRWISE, KEY_INSTALL, KEY_ACK, KEY_MIC, KEY_SECURE, KEY_ENCRYPTED = 0x08, 0x40, 0x80, 0x100, 0x200, 0x1000
KEY_VERSION = 2
HANDSHAKE_INFO = {
    1: KEY_VERSION | KEY_PAIRWISE | KEY_ACK,
    2: KEY_VERSION | KEY_PAIRWISE | KEY_MIC,
    3: KEY_VERSION | KEY_PAIRWISE | KEY_INSTALL | KEY_ACK | KEY_MIC | KEY_SECURE | KEY_ENCRYPTED,
    4: KEY_VERSION | KEY_PAIRWISE | KEY_MIC | KEY_SECURE,
}
LLC_SNAP_EAPOL = bytes.fromhex("aaaa03000000888e")


def frequency(band, channel):
    if band == BAND_24:
        return 2484 if channel == 14 else 2407 + 5 * channel
    return 5000 + 5 * channel


def radiotap(band, channel, rssi):
    """The export's 15-byte radiotap header: Flags (no FCS), Channel, dBm antenna signal."""
    flags = 0x0080 if band == BAND_24 else 0x0100
    return struct.pack("<BBHIBxHHb", 0, 0, 15, 0x2A, 0, frequency(band, channel), flags, rssi)


def mac(rng, oui):
    return oui + ":" + ":".join(f"{rng.randrange(256):02x}" for _ in range(3))


def random_mac(rng, local=False):
    """A unicast address; `local` sets the locally administered bit, as randomized clients do."""
    first = rng.randrange(256) & 0xFC | (0x02 if local else 0)
    return ":".join(f"{b:02x}" for b in [first] + [rng.randrange(256) for _ in range(5)])


def random_bytes(rng, n):
    return bytes(rng.randrange(256) for _ in range(n))


class Pinned:
    """A radio that stays on one channel."""

    def __init__(self, band, channel):
        self.band, self.channel = band, channel

    def hears(self, band, channel, t):
        return band == self.band and channel == self.channel


class Hopping:
    """A radio sweeping `channels` of one band with 100 ms dwells."""

    def __init__(self, band, channels, phase=0.0):
        self.band, self.channels, self.phase = band, channels, phase

    def channel_at(self, t):
        return self.channels[int(math.floor((t - START - self.phase) / DWELL)) % len(self.channels)]

    def next_dwell(self, channel, after):
        """The start of the radio's first dwell on `channel` at or after `after`."""
        step = math.ceil((after - START - self.phase) / DWELL)
        while self.channels[step % len(self.channels)] != channel:
            step += 1
        return START + self.phase + step * DWELL

    def hears(self, band, channel, t):
        return band == self.band and self.channel_at(t) == channel


class Air:
    """What is sent, in time order, and what the kit's radios capture of it."""

    def __init__(self, rng, radios):
        self.rng = rng
        self.radios = radios
        self.queue = []
        self.order = 0
        self.records = []

    def at(self, t, action):
        heapq.heappush(self.queue, (t, self.order, action))
        self.order += 1

    def heard(self, band, channel, t):
        return any(r.hears(band, channel, t) for r in self.radios)

    def send(self, t, band, channel, rssi, build):
        """Captures the frame `build()` makes, when a radio hears it; one copy only."""
        if not self.heard(band, channel, t):
            return
        level = max(-95, min(-20, round(rssi + self.rng.gauss(0, 2))))
        self.records.append((t, band, channel, level, bytes(build())))

    def run(self, until):
        while self.queue and self.queue[0][0] < until:
            t, _, action = heapq.heappop(self.queue)
            action(t)

    def write(self, path):
        out = bytearray(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 127))
        for t, band, channel, rssi, mpdu in sorted(self.records, key=lambda r: r[0]):
            micros = round(t * 1e6)
            packet = radiotap(band, channel, rssi) + mpdu
            out += struct.pack("<IIII", micros // 1_000_000, micros % 1_000_000, len(packet), len(packet)) + packet
        path.write_bytes(bytes(out))
        return len(self.records), len(out)


def duration(micros):
    """The Duration field's value for scapy, which writes it big-endian."""
    return ((micros & 0xFF) << 8) | (micros >> 8)


class Transmitter:
    """Anything with an address that sends: one sequence counter for its management and plain frames, one per
    traffic identifier for its QoS data, as a real station keeps them."""

    def __init__(self, air, addr, band, channel, rssi):
        self.air, self.addr, self.band, self.channel, self.rssi = air, addr, band, channel, rssi
        self.seq = air.rng.randrange(4096)
        self.tid_seq = {}

    def send(self, t, build, tid=None):
        """Sends what build(seq) makes, spending a sequence number whether or not it is heard."""
        if tid is None:
            seq, self.seq = self.seq, (self.seq + 1) % 4096
        else:
            seq = self.tid_seq.get(tid, 0)
            self.tid_seq[tid] = (seq + 1) % 4096
        self.air.send(t, self.band, self.channel, self.rssi, lambda: build(seq))

    def header(self, subtype, addr1, addr3, seq, ftype=0, flags=0):
        return Dot11(type=ftype, subtype=subtype, FCfield=flags, ID=duration(314 if ftype == 0 else 44),
                     addr1=addr1, addr2=self.addr, addr3=addr3, SC=seq << 4)


def eapol_key(message, replay, nonce, rng, key_data=b""):
    info = HANDSHAKE_INFO[message]
    mic = random_bytes(rng, 16) if info & KEY_MIC else bytes(16)
    key_length = 16 if message in (1, 3) else 0
    body = struct.pack(">BHHQ", 2, info, key_length, replay) + nonce + bytes(16 + 8 + 8) + mic
    body += struct.pack(">H", len(key_data)) + key_data
    return LLC_SNAP_EAPOL + struct.pack(">BBH", 2, 3, len(body)) + body


def protected_payload(rng, size):
    """A CCMP header, `size` bytes of ciphertext and the MIC."""
    pn = rng.randrange(1 << 16)
    return struct.pack("<BBBB", pn & 0xFF, pn >> 8, 0, 0x20) + bytes(4) + random_bytes(rng, size) + random_bytes(rng, 8)


class AP(Transmitter):
    """An access point: beacons from its TSF, and the answers a network gives."""

    def __init__(self, air, bssid, ssid, band, channel, security="wpa2", rssi=-60, uptime=None, hidden=False):
        super().__init__(air, bssid, band, channel, rssi)
        self.ssid, self.security, self.hidden = ssid, security, hidden
        # When its TSF was zero: up for hours to weeks.
        self.boot = START - (uptime if uptime is not None else air.rng.uniform(3600, 30 * 86400))
        self.extra = None  # elements added to each beacon: a function of the beacon's time
        self.on_air_until = 0.0
        self.dtim = 0

    def tsf(self, t):
        return max(0, round((t - self.boot) * 1e6))

    def capabilities(self):
        flags = ["ESS"]
        if self.band == BAND_24:
            flags += ["short-slot", "short-preamble"]
        if self.security != "open":
            flags.append("privacy")
        return "+".join(flags)

    def elements(self, ssid, with_tim):
        elts = Dot11Elt(ID=0, info=ssid.encode())
        elts /= Dot11Elt(ID=1, info=RATES_24 if self.band == BAND_24 else RATES_5)
        if self.band == BAND_24:
            elts /= Dot11Elt(ID=3, info=bytes([self.channel]))
        if with_tim:
            elts /= Dot11Elt(ID=5, info=bytes([self.dtim, 3, 0, 0]))
        if self.band == BAND_24:
            elts /= Dot11Elt(ID=50, info=EXT_RATES_24)
        rsn = SECURITY_RSN[self.security]
        if rsn is not None:
            elts /= Dot11Elt(ID=48, info=rsn)
        return elts

    def beacon_frame(self, t, seq):
        body = self.elements("" if self.hidden else self.ssid, with_tim=True)
        if self.extra is not None:
            extra = self.extra(t)
            if extra is not None:
                body /= extra
        return (self.header(8, BROADCAST, self.addr, seq) /
                Dot11Beacon(timestamp=self.tsf(t), beacon_interval=BEACON_INTERVAL_TU, cap=self.capabilities()) /
                body)

    def beacon_on(self, start, until):
        """Beacons at every TBTT of its TSF in [start, until), each a little late for channel access."""
        self.on_air_until = until
        first = self.boot + math.ceil(self.tsf(start) / 1e6 / BEACON_INTERVAL) * BEACON_INTERVAL
        self.air.at(first + self.air.rng.uniform(0.0002, 0.003), self._beacon)

    def _beacon(self, t):
        if t >= self.on_air_until:
            return
        self.dtim = (self.dtim - 1) % 3  # counts down to the DTIM beacon
        self.send(t, lambda seq: self.beacon_frame(t, seq))
        tbtt = self.boot + math.floor((t - self.boot) / BEACON_INTERVAL + 1) * BEACON_INTERVAL
        self.air.at(tbtt + self.air.rng.uniform(0.0002, 0.003), self._beacon)

    def probe_response(self, t, station, ssid=None):
        self.send(t, lambda seq: self.header(5, station, self.addr, seq) /
                  Dot11ProbeResp(timestamp=self.tsf(t), beacon_interval=BEACON_INTERVAL_TU,
                                 cap=self.capabilities()) /
                  self.elements(ssid or self.ssid, with_tim=False))

    def auth_response(self, t, station):
        self.send(t, lambda seq: self.header(11, station, self.addr, seq) / Dot11Auth(algo=0, seqnum=2, status=0))

    def assoc_response(self, t, station, aid, reassoc=False):
        layer = Dot11ReassoResp if reassoc else Dot11AssoResp
        self.send(t, lambda seq: self.header(3 if reassoc else 1, station, self.addr, seq) /
                  layer(cap=self.capabilities(), status=0, AID=0xC000 | aid) /
                  Dot11Elt(ID=1, info=RATES_24 if self.band == BAND_24 else RATES_5))

    def deauth(self, t, station, reason):
        self.send(t, lambda seq: self.header(12, station, self.addr, seq) / Dot11Deauth(reason=reason))

    def eapol(self, t, station, message, replay, nonce):
        self.send(t, lambda seq: self.header(8, station, self.addr, seq, ftype=2, flags=FROM_DS) / Dot11QoS(TID=7) /
                  eapol_key(message, replay, nonce, self.air.rng,
                            random_bytes(self.air.rng, 56) if message == 3 else b""), tid=7)

    def data(self, t, station, size):
        self.send(t, lambda seq: self.header(8, station, self.addr, seq, ftype=2, flags=FROM_DS | PROTECTED) /
                  Dot11QoS(TID=0) / protected_payload(self.air.rng, size), tid=0)


class Station(Transmitter):
    """A client: scans, joins access points and exchanges data."""

    def __init__(self, air, addr, band, channel, rssi=-62):
        super().__init__(air, addr, band, channel, rssi)

    def tune(self, ap):
        self.band, self.channel = ap.band, ap.channel

    def probe_request(self, t, ssid=""):
        rates = RATES_24 if self.band == BAND_24 else RATES_5
        self.send(t, lambda seq: self.header(4, BROADCAST, BROADCAST, seq) / Dot11ProbeReq() /
                  Dot11Elt(ID=0, info=ssid.encode()) / Dot11Elt(ID=1, info=rates))

    def auth_request(self, t, ap):
        self.send(t, lambda seq: self.header(11, ap.addr, ap.addr, seq) / Dot11Auth(algo=0, seqnum=1, status=0))

    def assoc_request(self, t, ap, previous=None):
        rates = RATES_24 if ap.band == BAND_24 else RATES_5
        rsn = SECURITY_RSN[ap.security]

        def build(seq):
            if previous is None:
                body = self.header(0, ap.addr, ap.addr, seq) / Dot11AssoReq(cap=ap.capabilities(), listen_interval=10)
            else:
                body = (self.header(2, ap.addr, ap.addr, seq) /
                        Dot11ReassoReq(cap=ap.capabilities(), listen_interval=10, current_AP=previous.addr))
            body /= Dot11Elt(ID=0, info=ap.ssid.encode()) / Dot11Elt(ID=1, info=rates)
            if rsn is not None:
                body /= Dot11Elt(ID=48, info=rsn)
            return body

        self.send(t, build)

    def eapol(self, t, ap, message, replay, nonce):
        key_data = Dot11Elt(ID=48, info=RSN_PSK).build() if message == 2 else b""
        self.send(t, lambda seq: self.header(8, ap.addr, ap.addr, seq, ftype=2, flags=TO_DS) / Dot11QoS(TID=7) /
                  eapol_key(message, replay, nonce, self.air.rng, key_data), tid=7)

    def data(self, t, ap, size):
        self.send(t, lambda seq: self.header(8, ap.addr, ap.addr, seq, ftype=2, flags=TO_DS | PROTECTED) /
                  Dot11QoS(TID=0) / protected_payload(self.air.rng, size), tid=0)


def join(air, station, ap, t, previous=None):
    """Open authentication, (re)association and the whole 4-way handshake, a few ms apart; returns its end."""
    rng = air.rng
    station.tune(ap)
    aid = rng.randrange(1, 200)
    replay = rng.randrange(1, 1000)
    anonce, snonce = random_bytes(rng, 32), random_bytes(rng, 32)
    steps = [
        lambda u: station.auth_request(u, ap),
        lambda u: ap.auth_response(u, station.addr),
        lambda u: station.assoc_request(u, ap, previous),
        lambda u: ap.assoc_response(u, station.addr, aid, reassoc=previous is not None),
        lambda u: ap.eapol(u, station.addr, 1, replay, anonce),
        lambda u: station.eapol(u, ap, 2, replay, snonce),
        lambda u: ap.eapol(u, station.addr, 3, replay + 1, anonce),
        lambda u: station.eapol(u, ap, 4, replay + 1, bytes(32)),
    ]
    for step in steps:
        air.at(t, step)
        t += rng.uniform(0.0008, 0.004)
    return t


def traffic(air, station, ap, start, until, rate):
    """Protected data both ways, `rate` frames a second on average."""
    rng = air.rng
    t = start + rng.expovariate(rate)
    while t < until:
        if rng.random() < 0.6:
            air.at(t, lambda u: ap.data(u, station.addr, rng.randrange(40, 160)))
        else:
            air.at(t, lambda u: station.data(u, ap, rng.randrange(20, 80)))
        t += rng.expovariate(rate)


def kit_24(*channels):
    return [Pinned(BAND_24, c) for c in channels]


def survey_kit():
    """Two survey radios sweeping the 2.4 GHz and the 5 GHz channels."""
    return [Hopping(BAND_24, CHANNELS_24), Hopping(BAND_5, CHANNELS_5, phase=0.05)]


# ----------------------------------------------------------------------------
# Attacks: the label is the reason the host must report.

# deauth_flood: an access point with a client on channel 6; after 5 s an
# attacker sends 30 broadcast deauthentications in the AP's name (Address 2 =
# the BSSID, reason 7) within 3 s, and the client falls off and scans again.
def deauth_flood(air, rng):
    ap = AP(air, mac(rng, UBIQUITI), "Riverside", BAND_24, 6, rssi=-52)
    ap.beacon_on(START, START + 12)
    client = Station(air, mac(rng, INTEL), BAND_24, 6)
    join(air, client, ap, START + 0.4)
    traffic(air, client, ap, START + 0.5, START + 5.2, 8)
    attacker = Transmitter(air, ap.addr, BAND_24, 6, -41)
    for i in range(30):
        t = START + 5.0 + i * 0.1 + rng.uniform(0, 0.004)
        air.at(t, lambda u: attacker.send(u, lambda seq: attacker.header(12, BROADCAST, ap.addr, seq) /
                                          Dot11Deauth(reason=7)))
    for i in range(4):
        air.at(START + 8.6 + i * 1.3, lambda u: client.probe_request(u, "Riverside"))
    air.run(START + 12)


# beacon_flood: a quiet neighbourhood of 20 access points (2 on channels 1
# and 11, 18 on 5 GHz) heard by two survey radios while a third sits on
# channel 6, for 70 s (the detector learns for its first 60 s); then a flood
# tool on channel 6 sends 1,000 beacons from random BSSIDs with random SSIDs
# within 5 s.
def beacon_flood(air, rng):
    air.radios.append(Pinned(BAND_24, 6))
    names = ["Maple", "Orchard", "Kiln", "Quarry", "Heron", "Thistle", "Bramble", "Corrie", "Sable", "Tamsin",
             "Wren", "Fenwick", "Ashby", "Calder", "Dunmore", "Elsworth", "Garrick", "Holm", "Ivel", "Juniper"]
    vendors = [UBIQUITI, TPLINK, NETGEAR, CISCO, ARUBA]
    for i, name in enumerate(names):
        band, channel = (BAND_24, [1, 11][i % 2]) if i < 2 else (BAND_5, CHANNELS_5[(i * 3) % len(CHANNELS_5)])
        ap = AP(air, mac(rng, vendors[i % len(vendors)]), name, band, channel, rssi=rng.randrange(-85, -55))
        ap.beacon_on(START, START + 76)
    flooder = Transmitter(air, random_mac(rng), BAND_24, 6, -38)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    for i in range(1000):
        bssid = random_mac(rng)
        ssid = "".join(rng.choice(alphabet) for _ in range(rng.randrange(6, 13)))
        privacy = rng.random() < 0.3

        def forged(seq, bssid=bssid, ssid=ssid, privacy=privacy):
            return (Dot11(type=0, subtype=8, addr1=BROADCAST, addr2=bssid, addr3=bssid, SC=seq << 4) /
                    Dot11Beacon(timestamp=rng.randrange(1 << 40), beacon_interval=BEACON_INTERVAL_TU,
                                cap="ESS+privacy" if privacy else "ESS") /
                    Dot11Elt(ID=0, info=ssid.encode()) / Dot11Elt(ID=1, info=RATES_24) / Dot11Elt(ID=3, info=b"\x06"))

        air.at(START + 70.0 + i * 0.005 + rng.uniform(0, 0.002), lambda u, f=forged: flooder.send(u, f))
    air.run(START + 76)


# evil_twin: "CorpNet", WPA2, served by two BSSIDs of one vendor on channels 1
# and 11; after 8 s an open BSSID of another vendor (an attacker's adapter)
# starts beaconing "CorpNet" on channel 6, and a client probes for it.
def evil_twin(air, rng):
    for channel in (1, 11):
        AP(air, mac(rng, ARUBA), "CorpNet", BAND_24, channel, rssi=rng.randrange(-70, -55)).beacon_on(START, START + 14)
    twin = AP(air, mac(rng, ALFA), "CorpNet", BAND_24, 6, security="open", rssi=-45, uptime=40.0)
    twin.beacon_on(START + 8, START + 14)
    client = Station(air, random_mac(rng, local=True), BAND_24, 6)
    for i in range(3):
        air.at(START + 9.5 + i * 1.5, lambda u: client.probe_request(u, "CorpNet"))
        air.at(START + 9.5 + i * 1.5 + 0.002, lambda u: twin.probe_response(u, client.addr))
    air.run(START + 14)


# karma: a cafe's access point and an attacker's BSSID on channel 6. Phones
# probe for the networks they remember; the attacker answers every directed
# probe with a probe response for the SSID asked, and wildcard probes with its
# own SSID (12 different SSIDs within 20 s), the cafe only for its own SSID.
def karma(air, rng):
    cafe = AP(air, mac(rng, TPLINK), "Harbour Cafe", BAND_24, 6, security="open", rssi=-58)
    cafe.beacon_on(START, START + 30)
    attacker = AP(air, mac(rng, ALFA), "Free WiFi", BAND_24, 6, security="open", rssi=-47, uptime=900.0)
    attacker.beacon_on(START, START + 30)
    remembered = [["HomeNet-5G", "eduroam", "Harbour Cafe"], ["Airport_Free", "BTWiFi"],
                  ["linksys", "NETGEAR42", "xfinitywifi"], ["TP-Link_3F2A", "linksys"],
                  ["AndroidAP", "Office-Guest", "HomeNet-5G"], ["BTWiFi", "eduroam"]]
    for p, ssids in enumerate(remembered):
        phone = Station(air, random_mac(rng, local=True), BAND_24, 6, rssi=rng.randrange(-70, -55))
        t = START + 2 + p * 3.8
        for ssid in ssids:
            air.at(t, lambda u, s=ssid, ph=phone: ph.probe_request(u, s))
            air.at(t + 0.003, lambda u, s=ssid, ph=phone: attacker.probe_response(u, ph.addr, s))
            if ssid == cafe.ssid:
                air.at(t + 0.005, lambda u, ph=phone: cafe.probe_response(u, ph.addr))
            t += rng.uniform(0.02, 0.05)
        air.at(t, lambda u, ph=phone: ph.probe_request(u))
        air.at(t + 0.002, lambda u, ph=phone: cafe.probe_response(u, ph.addr))
        air.at(t + 0.004, lambda u, ph=phone: attacker.probe_response(u, ph.addr))
    air.run(START + 30)


def join_flood(air, rng, send_request):
    """An access point on channel 6 and 200 requests from random addresses within 5 s, after 4 s of quiet."""
    ap = AP(air, mac(rng, TPLINK), "Lindenhof", BAND_24, 6, rssi=-55)
    ap.beacon_on(START, START + 11)
    for i in range(200):
        forged = Station(air, random_mac(rng), BAND_24, 6, rssi=-40)
        air.at(START + 4.0 + i * 0.025 + rng.uniform(0, 0.01), lambda u, s=forged: send_request(u, s, ap))
    air.run(START + 11)


# auth_flood: open-system authentication requests (algorithm 0, transaction 1)
# to one access point from 200 random source addresses within 5 s; the AP
# answers each.
def auth_flood(air, rng):
    def request(t, station, ap):
        station.auth_request(t, ap)
        air.at(t + 0.001, lambda u: ap.auth_response(u, station.addr))

    join_flood(air, rng, request)


# assoc_flood: association requests to one access point from 200 random
# source addresses within 5 s; the AP drops them unanswered (it never
# authenticated those stations).
def assoc_flood(air, rng):
    join_flood(air, rng, lambda t, station, ap: station.assoc_request(t, ap))


# spoofed_mgmt: an access point beaconing on channel 6 with its own sequence
# counter and two clients; after 6 s, 20 deauthentications in its name
# (Address 2 = its BSSID) with random sequence numbers within 5 s.
def spoofed_mgmt(air, rng):
    ap = AP(air, mac(rng, UBIQUITI), "Kestrel", BAND_24, 6, rssi=-50)
    ap.beacon_on(START, START + 14)
    clients = [Station(air, mac(rng, vendor), BAND_24, 6) for vendor in (INTEL, APPLE)]
    for i, client in enumerate(clients):
        join(air, client, ap, START + 0.5 + i * 0.7)
        traffic(air, client, ap, START + 2, START + 6.5, 5)
    forger = Transmitter(air, ap.addr, BAND_24, 6, -43)
    for i in range(20):
        target = clients[i % 2].addr if i % 3 else BROADCAST

        def forged(_seq, target=target):
            return forger.header(12, target, ap.addr, rng.randrange(4096)) / Dot11Deauth(reason=7)

        air.at(START + 6.0 + i * 0.24 + rng.uniform(0, 0.02), lambda u, f=forged: forger.send(u, f))
    air.run(START + 14)


def forged_switch(air, rng, announced):
    """An access point on channel 6; from 8 s to 13 s a forger sends, 10-40 ms after each of its beacons, a copy
    (its TSF read on, its sequence number repeated) carrying a Channel Switch Announcement for `announced`."""
    ap = AP(air, mac(rng, NETGEAR), "Meridian", BAND_24, 6, rssi=-57)
    ap.beacon_on(START, START + 15)
    forger = Transmitter(air, ap.addr, BAND_24, 6, -44)
    csa = Dot11Elt(ID=37, info=bytes([1, announced, 1]))

    def copy(t):
        replayed = (ap.seq - 1) % 4096  # the AP sends nothing but beacons
        forger.send(t, lambda _seq: ap.beacon_frame(t, replayed) / csa)

    tbtt = ap.boot + math.ceil((START + 8 - ap.boot) / BEACON_INTERVAL) * BEACON_INTERVAL
    while tbtt < START + 13:
        air.at(tbtt + rng.uniform(0.01, 0.04), copy)
        tbtt += BEACON_INTERVAL
    air.run(START + 15)


# channel_switch: an access point's own beacons on channel 6 go on while
# forged beacons of its BSSID, interleaved with them for 5 s, announce a
# switch to channel 11.
def channel_switch(air, rng):
    forged_switch(air, rng, 11)


# channel_switch_outside_plan: the same forgery announcing channel 14, which
# the 2.4 GHz plan does not allow.
def channel_switch_outside_plan(air, rng):
    forged_switch(air, rng, 14)


# cloned_ap: an access point beaconing on channel 6 (up nine days); after 3 s
# a second device beacons as the same BSSID and SSID from a TSF two hours in,
# the two interleaved for 10 s.
def cloned_ap(air, rng):
    bssid = mac(rng, UBIQUITI)
    real = AP(air, bssid, "Larkspur", BAND_24, 6, rssi=-60, uptime=9 * 86400 + 1234.5)
    real.beacon_on(START, START + 13)
    clone = AP(air, bssid, "Larkspur", BAND_24, 6, rssi=-46, uptime=7200.0 + 0.031)
    clone.beacon_on(START + 3, START + 13)
    air.run(START + 13)


# security_downgrade: an access point beaconing WPA2 on channel 6 for 20 s,
# then the same BSSID (TSF and sequence numbers going on) beaconing open.
def security_downgrade(air, rng):
    ap = AP(air, mac(rng, TPLINK), "Birchwood", BAND_24, 6, rssi=-54)
    ap.beacon_on(START, START + 30)
    air.at(START + 20, lambda u: setattr(ap, "security", "open"))
    air.run(START + 30)


# handshake_harvest: twelve access points on channels 1, 6 and 11, each
# answering; one station hops between them and authenticates to all twelve
# (0.45 s apart), associates and takes the first handshake message, never
# answering it.
def handshake_harvest(air, rng):
    vendors = [UBIQUITI, TPLINK, NETGEAR, CISCO]
    names = ["Alder", "Birk", "Cedar", "Damson", "Elm", "Fir", "Gean", "Hazel", "Ilex", "Jacaranda", "Kowhai",
             "Linden"]
    aps = []
    for i, name in enumerate(names):
        ap = AP(air, mac(rng, vendors[i % 4]), name, BAND_24, [1, 6, 11][i % 3], rssi=rng.randrange(-75, -50))
        ap.beacon_on(START, START + 6.5)
        aps.append(ap)
    harvester = Station(air, random_mac(rng, local=True), BAND_24, 1, rssi=-42)
    for i, ap in enumerate(aps):
        t = START + 0.8 + i * 0.45

        def attempt(u, ap=ap):
            harvester.tune(ap)
            harvester.auth_request(u, ap)
            air.at(u + 0.001, lambda v: ap.auth_response(v, harvester.addr))
            air.at(u + 0.003, lambda v: harvester.assoc_request(v, ap))
            air.at(u + 0.005, lambda v: ap.assoc_response(v, harvester.addr, 1 + rng.randrange(50)))
            air.at(u + 0.008, lambda v: ap.eapol(v, harvester.addr, 1, 1, random_bytes(rng, 32)))

        air.at(t, attempt)
    air.run(START + 6.5)


# handshake_harvest_unanswered: an access point on channel 6 sends message 1
# of the 4-way handshake (EAPOL-Key over LLC/SNAP in unprotected data frames
# from the DS) to 15 stations, 1.2 s apart, each retried three times a second
# apart with the next replay counter; no station ever sends message 2.
def handshake_harvest_unanswered(air, rng):
    ap = AP(air, mac(rng, RASPBERRY), "Foxglove", BAND_24, 6, rssi=-49, uptime=600.0)
    ap.beacon_on(START, START + 25)
    for i in range(15):
        station = random_mac(rng, local=True)
        anonce = random_bytes(rng, 32)
        replay = rng.randrange(1, 100)
        for attempt in range(4):
            air.at(START + 2 + i * 1.2 + attempt * 1.0,
                   lambda u, s=station, r=replay + attempt, n=anonce: ap.eapol(u, s, 1, r, n))
    air.run(START + 25)


# ----------------------------------------------------------------------------
# Benign look-alikes: none of the newer detectors may fire, and no evil twin of
# high confidence.

# campus: one WPA2 SSID served by 40 BSSIDs of one vendor block, 20 on
# channels 1/6/11 and 20 on 36-48, heard by two survey radios; clients scan
# (wildcard and directed probes, answered by the APs on the channel) and join
# an access point with the whole handshake, then exchange data.
def campus(air, rng):
    aps = []
    for i in range(40):
        band, channel = (BAND_24, [1, 6, 11][i % 3]) if i < 20 else (BAND_5, [36, 40, 44, 48][i % 4])
        bssid = f"{ARUBA}:{0x40 + i // 8:02x}:{(i % 8) * 0x10 + 0x02:02x}:{0x30 + i:02x}"
        aps.append(AP(air, bssid, "Uni-Secure", band, channel, rssi=rng.randrange(-82, -50)))
    for ap in aps:
        ap.beacon_on(START, START + 25)
    radio24, radio5 = air.radios
    for c in range(10):
        ap = aps[rng.randrange(40)]
        radio = radio24 if ap.band == BAND_24 else radio5
        t = radio.next_dwell(ap.channel, START + 1 + c * 2.2) + 0.005
        station = Station(air, random_mac(rng, local=c % 2 == 0), ap.band, ap.channel, rssi=rng.randrange(-70, -50))
        for ssid in ("", "Uni-Secure"):
            air.at(t, lambda u, s=station, n=ssid: s.probe_request(u, n))
            for k, other in enumerate(a for a in aps if a.band == ap.band and a.channel == ap.channel):
                air.at(t + 0.002 + k * 0.0015, lambda u, o=other, s=station: o.probe_response(u, s.addr))
            t += 0.02
        end = join(air, station, ap, t + 0.01)
        traffic(air, station, ap, end, START + 25, 6)
    air.run(START + 25)


# mesh: a home mesh of six nodes of one vendor, each beaconing the same WPA2
# SSID on channel 6 and on channel 44 (a BSSID per band), with four-address
# backhaul data between the nodes on 5 GHz and a client on one node.
def mesh(air, rng):
    nodes = []
    for i in range(6):
        base = [0x50, 0xC7, 0xBF, 0x3A, 0x10 + i, 0x40]
        bssid24 = ":".join(f"{b:02x}" for b in base)
        bssid5 = ":".join(f"{b:02x}" for b in base[:5] + [0x42])
        rssi = rng.randrange(-78, -50)
        node24 = AP(air, bssid24, "Hartley Home", BAND_24, 6, rssi=rssi)
        node5 = AP(air, bssid5, "Hartley Home", BAND_5, 44, rssi=rssi - 4)
        node5.boot = node24.boot
        node24.beacon_on(START, START + 5)
        node5.beacon_on(START, START + 5)
        nodes.append(node5)
    for k in range(100):
        a, b = rng.sample(nodes, 2)
        dst, src = random_mac(rng, local=True), random_mac(rng)

        def backhaul(seq, a=a, b=b, dst=dst, src=src):
            return (Dot11(type=2, subtype=8, FCfield=TO_DS | FROM_DS | PROTECTED, ID=duration(44), addr1=b.addr,
                          addr2=a.addr, addr3=dst, SC=seq << 4, addr4=src) /
                    Dot11QoS(TID=0) / protected_payload(rng, rng.randrange(60, 200)))

        air.at(START + 0.2 + k * 0.042 + rng.uniform(0, 0.01), lambda u, a=a, f=backhaul: a.send(u, f, tid=0))
    client = Station(air, random_mac(rng, local=True), BAND_5, 44)
    end = join(air, client, nodes[2], START + 1.2)
    traffic(air, client, nodes[2], end, START + 5, 8)
    air.run(START + 5)


# roaming: three access points of one vendor serving one WPA2 SSID on
# channels 1, 6 and 11, a radio pinned on each; four clients join the first
# and roam to the second and third in turn (reassociation), each time
# completing messages 1-4 of the handshake, with data in between.
def roaming(air, rng):
    aps = [AP(air, mac(rng, UBIQUITI), "Northgate Office", BAND_24, channel, rssi=-60) for channel in (1, 6, 11)]
    for ap in aps:
        ap.beacon_on(START, START + 18)
    for c in range(4):
        station = Station(air, mac(rng, [INTEL, APPLE, SAMSUNG, INTEL][c]), BAND_24, 1)
        t = START + 1.0 + c * 0.9
        previous = None
        for ap in aps:
            station.tune(ap)
            air.at(t, lambda u, s=station: s.probe_request(u, "Northgate Office"))
            air.at(t + 0.002, lambda u, a=ap, s=station: a.probe_response(u, s.addr))
            end = join(air, station, ap, t + 0.01, previous)
            traffic(air, station, ap, end, end + 4.0, 2)
            previous = ap
            t = end + 4.5 + rng.uniform(0, 0.5)
    air.run(START + 18)


# ap_reboot: an access point beaconing on channel 6 falls silent for 20 s and
# comes back with its TSF restarted near zero and its sequence counter anew;
# its two clients join again. A neighbour beacons throughout.
def ap_reboot(air, rng):
    neighbour = AP(air, mac(rng, NETGEAR), "Pemberton", BAND_24, 6, rssi=-74)
    neighbour.beacon_on(START, START + 40)
    bssid = mac(rng, TPLINK)
    before = AP(air, bssid, "Willow Lane", BAND_24, 6, rssi=-52, uptime=3 * 86400 + 77.0)
    before.beacon_on(START, START + 10)
    after = AP(air, bssid, "Willow Lane", BAND_24, 6, rssi=-52, uptime=-29.93)
    after.seq = 0
    after.beacon_on(START + 30, START + 40)
    for i, vendor in enumerate((APPLE, SAMSUNG)):
        station = Station(air, mac(rng, vendor), BAND_24, 6)
        join(air, station, before, START + 0.6 + i)
        traffic(air, station, before, START + 2, START + 10, 3)
        end = join(air, station, after, START + 31.5 + i * 1.1)
        traffic(air, station, after, end, START + 40, 3)
    air.run(START + 40)


# channel_change: an access point on channel 6 announces a switch to channel
# 11 with a Channel Switch Announcement counting down 10..0 in every beacon,
# then beacons on channel 11 without one; radios sit on both channels, and its
# client follows it.
def channel_change(air, rng):
    air.radios.append(Pinned(BAND_24, 11))
    AP(air, mac(rng, CISCO), "Greyfriars", BAND_24, 11, rssi=-71).beacon_on(START, START + 20)
    ap = AP(air, mac(rng, NETGEAR), "Ashdown", BAND_24, 6, rssi=-55)
    station = Station(air, mac(rng, INTEL), BAND_24, 6)
    join(air, station, ap, START + 0.8)
    first_tbtt = ap.boot + math.ceil((START + 10 - ap.boot) / BEACON_INTERVAL) * BEACON_INTERVAL
    switch_at = first_tbtt + 10.5 * BEACON_INTERVAL

    def countdown(t):
        if t < first_tbtt or t >= switch_at:
            return None
        return Dot11Elt(ID=37, info=bytes([1, 11, max(0, 10 - round((t - first_tbtt) / BEACON_INTERVAL))]))

    ap.extra = countdown
    ap.beacon_on(START, START + 20)
    traffic(air, station, ap, START + 1, switch_at - 0.3, 4)

    def move(t):
        ap.channel = 11
        ap.extra = None
        station.tune(ap)
        traffic(air, station, ap, t + 0.2, START + 20, 4)

    air.at(switch_at, move)
    air.run(START + 20)


# hidden_network: an access point on channel 6 beacons with an empty SSID and
# answers only the clients that probe for its real SSID, with probe responses
# carrying it; they join it. A visible neighbour answers the wildcard probes.
def hidden_network(air, rng):
    hidden = AP(air, mac(rng, UBIQUITI), "Zephyr-Lab", BAND_24, 6, rssi=-56, hidden=True)
    hidden.beacon_on(START, START + 20)
    visible = AP(air, mac(rng, TPLINK), "Quayside", BAND_24, 6, rssi=-68)
    visible.beacon_on(START, START + 20)
    for c in range(3):
        station = Station(air, mac(rng, [APPLE, INTEL, SAMSUNG][c]), BAND_24, 6)
        t = START + 2 + c * 4.3
        air.at(t, lambda u, s=station: s.probe_request(u))
        air.at(t + 0.002, lambda u, s=station: visible.probe_response(u, s.addr))
        air.at(t + 0.02, lambda u, s=station: s.probe_request(u, "Zephyr-Lab"))
        air.at(t + 0.022, lambda u, s=station: hidden.probe_response(u, s.addr))
        end = join(air, station, hidden, t + 0.05)
        traffic(air, station, hidden, end, START + 20, 3)
    air.run(START + 20)


# office: a plain neighbourhood of 50 access points on both bands (a company
# network of four dual-band APs with a WPA2 and an open guest SSID, and the
# shops, flats and printers around it), heard by two survey radios; clients
# probe and exchange data, and a few APs deauthenticate a client of theirs
# (reason 4, inactivity) with the next number of their own sequence counter.
def office(air, rng):
    aps = []
    for i in range(4):
        base = f"{ARUBA}:5c:{0x20 + i:02x}"
        for j, (ssid, security) in enumerate((("Brightwell-Corp", "wpa2"), ("Brightwell-Guest", "open"))):
            aps.append(AP(air, f"{base}:{0x10 + j:02x}", ssid, BAND_24, [1, 6, 11, 6][i], security=security,
                          rssi=rng.randrange(-66, -48)))
            aps.append(AP(air, f"{base}:{0x80 + j:02x}", ssid, BAND_5, [36, 52, 100, 149][i], security=security,
                          rssi=rng.randrange(-72, -54)))
    vendors = [UBIQUITI, TPLINK, NETGEAR, CISCO, HP, SAMSUNG]
    names = ["VM8812345", "SKY4F2A1", "TALKTALK-7D", "Flat 3B", "DIRECT-2C-HP LaserJet", "Greggs-Guest",
             "Costa-Free", "Boots", "PrinterRoom", "Mulberry", "Nook", "Flat 2", "BT-9XQC", "Sparrow",
             "VM0193844", "Plusnet-55", "EE-Hub-8K2", "Linnet", "Dental-Staff", "Barbers", "Ravensworth",
             "Cobbles", "Tilia", "Oast", "Fernlea", "Hawthorn", "Swift-5G", "Pipit", "KarenPhone", "Lomond",
             "Ingle", "Yarrow", "Vetch", "Wharf"]
    for i, name in enumerate(names):
        band = BAND_24 if i < 18 else BAND_5
        channel = [1, 6, 11, 1, 6, 11, 3, 9][i % 8] if band == BAND_24 else CHANNELS_5[(i * 7) % len(CHANNELS_5)]
        security = "open" if name in ("Greggs-Guest", "Costa-Free", "Boots") else (
            "wpa3" if i % 9 == 4 else "wpa2")
        aps.append(AP(air, mac(rng, vendors[i % len(vendors)]), name, band, channel, security=security,
                      rssi=rng.randrange(-88, -60)))
    for ap in aps:
        ap.beacon_on(START, START + 25)
    radio24, radio5 = air.radios

    def answered_probe(t, station):
        station.probe_request(t)
        nearby = [a for a in aps if (a.band, a.channel) == (station.band, station.channel)]
        for k, a in enumerate(nearby[:4]):
            air.at(t + 0.002 + k * 0.0015, lambda u, a=a: a.probe_response(u, station.addr))

    for c in range(14):
        ap = aps[rng.randrange(len(aps))]
        station = Station(air, random_mac(rng, local=c % 3 != 0), ap.band, ap.channel, rssi=rng.randrange(-75, -50))
        station.tune(ap)
        traffic(air, station, ap, START, START + 25, 6)
        for _ in range(3):
            air.at(START + rng.uniform(0, 25), lambda u, s=station: answered_probe(u, s))
    # A deauthentication 3.5 ms after a beacon the radio hears, so that its
    # number follows the counter the capture shows.
    for ap in rng.sample([a for a in aps if a.security != "open"], 4):
        radio = radio24 if ap.band == BAND_24 else radio5
        t = radio.next_dwell(ap.channel, START + rng.uniform(6, 22))
        tbtt = ap.boot + math.ceil((t - ap.boot) / BEACON_INTERVAL) * BEACON_INTERVAL
        while tbtt + 0.004 >= t + DWELL:
            t = radio.next_dwell(ap.channel, t + DWELL)
            tbtt = ap.boot + math.ceil((t - ap.boot) / BEACON_INTERVAL) * BEACON_INTERVAL
        station = random_mac(rng, local=True)
        air.at(tbtt + 0.0035, lambda u, a=ap, s=station: a.deauth(u, s, 4))
    air.run(START + 25)


# (file name, label, scenario, the kit of radios, seed)
SCENARIOS = [
    ("deauth_flood", "deauth_flood", deauth_flood, lambda: kit_24(6), 1),
    ("beacon_flood", "beacon_flood", beacon_flood, survey_kit, 2),
    ("evil_twin", "evil_twin", evil_twin, lambda: kit_24(1, 6, 11), 3),
    ("karma", "karma", karma, lambda: kit_24(6), 4),
    ("auth_flood", "auth_flood", auth_flood, lambda: kit_24(6), 5),
    ("assoc_flood", "assoc_flood", assoc_flood, lambda: kit_24(6), 6),
    ("spoofed_mgmt", "spoofed_mgmt", spoofed_mgmt, lambda: kit_24(6), 7),
    ("channel_switch", "channel_switch", channel_switch, lambda: kit_24(6), 8),
    ("channel_switch_outside_plan", "channel_switch", channel_switch_outside_plan, lambda: kit_24(6), 9),
    ("cloned_ap", "cloned_ap", cloned_ap, lambda: kit_24(6), 10),
    ("security_downgrade", "security_downgrade", security_downgrade, lambda: kit_24(6), 11),
    ("handshake_harvest", "handshake_harvest", handshake_harvest, lambda: kit_24(1, 6, 11), 12),
    ("handshake_harvest_unanswered", "handshake_harvest", handshake_harvest_unanswered, lambda: kit_24(6), 13),
    ("campus", "-", campus, survey_kit, 14),
    ("mesh", "-", mesh, lambda: [Pinned(BAND_24, 6), Pinned(BAND_5, 44)], 15),
    ("roaming", "-", roaming, lambda: kit_24(1, 6, 11), 16),
    ("ap_reboot", "-", ap_reboot, lambda: kit_24(6), 17),
    ("channel_change", "-", channel_change, lambda: kit_24(6), 18),
    ("hidden_network", "-", hidden_network, lambda: kit_24(6), 19),
    ("office", "-", office, survey_kit, 20),
]

LABELS_HEADER = """\
# <capture> <reason>: replaying the capture must raise at least one incident of that reason.
# <capture> -: a benign look-alike; replaying it must raise none of the newer detectors' reasons
# (beacon_flood, karma, auth_flood, assoc_flood, spoofed_mgmt, channel_switch, cloned_ap,
# security_downgrade, handshake_harvest) and no evil_twin of high confidence.
"""


def main():
    repo = pathlib.Path(__file__).resolve().parents[2]
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else repo / "tests/corpus"
    captures = out / "captures"
    captures.mkdir(parents=True, exist_ok=True)
    labels = [LABELS_HEADER]
    for name, label, scenario, radios, seed in SCENARIOS:
        rng = random.Random(seed)
        air = Air(rng, radios())
        scenario(air, rng)
        frames, size = air.write(captures / f"{name}.pcap")
        labels.append(f"{name}.pcap {label}\n")
        print(f"{name}.pcap: {frames} frames, {size} bytes")
    (out / "labels.txt").write_text("".join(labels))


if __name__ == "__main__":
    main()
