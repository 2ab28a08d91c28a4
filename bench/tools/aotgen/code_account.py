#!/usr/bin/env python3
"""Where the host code of a translated program goes.

Compiles a copy of each generated shard in which every word's barrier and
the parts' shared labels carry an assembler label (no code changes: the
sizes match the real build's, which the script prints beside them), then
maps every host instruction of the objects to the guest instruction kind of
the slot it lies in, or to the part's own code (prologue and switch, the
exits, the shared slow call, the register jump), the unit's helpers and
alignment padding.

    code_account.py GENERATED_DIR GUEST_WORDS [--root REPO] [--cxx c++] [--shapes]

GENERATED_DIR holds aot_shard_NN.cpp (for example
build-release/bench/tools/aotgen/aot_game_scale_straight_64k_aot);
GUEST_WORDS is the guest code in words (16384 for 64 KiB). --shapes also
prints the commonest host instruction forms of each kind.
"""

import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

SLOT = re.compile(r'^\s*(s\d+):$')
SHARED = re.compile(r'^\s*(leave_part|slow_access|register_jump):$')
PART = re.compile(r'^(?:KESTLE_AOT_NO_HOISTING )?(?:\[\[[^\]]*\]\] )*u64 unit_(\d+)_part_(\d+)\(.*\{$')
BARRIER = 'asm volatile("" ::: "memory");'
KIND = re.compile(r'// 0x[0-9A-F]+u: 0x[0-9A-F]+u (\S+)')


def mark(source, target):
    """The shard with labels; returns {(unit, slot): kind}."""
    lines = source.read_text().split('\n')
    unit = 'x'
    kinds = {}
    out = []
    pending = None
    for i, line in enumerate(lines):
        m = PART.match(line)
        if m:
            unit = m.group(1)
        if pending:
            k = KIND.search(line)
            if k:
                kinds[pending] = k.group(1)
                pending = None
        m = SLOT.match(line)
        if m and i + 1 < len(lines) and lines[i + 1].strip() == BARRIER:
            lines[i + 1] = lines[i + 1].replace('asm volatile("" :::', 'asm volatile("vmark_%s_%s_%%=:" :::' % (unit, m.group(1)))
            pending = (unit, m.group(1))
        out.append(line)
        if m and i + 1 < len(lines) and lines[i + 1].strip() == '{':
            # A word without a barrier of its own (a branch that tests the
            # word before it): a mark that keeps nothing from moving.
            out.append('asm volatile("vmark_%s_%s_%%=:" ::);' % (unit, m.group(1)))
            pending = (unit, m.group(1))
        m = SHARED.match(line)
        if m:
            out.append('asm volatile("vmark_%s_%s_%%=:" ::);' % (unit, m.group(1)))
    target.write_text('\n'.join(out))
    return kinds


def text_bytes(obj):
    total = 0
    for line in subprocess.run(['readelf', '-SW', obj], capture_output=True, text=True).stdout.split('\n'):
        if ' AX ' in line:
            total += int(re.sub(r'^\s*\[\s*\d+\]\s*', '', line).split()[4], 16)
    return total


def shape(text):
    text = re.sub(r'#.*|<[^>]*>', '', text).strip()
    text = re.sub(r'\b[0-9a-f]{4,}\b', 'ADDR', text)
    text = re.sub(r'\$0x[0-9a-f]+', '$imm', text)
    return re.sub(r'-?0x[0-9a-f]+\(', 'd(', text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('generated')
    ap.add_argument('guest_words', type=int)
    ap.add_argument('--root', default=str(pathlib.Path(__file__).resolve().parents[3]))
    ap.add_argument('--cxx', default='c++')
    ap.add_argument('--flags', default='-O3 -DNDEBUG -ffp-contract=off -fno-fast-math -std=c++20')
    ap.add_argument('--shapes', action='store_true')
    args = ap.parse_args()
    shards = sorted(pathlib.Path(args.generated).glob('aot_shard_*.cpp'))
    if not shards:
        sys.exit('no shards in ' + args.generated)
    bytes_of = collections.Counter()
    shapes = collections.defaultdict(collections.Counter)
    slots = collections.Counter()
    with tempfile.TemporaryDirectory() as tmp:
        kinds = {}
        objs = []
        procs = []
        for shard in shards:
            marked = pathlib.Path(tmp) / shard.name
            kinds.update(mark(shard, marked))
            obj = str(marked.with_suffix('.o'))
            objs.append(obj)
            procs.append(subprocess.Popen([args.cxx, '-I' + args.root] + args.flags.split() + ['-c', str(marked), '-o', obj]))
        if any(p.wait() != 0 for p in procs):
            sys.exit('compiling the marked shards failed')
        for k in kinds.values():
            slots[k] += 1
        header = re.compile(r'^[0-9a-f]+ <(.*)>:$')
        insn = re.compile(r'^\s+[0-9a-f]+:\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$')
        for obj in objs:
            region = '?'
            cold = False
            dump = subprocess.run(['objdump', '-d', '-w', '-C', obj], capture_output=True, text=True).stdout
            for line in dump.split('\n'):
                if line.startswith('Disassembly of section'):
                    cold = 'unlikely' in line
                    continue
                m = header.match(line)
                if m:
                    name = m.group(1)
                    mm = re.match(r'vmark_(\d+)_(\w+?)_\d+$', name)
                    if mm and re.fullmatch(r"s\d+", mm.group(2)):
                        region = "slot " + kinds.get((mm.group(1), mm.group(2)), "?")
                    elif mm:
                        region = 'part ' + mm.group(2)
                    elif '_part_' in name:
                        region = 'part prologue, switch' + (' (cold: slow calls)' if cold else '')
                    else:
                        f = re.search(r'unit_\d+_(\w+)\(', name)
                        region = 'unit helper ' + (f.group(1) if f else 'wrapper, entry, registration')
                    continue
                m = insn.match(line)
                if not m:
                    continue
                size = len(m.group(1).split())
                key = region
                if re.match(r'(nop|xchg\s+%ax,%ax|data16|cs nopw)', m.group(2).strip()):
                    key = 'alignment padding'
                bytes_of[key] += size
                shapes[key][shape(m.group(2))] += size
        built = sum(text_bytes(o) for o in objs)
    total = sum(bytes_of.values())
    print('host code %d bytes (objects with labels: %d), %.2f per guest instruction' %
          (total, built, total / args.guest_words))
    for key, size in sorted(bytes_of.items(), key=lambda kv: -kv[1]):
        count = slots[key[5:]] if key.startswith('slot ') else 0
        each = '  %5d words, %6.2f bytes each' % (count, size / count) if count else ''
        print('%-40s %8d  %5.2f%s' % (key, size, size / args.guest_words, each))
        if args.shapes:
            for text, b in shapes[key].most_common(10):
                print('      %7d  %s' % (b, text))


if __name__ == '__main__':
    main()
