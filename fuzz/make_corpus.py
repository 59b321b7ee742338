#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ (run from anywhere).

The zone seeds embed zone files from the system's tzdata
(/usr/share/zoneinfo), so their bytes follow the installed tzdata version.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def out(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def record(t, ms, lat, lon, ck=0):
    return struct.pack('<IHiiH', t, ms, lat, lon, ck)


RECS = [
    record(1500000000, 250, 123456, 654321, 0x1234),
    record(0, 0, 0, 0),
    record(0xFFFFFFFF, 0xFFFF, -2**31, 2**31 - 1, 0xABCD),
    record(1500000000, 1500, -337512, -1512345),
    record(1234567890, 999, -5, 5),
    record(1711846800, 0, 10000, -10000),   # 2024-03-31 01:00 UTC
    record(1711846799, 999, 1, -1),
    record(1730595600, 500, 899999, -1799999),  # 2024-11-03 01:00 UTC
]


def hexline(addr, data, sep=' ', text=False):
    pairs = sep.join('%02x' % b for b in data)
    tail = ' |' + '.' * len(data) + '|' if text else ' |'
    return ('%08x: ' % addr + pairs + tail).encode()


# ---- dump reader ----------------------------------------------------------
stream = b''.join(RECS) * 2  # 256 bytes: two full lines
full = [stream[i:i + 128] for i in range(0, len(stream), 128)]
out('fuzz_dump_reader', 'two_lines', b'\n'.join(hexline(i * 128, l) for i, l in enumerate(full)) + b'\n')
out('fuzz_dump_reader', 'dense_crlf', b''.join(b'%08x:%s|\r\n' % (i, l.hex().encode()) for i, l in enumerate(full)))
out('fuzz_dump_reader', 'text_column', hexline(0, full[0], text=True) + b'\n' + hexline(128, full[1]))
out('fuzz_dump_reader', 'erased', b':FF ff ff|\n:ff 00|\n: FF 01|\n' + hexline(0, full[0]) + b'\n')
out('fuzz_dump_reader', 'short_long', hexline(0, full[0][:127]) + b'\n' + hexline(127, full[1] + b'\x00') + b'\n')
out('fuzz_dump_reader', 'odd_spans', b'no colon\n|bar first: 00|\n\n: ABC D E12 |\n:12345|\n:|\n:F|\n\r\n\r\r\n')
out('fuzz_dump_reader', 'quoting', b'\t"\\\x7f\xe9\xc3\xa9\xf0\x9f\x98\x80\x00\x07\n' + hexline(0, full[0])[:40])
out('fuzz_dump_reader', 'line_5000', b':' + b'ab' * 2499 + b'|\n')
out('fuzz_dump_reader', 'line_4096', b':' + b'0' * 4094 + b'|\n' + hexline(0, full[0]) + b'\n')
out('fuzz_dump_reader', 'cr_at_4096', b':' + b'1' * 4094 + b'\r\n' + b'x' * 4095 + b'\r' + b'y\n')
out('fuzz_dump_reader', 'empty', b'')
out('fuzz_dump_reader', 'no_final_lf', hexline(0, full[0]))

# ---- command line -----------------------------------------------------------
for i, args in enumerate([
        [], ['in.dump'], ['-o', 'out.txt', 'in.dump'], ['in.dump', '-o', 'out.txt'],
        ['in.dump', 'other.dump'], ['-o=', 'in.dump'], ['-o', '', 'in.dump'], ['-o'],
        ['-x', 'in.dump'], ['-h'], ['-help'], ['--help'], ['---o', 'x'],
        ['--', '-weird'], ['-'], [''], ['-o==x', 'a'], ['--o=b', 'a'], ['-=x'],
        ['--x=1'], ['-o', '-x', 'a'], ['-o', 'a', '-o', 'b', 'c']]):
    out('fuzz_options', 'args_%02d' % i, b'\0'.join(a.encode() for a in args))

# ---- zone files and listing lines ------------------------------------------


def zone_seed(zone, recs):
    return struct.pack('<H', len(zone)) + zone + b''.join(recs)


for name in ['UTC', 'Europe/Berlin', 'America/New_York', 'Australia/Lord_Howe',
             'Asia/Kathmandu', 'Pacific/Apia', 'America/St_Johns', 'Africa/Casablanca']:
    with open('/usr/share/zoneinfo/' + name, 'rb') as f:
        zone = f.read()
    base = name.replace('/', '_')
    out('fuzz_zone_listing', base, zone_seed(zone, RECS))
    if name == 'Europe/Berlin':
        out('fuzz_zone_listing', base + '_cut', zone_seed(zone[:len(zone) // 2], RECS[:2]))
        # Version 1 data only: the header and body before the second header.
        v2 = zone.find(b'TZif', 4)
        out('fuzz_zone_listing', base + '_v1', zone_seed(zone[:v2], RECS))
out('fuzz_zone_listing', 'garbage', zone_seed(b'TZif2' + b'\0' * 40, RECS[:3]))
out('fuzz_zone_listing', 'no_zone', zone_seed(b'', RECS))
