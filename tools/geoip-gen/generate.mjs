#!/usr/bin/env node
// Builds the country rule set that the service carries (data/geoip-ru.json): every
// address range the source assigns to RU, merged and cut into the fewest CIDR prefixes,
// in the engine's source rule-set format version 1.
//
//   cd tools/geoip-gen && npm ci && node generate.mjs [output]
//
// Reads the numeric CSV files ("start,end,CC", inclusive, decimal) of
// @ip-location-db/geo-whois-asn-country; BigInt keeps IPv6 arithmetic exact.

import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const output = resolve(process.argv[2] ?? join(here, '..', '..', 'data', 'geoip-ru.json'));
const COUNTRY = 'RU';

const require = createRequire(import.meta.url);
const pkgJson = require.resolve('@ip-location-db/geo-whois-asn-country/package.json');
const pkgDir = dirname(pkgJson);
const pkg = JSON.parse(readFileSync(pkgJson, 'utf8'));

// Inclusive [start, end] ranges of the country, sorted, with overlapping and touching
// ranges joined: two /25 halves side by side must come out as one /24.
function countryRanges(file, bits) {
  const max = (1n << BigInt(bits)) - 1n;
  const ranges = [];
  const lines = readFileSync(join(pkgDir, file), 'utf8').split('\n');
  lines.forEach((line, i) => {
    if (line.trim() === '') return;
    const [a, b, cc] = line.trim().split(',');
    if (cc !== COUNTRY) return;
    const start = BigInt(a);
    const end = BigInt(b);
    if (start > end || end > max) throw new Error(`${file}:${i + 1}: bad range ${line}`);
    ranges.push([start, end]);
  });
  ranges.sort((x, y) => (x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0));
  const merged = [];
  for (const [start, end] of ranges) {
    const last = merged[merged.length - 1];
    if (last && start <= last[1] + 1n) {
      if (end > last[1]) last[1] = end;
    } else {
      merged.push([start, end]);
    }
  }
  return merged;
}

// The fewest prefixes covering exactly [start, end]: at each step the largest block
// that starts at `start`, is aligned to its size and does not run past `end`.
function toPrefixes(start, end, bits) {
  const out = [];
  while (start <= end) {
    let size = 0;
    while (size < bits && ((start >> BigInt(size)) & 1n) === 0n &&
           start + (1n << BigInt(size + 1)) - 1n <= end) {
      size++;
    }
    out.push([start, bits - size]);
    start += 1n << BigInt(size);
  }
  return out;
}

function formatV4(n) {
  return [24n, 16n, 8n, 0n].map((s) => ((n >> s) & 0xffn).toString()).join('.');
}

// Eight groups of four hex digits, no "::" shortening.
function formatV6(n) {
  const groups = [];
  for (let s = 112n; s >= 0n; s -= 16n) {
    groups.push(((n >> s) & 0xffffn).toString(16).padStart(4, '0'));
  }
  return groups.join(':');
}

// Proves the prefixes cover the merged ranges exactly: re-expanded and re-joined they
// give the same ranges back.
function check(ranges, prefixes, bits, family) {
  const back = [];
  for (const [base, len] of prefixes) {
    const last = base + (1n << BigInt(bits - len)) - 1n;
    const prev = back[back.length - 1];
    if (prev && base <= prev[1]) throw new Error(`${family}: overlapping prefixes`);
    if (prev && base === prev[1] + 1n) prev[1] = last;
    else back.push([base, last]);
  }
  const same = back.length === ranges.length &&
               back.every((r, i) => r[0] === ranges[i][0] && r[1] === ranges[i][1]);
  if (!same) throw new Error(`${family}: prefixes do not cover the ranges exactly`);
}

function family(file, bits, format, name) {
  const ranges = countryRanges(file, bits);
  const prefixes = ranges.flatMap(([s, e]) => toPrefixes(s, e, bits));
  check(ranges, prefixes, bits, name);
  return prefixes.map(([base, len]) => `${format(base)}/${len}`);
}

const v4 = family('geo-whois-asn-country-ipv4-num.csv', 32, formatV4, 'IPv4');
const v6 = family('geo-whois-asn-country-ipv6-num.csv', 128, formatV6, 'IPv6');
const text = JSON.stringify({ version: 1, rules: [{ ip_cidr: [...v4, ...v6] }] });
writeFileSync(output, text);

console.log(`${pkg.name}@${pkg.version} (${pkg.license})`);
console.log(`${output}: ${v4.length + v6.length} prefixes (IPv4 ${v4.length}, ` +
            `IPv6 ${v6.length}), ${Buffer.byteLength(text)} bytes`);
