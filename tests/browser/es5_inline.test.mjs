// The scripts written inside the pages must stay ES5 for old Safari, like the script files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ES_CHECK = 'node_modules/.bin/es-check';

test('inline scripts of the pages are ES5', { skip: !existsSync(ES_CHECK) && 'es-check is not installed' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'orv-es5-'));
  try {
    const files = [];
    for (const page of readdirSync('web').filter((f) => f.endsWith('.html'))) {
      const html = readFileSync(join('web', page), 'utf8');
      const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
      scripts.forEach((s, i) => {
        const f = join(dir, `${page}-${i}.js`);
        writeFileSync(f, s);
        files.push(f);
      });
    }
    assert.ok(files.length >= 2, 'the setup and edit pages have inline scripts');
    execFileSync(ES_CHECK, ['es5', ...files], { stdio: 'pipe' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
