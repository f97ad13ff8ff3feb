// `npm pack` gives a tarball that installs offline into an empty folder,
// where `import { roll } from 'rollfx'` works with no set-up call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

test('the packed tarball installs offline and renders', () => {
  const dir = mkdtempSync(join(tmpdir(), 'rollfx-pack-'));
  try {
    const npm = (args, cwd) => execFileSync('npm', [...args, '--cache', join(dir, 'npm-cache'), '--offline', '--no-audit',
      '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8' });
    npm(['pack', '--pack-destination', dir], process.env.ROLLFX_PACKAGE);
    const tarball = readdirSync(dir).find((f) => f.endsWith('.tgz'));
    assert.ok(tarball, 'npm pack made a tarball');
    const app = join(dir, 'app');
    execFileSync('mkdir', [app]);
    writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    npm(['install', join(dir, tarball)], app);
    const installed = readdirSync(join(app, 'node_modules', 'rollfx')).sort();
    for (const f of ['package.json', 'rollfx.d.ts', 'rollfx.js', 'rollfx_wasm.mjs']) assert.ok(installed.includes(f), f);
    writeFileSync(join(app, 'main.js'), `
      import { roll } from 'rollfx';
      const w = 8, h = 2;
      const first = { width: w, height: h, data: new Uint8ClampedArray(w * h * 4).fill(10) };
      const second = { width: w, height: h, data: new Uint8ClampedArray(w * h * 4).fill(200) };
      const f = roll(first, second, 0.5, { direction: 'right', colour: '#ff0000' });
      console.log(JSON.stringify({ width: f.width, height: f.height, bytes: Array.from(f.data.subarray(0, w * 4)) }));
    `);
    const out = JSON.parse(execFileSync(process.execPath, ['main.js'], { cwd: app, encoding: 'utf8' }));
    assert.equal(out.width, 8);
    assert.equal(out.height, 2);
    // Halfway, rolling right from the left edge: the second picture on the
    // left, a red cylinder in the middle, the first picture on the right.
    assert.deepEqual(out.bytes.slice(0, 4), [200, 200, 200, 200]);
    assert.deepEqual(out.bytes.slice(28, 32), [10, 10, 10, 10]);
    assert.ok(out.bytes.some((v, i) => i % 4 === 0 && v > 100 && out.bytes[i + 1] === 0), 'a red cylinder pixel');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
