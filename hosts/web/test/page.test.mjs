// The page in Debian's chromium: it loads cleanly, the canvas shows the
// reference renderer's bytes for what the controls say, the controls and
// playing change the picture, a file that is no picture gets a message and
// the next good one works, and exports give files ffprobe reads as asked.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch } from './browser.mjs';
import { png } from './png.mjs';
import { serve } from '../serve.mjs';

const dir = mkdtempSync(join(tmpdir(), 'rollfx-page-'));
let server, browser, page;
const problems = [];

function noise(width, height, seed) {
  const data = new Uint8ClampedArray(width * height * 4);
  let x = seed;
  for (let i = 0; i < data.length; ++i) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    data[i] = i % 4 === 3 ? 255 : x & 255;  // opaque: a canvas keeps opaque pixels exactly
  }
  return { width, height, data };
}

function reference(first, second, progress, direction, reverse, rgb) {
  const a = join(dir, 'a.rgba'), b = join(dir, 'b.rgba'), o = join(dir, 'o.rgba');
  writeFileSync(a, first.data);
  writeFileSync(b, second.data);
  execFileSync(process.env.ROLLFX_REFERENCE, [a, b, o, String(first.width), String(first.height), String(progress),
    direction, reverse ? '1' : '0', rgb]);
  return readFileSync(o);
}

const canvasBytes = async () => Buffer.from(Object.values(await page.evaluate(async () => {
  const bytes = await window.rollfxPage.canvasBytes();
  return Array.from(bytes);
})));

// A file into a slot; waits until the page has taken or refused it.
async function choose(slot, file) {
  const before = await page.evaluate(() => window.rollfxPage.chosen);
  await page.setInputFiles(`#file-${slot}`, file);
  await page.waitForFunction((n) => window.rollfxPage.chosen > n, before);
}

async function scrubTo(value) {
  await page.locator('#scrub').evaluate((el, v) => {
    el.value = String(v);
    el.dispatchEvent(new Event('input'));
  }, value);
}

const first = noise(96, 54, 7), second = noise(96, 54, 99);

before(async () => {
  server = await serve(process.env.ROLLFX_SITE);
  browser = await launch();
  page = await browser.newPage({ acceptDownloads: true });
  const watch = (where) => (m) => { if (m.type() === 'error') problems.push(`${where} console: ${m.text()}`); };
  page.on('console', watch('page'));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('worker', (w) => w.on('console', watch('worker')));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', null, { timeout: 30000 });
  writeFileSync(join(dir, 'first.png'), png(first));
  writeFileSync(join(dir, 'second.png'), png(second));
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

test('the page loads with the demo pictures and no console errors', async () => {
  assert.equal(await page.locator('#message').isHidden(), true);
  const bytes = await canvasBytes();
  assert.equal(bytes.length, 1280 * 720 * 4, 'the demo pictures at 1280x720');
  assert.deepEqual(problems, []);
});

test('the canvas shows the reference renderer\'s frame for each direction, reverse, colour and progress', async () => {
  await page.selectOption('#size', 'first');
  await choose('a', join(dir, 'first.png'));
  await choose('b', join(dir, 'second.png'));
  await page.waitForFunction(() => window.rollfxPage.shown > 0);
  const cases = [
    ['left', false, '#ffffff', 250], ['right', false, '#336699', 500], ['down', true, '#ffd700', 125],
    ['up', true, '#10e080', 875], ['left', true, '#000000', 40], ['right', true, '#ff0000', 960],
    ['down', false, '#808080', 333], ['up', false, '#abcdef', 600], ['left', false, '#ffffff', 0], ['up', false, '#ffffff', 1000],
  ];
  let previous = null;
  for (const [direction, reverse, colour, scrub] of cases) {
    await page.selectOption('#direction', direction);
    await page.setChecked('#reverse', reverse);
    await page.fill('#colour', colour);
    await scrubTo(scrub);
    const got = await canvasBytes();
    const want = reference(first, second, scrub / 1000, direction, reverse, colour.slice(1));
    assert.ok(got.equals(want), `${direction} reverse ${reverse} ${colour} at ${scrub / 1000}`);
    assert.ok(previous === null || !got.equals(previous), 'the controls changed the picture');
    previous = got;
  }
  assert.deepEqual(problems, []);
});

test('play moves the roll on and pause stops it', async () => {
  await page.fill('#duration', '2');
  await scrubTo(0);
  const before = await canvasBytes();
  const shown = await page.evaluate(() => window.rollfxPage.shown);
  await page.click('#play');
  await page.waitForFunction((n) => window.rollfxPage.shown > n + 10, shown);
  await page.click('#play');
  assert.equal(await page.textContent('#play'), 'Play');
  const at = Number(await page.inputValue('#scrub'));
  assert.ok(at > 0, 'the slider moved');
  const paused = await canvasBytes();
  assert.ok(!paused.equals(before), 'the picture moved');
  await page.waitForTimeout(200);
  assert.equal(Number(await page.inputValue('#scrub')), at, 'paused');
  assert.ok((await canvasBytes()).equals(paused));
});

test('a file that is no picture gets a message, and the next good one works', async () => {
  await choose('a', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture\n') });
  await page.waitForFunction(() => window.rollfxPage.message !== '');
  assert.match(await page.textContent('#message'), /“notes\.txt” is not a picture or clip this browser can read/);
  assert.equal(await page.locator('#message').isVisible(), true);
  await choose('a', join(dir, 'second.png'));
  await choose('b', join(dir, 'first.png'));
  await page.waitForFunction(() => window.rollfxPage.message === '');
  await page.selectOption('#direction', 'left');
  await page.setChecked('#reverse', false);
  await page.fill('#colour', '#ffffff');
  await scrubTo(500);
  assert.ok((await canvasBytes()).equals(reference(second, first, 0.5, 'left', false, 'ffffff')));
  problems.splice(0, problems.length, ...problems.filter((p) => !p.includes('notes.txt')));
  assert.deepEqual(problems, []);
});

function probe(file) {
  const out = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-show_format',
    '-of', 'json', file], { encoding: 'utf8' }));
  const v = out.streams.find((s) => s.codec_type === 'video');
  return { codec: v.codec_name, width: v.width, height: v.height, frames: Number(v.nb_read_frames),
    duration: Number(out.format.duration) };
}

