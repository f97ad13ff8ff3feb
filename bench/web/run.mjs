// The web package's speed beside the native renderer's, in one run, and the
// page's: a roll frame at 1280x720 and 1920x1080 in WebAssembly (Node and
// Chromium) against roll_rgba_timing, and the copies' floor under the
// horizontal roll (two_picture_copy_timing); the page's preview frames per second
// while playing; the page's 1 s export of two 1080p pictures against
// `rollfx render` of the same pictures (MP4, WebM and GIF); the page with two
// 1080p clips with sound: the preview's rate and the export against
// `rollfx render` of the same job. Prints Markdown tables.
//   bench/web/run [BUILD_DIR]      (default build; after scripts/web or a build)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const build = resolve(process.argv[2] ?? join(root, 'build'));
const { launch } = await import(join(root, 'hosts/web/test/browser.mjs'));
const { png } = await import(join(root, 'hosts/web/test/png.mjs'));
const { serve } = await import(join(root, 'hosts/web/serve.mjs'));
const timingSource = readFileSync(join(here, 'timing.js'), 'utf8');
const timeFrames = new Function(`${timingSource}; return timeFrames;`)();
const seconds = 0.5;
// The three are measured in turn, three times over, and each case's median
// of the three kept: a busy machine slows all of them alike, more or less.
const rounds = 3;

const key = (r) => `${r.width}x${r.height} ${r.direction}`;
const rollfx = await import(join(build, 'web/package/rollfx.js'));

const server = await serve(join(build, 'web/site'));
const address = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch();
const page = await browser.newPage({ acceptDownloads: true });
await page.goto(address);
await page.waitForFunction(() => document.body.dataset.ready === 'yes', null, { timeout: 30000 });
const runs = { native: [], node: [], chromium: [], nativeCopy: [], nodeCopy: [] };
const lines = (text) => text.trim().split('\n').map((l) => JSON.parse(l));
for (let r = 0; r < rounds; ++r) {
  runs.native.push(lines(execFileSync(join(build, 'roll_rgba_timing'), [String(seconds)], { encoding: 'utf8' })));
  // The copies' floor under the horizontal roll, native and WebAssembly.
  runs.nativeCopy.push(lines(execFileSync(join(build, 'two_picture_copy_timing'), [String(seconds)], { encoding: 'utf8' })));
  runs.nodeCopy.push(lines(execFileSync(process.execPath, [join(build, 'web/two_picture_copy_timing.js'), String(seconds)],
    { encoding: 'utf8' })));
  runs.node.push(timeFrames(rollfx, seconds));
  runs.chromium.push(await page.evaluate(async ([source, s]) => {
    const rollfx = await import('/rollfx/rollfx.js');
    return new Function(`${source}; return timeFrames;`)()(rollfx, s);
  }, [timingSource, seconds]));
}
const median = (lists) => lists[0].map((r, i) => {
  const ms = lists.map((l) => l[i].ms).sort((a, b) => a - b);
  return { ...r, ms: ms[ms.length >> 1] };
});
const native = median(runs.native), node = median(runs.node), chromium = median(runs.chromium);

console.log(`Roll frame, RGBA, median ms (ratio to native); WebAssembly at level ${rollfx.cpuLevel}\n`);
console.log('| frame | native | Node | Chromium |');
console.log('|---|---:|---:|---:|');
const byKey = (list) => new Map(list.map((r) => [key(r), r.ms]));
const n = byKey(node), c = byKey(chromium);
for (const r of native) {
  const k = key(r);
  const cell = (ms) => `${ms.toFixed(3)} (${(ms / r.ms).toFixed(2)}×)`;
  console.log(`| ${k} | ${r.ms.toFixed(3)} | ${cell(n.get(k))} | ${cell(c.get(k))} |`);
}

// The floor: the same frame's bytes copied from one picture, and from two
// pictures split along each row as a horizontal roll's zones are.
const nativeCopy = median(runs.nativeCopy), nodeCopy = median(runs.nodeCopy);
console.log('\nCopying a frame, RGBA, median ms (ratio to native): from one picture, and each row from two (the\n' +
  'horizontal roll\'s zones), with the plain copy and with the native copy that fetches the next row ahead\n');
console.log('| frame | copy | native | Node |');
console.log('|---|---|---:|---:|');
nativeCopy.forEach((r, i) => {
  const ms = nodeCopy[i].ms;
  console.log(`| ${r.width}x${r.height} | ${r.copy} | ${r.ms.toFixed(3)} | ${ms.toFixed(3)} (${(ms / r.ms).toFixed(2)}×) |`);
});

