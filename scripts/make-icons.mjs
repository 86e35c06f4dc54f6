#!/usr/bin/env node
// Draws the app icons (web/apple-touch-icon.png, web/icon-256.png, web/icon-512.png):
// a dark navy rounded square holding a 2 x 2 grid of coloured keys labelled Mail, Copy, Mute and Undo.
// Plain Node: shapes are sampled 4 x 4 per pixel and written with a small PNG writer.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const NAVY = [0x0b, 0x17, 0x36];
const INK = [0x0b, 0x17, 0x36];
const KEYS = [
  { label: 'Mail', color: [0x2f, 0x8c, 0xff] },
  { label: 'Copy', color: [0xff, 0xb0, 0x20] },
  { label: 'Mute', color: [0x2f, 0xc7, 0x77] },
  { label: 'Undo', color: [0x9a, 0x7b, 0xff] },
];

// ---- PNG writer ----
const CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function encodePNG(rgba, w, h) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 4 + 1)] = 0; // no filter
    rgba.copy(raw, y * (w * 4 + 1) + 1, y * w * 4, (y + 1) * w * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- Shapes: each answers whether a point lies inside ----
function roundRect(x, y, w, h, r) {
  return (px, py) => {
    if (px < x || py < y || px > x + w || py > y + h) return false;
    const cx = Math.min(Math.max(px, x + r), x + w - r), cy = Math.min(Math.max(py, y + r), y + h - r);
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r;
  };
}

// A bold stroke font for the few letters needed. Units: cap height 10, baseline at y = 10, y down.
function arc(cx, cy, rx, ry, from, to, steps = 24) {
  const pts = [];
  for (let i = 0; i <= steps; i++) {
    const a = ((from + (to - from) * i / steps) * Math.PI) / 180;
    pts.push([cx + rx * Math.cos(a), cy + ry * Math.sin(a)]);
  }
  return pts;
}
const GLYPHS = {
  M: { w: 9, lines: [[[0, 10], [0, 0], [4.5, 6.5], [9, 0], [9, 10]]] },
  a: { w: 5.8, lines: [arc(2.9, 6.6, 2.9, 3.4, 0, 360), [[5.8, 3.2], [5.8, 10]]] },
  i: { w: 0, lines: [[[0, 3.4], [0, 10]], [[0, 0.4], [0, 0.5]]] },
  l: { w: 0, lines: [[[0, 0], [0, 10]]] },
  C: { w: 8, lines: [arc(4.6, 5, 4.6, 5, -45, -315, 36)] },
  o: { w: 6, lines: [arc(3, 6.6, 3, 3.4, 0, 360)] },
  p: { w: 5.8, lines: [[[0, 3.2], [0, 13.5]], arc(2.9, 6.6, 2.9, 3.4, 0, 360)] },
  y: { w: 6, lines: [[[0, 3.2], [3, 10]], [[6, 3.2], [1.6, 13.5]]] },
  u: { w: 5.8, lines: [[[0, 3.2], ...arc(2.9, 7, 2.9, 3, 180, 0)], [[5.8, 3.2], [5.8, 10]]] },
  t: { w: 3.6, lines: [[[1.4, 0.8], [1.4, 10]], [[0, 3.4], [3.6, 3.4]]] },
  e: { w: 6, lines: [[[0, 6.6], [6, 6.6], ...arc(3, 6.6, 3, 3.4, 0, -310)]] },
  U: { w: 8, lines: [[[0, 0], ...arc(4, 6, 4, 4, 180, 0), [8, 0]]] },
  n: { w: 5.8, lines: [[[0, 3.2], [0, 10]], [[0, 10], ...arc(2.9, 6.4, 2.9, 3.2, 180, 360), [5.8, 10]]] },
  d: { w: 5.8, lines: [arc(2.9, 6.6, 2.9, 3.4, 0, 360), [[5.8, 0], [5.8, 10]]] },
};
const STROKE = 2.3, SPACING = 2.6;

// The label as segments, scaled so that the cap height is capH and centred on (cx, cy).
function labelSegments(text, cx, cy, capH) {
  const glyphs = [...text].map((ch) => GLYPHS[ch]);
  const width = glyphs.reduce((s, g) => s + g.w, 0) + SPACING * (glyphs.length - 1);
  const k = capH / 10, segs = [];
  let x = -width / 2;
  for (const g of glyphs) {
    for (const line of g.lines) {
      for (let i = 1; i < line.length; i++) {
        const [x1, y1] = line[i - 1], [x2, y2] = line[i];
        segs.push([cx + (x + x1) * k, cy + (y1 - 5) * k, cx + (x + x2) * k, cy + (y2 - 5) * k]);
      }
    }
    x += g.w + SPACING;
  }
  return { segs, half: (STROKE / 2) * k };
}
function strokes({ segs, half }) {
  const minX = Math.min(...segs.map((s) => Math.min(s[0], s[2]))) - half;
  const maxX = Math.max(...segs.map((s) => Math.max(s[0], s[2]))) + half;
  const minY = Math.min(...segs.map((s) => Math.min(s[1], s[3]))) - half;
  const maxY = Math.max(...segs.map((s) => Math.max(s[1], s[3]))) + half;
  const h2 = half * half;
  return (px, py) => {
    if (px < minX || px > maxX || py < minY || py > maxY) return false;
    for (const [x1, y1, x2, y2] of segs) {
      const dx = x2 - x1, dy = y2 - y1, len = dx * dx + dy * dy;
      const t = len ? Math.max(0, Math.min(1, ((px - x1) * dx + (py - y1) * dy) / len)) : 0;
      const ex = x1 + t * dx - px, ey = y1 + t * dy - py;
      if (ex * ex + ey * ey <= h2) return true;
    }
    return false;
  };
}

// Layers are painted in order; each is [shape, colour].
function drawIcon(size, opaque) {
  const layers = [];
  layers.push([opaque ? () => true : roundRect(0, 0, size, size, size * 0.225), NAVY]);
  const margin = size * 0.15, gap = size * 0.06, key = (size - 2 * margin - gap) / 2;
  KEYS.forEach((k, i) => {
    const x = margin + (i % 2) * (key + gap), y = margin + Math.floor(i / 2) * (key + gap);
    layers.push([roundRect(x, y, key, key, key * 0.2), k.color]);
    layers.push([strokes(labelSegments(k.label, x + key / 2, y + key / 2, key * 0.2)), INK]);
  });
  const px = Buffer.alloc(size * size * 4);
  const N = 4;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < N; sy++) {
        for (let sx = 0; sx < N; sx++) {
          const fx = x + (sx + 0.5) / N, fy = y + (sy + 0.5) / N;
          let col = null;
          for (const [inside, c] of layers) if (inside(fx, fy)) col = c;
          if (col) {
            r += col[0];
            g += col[1];
            b += col[2];
            a++;
          }
        }
      }
      const o = (y * size + x) * 4;
      if (a) {
        px[o] = Math.round(r / a);
        px[o + 1] = Math.round(g / a);
        px[o + 2] = Math.round(b / a);
      }
      px[o + 3] = Math.round((a * 255) / (N * N));
    }
  }
  return encodePNG(px, size, size);
}

const web = join(dirname(fileURLToPath(import.meta.url)), '..', 'web');
writeFileSync(join(web, 'apple-touch-icon.png'), drawIcon(180, true));
writeFileSync(join(web, 'icon-256.png'), drawIcon(256, false));
writeFileSync(join(web, 'icon-512.png'), drawIcon(512, false));
console.log('wrote apple-touch-icon.png, icon-256.png and icon-512.png in', web);