async function exportAs(format) {
  await page.selectOption('#format', format);
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#export')]);
  const file = join(dir, download.suggestedFilename());
  await download.saveAs(file);
  return file;
}

test('exports: WebM, MP4 where the browser encodes H.264, animated GIF, and PNG', async () => {
  await page.selectOption('#size', '854x480');
  await page.fill('#duration', '1');
  await page.waitForFunction(() => window.rollfxPage.shown > 0);
  const h264 = await page.evaluate(async () => (await VideoEncoder.isConfigSupported(
    { codec: 'avc1.640028', width: 854, height: 480, bitrate: 2e6, framerate: 30, avc: { format: 'avc' } })).supported);
  const formats = [['webm', /^vp[89]$/], ['gif', /^gif$/]];
  if (h264) formats.push(['mp4', /^h264$/]);
  else console.log('# this chromium has no H.264 encoder: MP4 export not tested');
  for (const [format, codec] of formats) {
    const p = probe(await exportAs(format));
    assert.match(p.codec, codec, format);
    assert.equal(p.width, 854);
    assert.equal(p.height, 480);
    assert.equal(p.frames, 25, `${format}: 1 s at 25 fps`);
    assert.ok(Math.abs(p.duration - 1) < 0.05, `${format} lasts ${p.duration} s`);
  }
  const still = probe(await exportAs('png'));
  assert.deepEqual([still.codec, still.width, still.height], ['png', 854, 480]);
  assert.deepEqual(problems, []);
});

test('two clips: the preview takes their frames, and the export plays A, the roll, then B', async () => {
  for (const [name, source] of [['a.webm', 'testsrc2'], ['b.webm', 'smptebars']])
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `${source}=size=160x120:rate=25:duration=2`,
      '-c:v', 'libvpx', '-b:v', '300k', join(dir, name)]);
  await page.selectOption('#size', 'first');
  await page.fill('#duration', '1');
  await choose('a', join(dir, 'a.webm'));
  await choose('b', join(dir, 'b.webm'));
  await page.waitForFunction(() => window.rollfxPage.message === '');
  await scrubTo(0);
  const start = await canvasBytes();
  assert.equal(start.length, 160 * 120 * 4);
  await scrubTo(1000);
  await page.waitForTimeout(300);
  const end = await canvasBytes();
  assert.ok(!end.equals(start), 'the roll\'s end shows B');

  // 2 s of A, of which the last second is the roll, then B's second second.
  const p = probe(await exportAs('webm'));
  assert.deepEqual([p.width, p.height, p.frames], [160, 120, 75]);
  assert.ok(Math.abs(p.duration - 3) < 0.05, `lasts ${p.duration} s`);

  await page.fill('#duration', '3');
  await page.dispatchEvent('#duration', 'change');
  await page.waitForFunction(() => /is 2\.00 s long: the roll of 3 s does not fit in it/.test(window.rollfxPage.message));
  await page.fill('#duration', '1');
  await page.dispatchEvent('#duration', 'change');
  await choose('a', join(dir, 'second.png'));
  await choose('b', join(dir, 'first.png'));
  await page.waitForFunction(() => window.rollfxPage.message === '');
  assert.deepEqual(problems, []);
});

test('an export can be cancelled, and the page goes on', async () => {
  await page.selectOption('#size', '854x480');
  await page.fill('#duration', '20');
  for (const format of ['webm', 'gif']) {
    await page.selectOption('#format', format);
    await page.click('#export');
    await page.waitForFunction(() => document.getElementById('export-progress').value > 0);
    await page.click('#cancel');
    await page.waitForFunction(() => document.getElementById('export-status').textContent === 'Export cancelled');
    assert.equal(await page.locator('#export-progress').isHidden(), true, format);
    assert.equal(await page.isEnabled('#export'), true, format);
  }
  await scrubTo(100);
  assert.equal((await canvasBytes()).length, 854 * 480 * 4);
  assert.deepEqual(problems, []);
});
