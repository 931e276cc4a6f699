"""The integrity trailer that files carry, built here from its layout so
that the tests compare what the package writes and accepts with an oracle
of their own: b"TVCK", the member's size and the XXH64 (seed 0) of its
data, both little-endian 64-bit."""
import struct

MASK = (1 << 64) - 1
P1, P2, P3, P4, P5 = (0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9,
                      0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5)


def _rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & MASK


def _round(acc, lane):
    return _rotl((acc + lane * P2) & MASK, 31) * P1 & MASK


def _merge(h, v):
    return ((h ^ _round(0, v)) * P1 + P4) & MASK


def xxh64(data):
    data = bytes(data)
    n, pos = len(data), 0
    if n >= 32:
        v = [(P1 + P2) & MASK, P2, 0, (-P1) & MASK]
        stripes = n // 32
        for i, lane in enumerate(struct.iter_unpack("<Q", data[:stripes * 32])):
            v[i & 3] = _round(v[i & 3], lane[0])
        pos = stripes * 32
        h = (_rotl(v[0], 1) + _rotl(v[1], 7) + _rotl(v[2], 12) + _rotl(v[3], 18)) & MASK
        for lane in v:
            h = _merge(h, lane)
    else:
        h = P5
    h = (h + n) & MASK
    while pos + 8 <= n:
        h = (_rotl(h ^ _round(0, struct.unpack_from("<Q", data, pos)[0]), 27) * P1 + P4) & MASK
        pos += 8
    if pos + 4 <= n:
        h = (_rotl(h ^ (struct.unpack_from("<I", data, pos)[0] * P1 & MASK), 23) * P2 + P3) & MASK
        pos += 4
    for b in data[pos:]:
        h = _rotl(h ^ (b * P5 & MASK), 11) * P1 & MASK
    h ^= h >> 33
    h = h * P2 & MASK
    h ^= h >> 29
    h = h * P3 & MASK
    return h ^ (h >> 32)


def trailer(size, hashed):
    """The trailer recording size bytes and the hash of hashed."""
    return struct.pack("<4sQQ", b"TVCK", size, xxh64(hashed))