// The preview while playing, at each size.
console.log('\nPage preview while playing (frames the page rendered per second, 4 s of play)\n');
console.log('| size | fps |');
console.log('|---|---:|');
for (const size of ['1280x720', '1920x1080']) {
  await page.selectOption('#size', size);
  await page.waitForFunction(() => window.rollfxPage.shown > 0);
  await page.fill('#duration', '2');
  await page.click('#play');
  await page.waitForTimeout(4200);
  const fps = await page.evaluate(() => window.rollfxPage.fps);
  await page.click('#play');
  console.log(`| ${size} | ${fps.toFixed(1)} |`);
}

// Export of two 1080p pictures, 1 s at 25 fps, against rollfx render.
const dir = mkdtempSync(join(tmpdir(), 'rollfx-bench-'));
const picture = (f) => {
  const width = 1920, height = 1080, data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y) for (let x = 0; x < width; ++x) {
    const i = 4 * (y * width + x);
    [data[i], data[i + 1], data[i + 2]] = f(x / width, y / height);
    data[i + 3] = 255;
  }
  return png({ width, height, data });
};
writeFileSync(join(dir, 'a.png'), picture((u, v) => [255 * u, 255 * v, 128]));
writeFileSync(join(dir, 'b.png'), picture((u, v) => [40, 255 * (1 - u), 255 * (u * v)]));
await page.selectOption('#size', 'first');
await page.setInputFiles('#file-a', join(dir, 'a.png'));
await page.setInputFiles('#file-b', join(dir, 'b.png'));
await page.waitForTimeout(500);
await page.fill('#duration', '1');
console.log('\nOne second (25 frames) of two 1920x1080 pictures, seconds (ratio to rollfx render)\n');
console.log('| output | rollfx render | page |');
console.log('|---|---:|---:|');
for (const [format, ext] of [['mp4', 'mp4'], ['webm', 'webm'], ['gif', 'gif']]) {
  const t0 = process.hrtime.bigint();
  execFileSync(join(build, 'rollfx'), ['render', join(dir, 'a.png'), join(dir, 'b.png'), '-o', join(dir, `cli.${ext}`),
    '--duration', '1', '-y'], { stdio: 'ignore' });
  const cli = Number(process.hrtime.bigint() - t0) / 1e9;
  await page.selectOption('#format', format);
  const done = page.evaluate(() => window.rollfxPage.exported());
  await page.click('#export');
  const result = await done;
  const web = result ? result.milliseconds / 1000 : NaN;
  console.log(`| ${format} (page: ${result?.codec}) | ${cli.toFixed(2)} | ${web.toFixed(2)} (${(web / cli).toFixed(2)}×) |`);
}
// Two 1080p clips with sound (3 s each, 25 fps, H.264 and AAC): the
// preview while playing the roll, and the export (A, the roll of 1 s, the
// rest of B: 5 s) against rollfx render of the same job.
const clips = [['ca.mp4', 'testsrc2', 440], ['cb.mp4', 'testsrc', 1000]].map(([name, source, hz]) => {
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `${source}=size=1920x1080:rate=25:duration=3`,
    '-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=48000:duration=3`, '-c:v', 'libx264', '-preset', 'veryfast',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', join(dir, name)]);
  return join(dir, name);
});
const choose = async (slot, file) => {
  const before = await page.evaluate(() => window.rollfxPage.chosen);
  await page.setInputFiles(`#file-${slot}`, file);
  await page.waitForFunction((n) => window.rollfxPage.chosen > n, before, { timeout: 60000 });
};
await page.selectOption('#size', 'first');
await page.fill('#duration', '1');
await choose('a', clips[0]);
await choose('b', clips[1]);
await page.click('#play');
await page.waitForTimeout(4200);
const clipFps = await page.evaluate(() => window.rollfxPage.fps);
await page.click('#play');
console.log(`\nTwo 1920x1080 clips at 25 fps, 3 s each: the preview plays the roll at ${clipFps.toFixed(1)} fps; the export` +
  ' (5 s of output), seconds (ratio to rollfx render; times real time)\n');
console.log('| output | rollfx render | page | page, times real time |');
console.log('|---|---:|---:|---:|');
for (const format of ['mp4', 'webm']) {
  const t0 = process.hrtime.bigint();
  execFileSync(join(build, 'rollfx'), ['render', clips[0], clips[1], '-o', join(dir, `clips-cli.${format}`),
    '--duration', '1', '-y'], { stdio: 'ignore' });
  const cli = Number(process.hrtime.bigint() - t0) / 1e9;
  await page.selectOption('#format', format);
  const done = page.evaluate(() => window.rollfxPage.exported());
  await page.click('#export');
  const result = await done;
  const web = result ? result.milliseconds / 1000 : NaN;
  console.log(`| ${format} (page: ${result?.codec}) | ${cli.toFixed(2)} | ${web.toFixed(2)} (${(web / cli).toFixed(2)}×) | ` +
    `${(5 / web).toFixed(2)}× |`);
}
await browser.close();
server.close();
rmSync(dir, { recursive: true, force: true });
