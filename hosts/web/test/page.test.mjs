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
import { decodeFrames, decodeSound, psnr, toneLevel } from './media.mjs';
import { serve } from '../serve.mjs';

const { frameProgress } = await import(join(process.env.ROLLFX_PACKAGE, 'rollfx.js'));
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

// A smooth picture (gradients and a disc), which lossy video keeps well:
// a wrong or black frame then stands far below the bound.
function smooth(width, height, seed) {
  const data = new Uint8ClampedArray(width * height * 4);
  const cx = width * (0.3 + 0.4 * (seed % 2)), cy = height / 2, r = height / 3;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = (y * width + x) * 4, inDisc = (x - cx) ** 2 + (y - cy) ** 2 < r * r;
      data[i] = inDisc ? 250 - seed * 40 : (255 * x) / width;
      data[i + 1] = inDisc ? 40 + seed * 60 : (255 * y) / height;
      data[i + 2] = inDisc ? 60 : 128 + seed * 50;
      data[i + 3] = 255;
    }
  return { width, height, data };
}

// The top-left width x height of a picture.
function crop(p, width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y) data.set(p.data.subarray(y * p.width * 4, (y * p.width + width) * 4), y * width * 4);
  return { width, height, data };
}

// Below this a frame is not the one it should be (a black frame, another
// progress, the pictures swapped are all under 20 dB here); lossy video and
// GIF's palettes keep these pictures above 30 dB.
const minimumPsnr = 26;

// Each decoded frame against the reference frames: at least the bound, and
// no other closer to it (but for a hair: the first frames of a roll from
// the edge differ in a few columns).
function assertFramesMatch(got, want, what) {
  assert.equal(got.length, want.length, `${what}: frames`);
  for (let i = 0; i < got.length; ++i) {
    const scores = want.map((w) => psnr(got[i], w));
    if (process.env.ROLLFX_SHOW_PSNR) console.log(what, i, scores.map((x) => x.toFixed(1)).join(' '));
    assert.ok(scores[i] >= minimumPsnr, `${what}: frame ${i} at ${scores[i].toFixed(1)} dB`);
    const best = scores.indexOf(Math.max(...scores));
    if (!process.env.ROLLFX_SHOW_PSNR)
      assert.ok(scores[best] - scores[i] < 0.5, `${what}: frame ${i} looks like frame ${best}`);
  }
}

test('exports: every frame of WebM, MP4 where the browser encodes H.264, and animated GIF is the reference renderer\'s; PNG exactly', async () => {
  await page.selectOption('#size', 'first');
  await page.fill('#duration', '1');
  await page.selectOption('#direction', 'left');
  await page.setChecked('#reverse', false);
  await page.fill('#colour', '#ffd700');
  const h264 = await page.evaluate(async () => (await VideoEncoder.isConfigSupported(
    { codec: 'avc1.640028', width: 320, height: 180, bitrate: 2e6, framerate: 25, avc: { format: 'avc' } })).supported);
  if (!h264) console.log('# this chromium has no H.264 encoder: MP4 export not tested');
  // An odd size: WebM and MP4 drop the last column and row, as rollfx does.
  // The frame rate and quality chosen: 25 for pictures by default.
  const cases = [['webm', /^vp[89]$/, 320, 180], ['webm', /^vp[89]$/, 321, 181], ['gif', /^gif$/, 321, 181],
    ['webm', /^vp[89]$/, 320, 180, '50', '0.25'], ['gif', /^gif$/, 320, 180, '50'],
    ...(h264 ? [['mp4', /^h264$/, 320, 180], ['mp4', /^h264$/, 320, 180, '30', '0.06'], ['mp4', /^h264$/, 321, 181]] : [])];
  for (const [format, codec, width, height, rate = '', quality = '0.12'] of cases) {
    await page.selectOption('#rate', rate);
    await page.selectOption('#quality', quality);
    const a = smooth(width, height, 0), b = smooth(width, height, 1);
    // New names each time: a file input fires no change for the same file.
    const tag = `${format}-${width}x${height}-${rate}-${quality}`;
    const [fa, fb] = [join(dir, `smooth-a-${tag}.png`), join(dir, `smooth-b-${tag}.png`)];
    writeFileSync(fa, png(a));
    writeFileSync(fb, png(b));
    await choose('a', fa);
    await choose('b', fb);
    const file = await exportAs(format);
    const p = probe(file);
    const [w, h] = format === 'gif' ? [width, height] : [width & ~1, height & ~1];
    assert.match(p.codec, codec, format);
    assert.deepEqual([p.width, p.height], [w, h], `${format} at ${width}x${height}`);
    const n = Number(rate || 25);
    assert.equal(p.frames, n, `${format}: 1 s at ${n} fps`);
    // (A GIF's frames last whole hundredths: 2/100 s at 50 fps.)
    assert.ok(Math.abs(p.duration - 1) < 0.05, `${format} lasts ${p.duration} s`);
    const ca = crop(a, w, h), cb = crop(b, w, h);
    const want = Array.from({ length: n }, (_, i) => reference(ca, cb, frameProgress(i, n), 'left', false, 'ffd700'));
    assertFramesMatch(decodeFrames(file, w, h), want, `${format} at ${width}x${height}, ${n} fps`);
  }
  await page.selectOption('#rate', '');
  await page.selectOption('#quality', '0.12');
  // The PNG of the last pictures, at their full size.
  const [, , width, height] = cases[cases.length - 1];
  await scrubTo(300);
  const still = await exportAs('png');
  assert.deepEqual(Object.values(probe(still)).slice(0, 3), ['png', width, height]);
  const [frame] = decodeFrames(still, width, height);
  assert.ok(frame.equals(reference(smooth(width, height, 0), smooth(width, height, 1), 0.3, 'left', false, 'ffd700')),
    'the PNG is the frame');
  assert.deepEqual(problems, []);
});

// A 2 s clip of a lavfi picture at 25 fps with a tone of its own.
function makeClip(name, picture, hz, container) {
  const codecs = container === 'mp4' ? ['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac']
    : ['-c:v', 'libvpx', '-b:v', '400k', '-c:a', 'libopus'];
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `${picture}=size=160x120:rate=25:duration=2`,
    '-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=48000:duration=2`, ...codecs, '-shortest', join(dir, name)]);
  return join(dir, name);
}

test('two clips: the preview plays their frames and sound, and each export holds A, the roll, then B, in pictures and sound', async () => {
  await page.selectOption('#size', 'first');
  await page.fill('#duration', '1');
  await page.dispatchEvent('#duration', 'change');
  await page.selectOption('#direction', 'right');
  await page.fill('#colour', '#336699');
  const h264 = await page.evaluate(async () => (await VideoEncoder.isConfigSupported(
    { codec: 'avc1.640028', width: 160, height: 120, bitrate: 1e6, framerate: 25, avc: { format: 'avc' } })).supported);
  const cases = [['webm', 'webm', /^opus$/], ...(h264 ? [['mp4', 'mp4', /^(aac|opus)$/]] : [])];
  for (const [container, format, soundCodec] of cases) {
    const a = makeClip(`a.${container}`, 'testsrc2', 440, container), b = makeClip(`b.${container}`, 'smptebars', 1000, container);
    await choose('a', a);
    await choose('b', b);
    assert.equal(await page.evaluate(() => window.rollfxPage.message), '');
    const inputs = await page.evaluate(() => window.rollfxPage.inputs());
    assert.deepEqual([inputs.a.clip, inputs.a.rate, inputs.a.sound, inputs.b.sound], [true, 25, true, true], container);

    // The preview: the roll's start shows A's frame, its end B's; playing
    // sounds, pausing stops it.
    await scrubTo(0);
    const start = await canvasBytes();
    assert.equal(start.length, 160 * 120 * 4);
    await scrubTo(1000);
    await page.waitForTimeout(300);
    assert.ok(!(await canvasBytes()).equals(start), 'the roll\'s end shows B');
    await page.click('#play');
    await page.waitForFunction(() => window.rollfxPage.sounding);
    await page.click('#play');
    assert.equal(await page.evaluate(() => window.rollfxPage.sounding), false);

    // 2 s of A, of which the last second is the roll, then B's second second.
    const file = await exportAs(format);
    const p = probe(file);
    assert.deepEqual([p.width, p.height, p.frames], [160, 120, 75], format);
    assert.ok(Math.abs(p.duration - 3) < 0.08, `${format} lasts ${p.duration} s`);
    const fa = decodeFrames(a, 160, 120), fb = decodeFrames(b, 160, 120);
    const pic = (bytes) => ({ width: 160, height: 120, data: bytes });
    const want = Array.from({ length: 75 }, (_, k) => k < 25 ? fa[k] : k >= 50 ? fb[k - 25]
      : reference(pic(fa[k]), pic(fb[k - 25]), frameProgress(k - 25, 25), 'right', false, '336699'));
    assertFramesMatch(decodeFrames(file, 160, 120), want, `${format} of two clips`);

    // The sound: A's tone, the crossfade over the roll (1 s to 2 s), B's.
    const sound = decodeSound(file, 48000);
    assert.ok(sound, `${format} has sound`);
    assert.match(sound.codec, soundCodec);
    if (format === 'mp4' && sound.codec === 'opus')
      assert.match(await page.textContent('#export-status'), /Opus sound: this browser has no AAC encoder/);
    const level = (hz, t) => toneLevel(sound.samples, 48000, hz, Math.round(t * 48000), 1920);
    const full = level(440, 0.5);
    assert.ok(full > 0.05, `A's tone at 0.5 s: ${full}`);
    assert.ok(level(1000, 0.5) < 0.1 * full, 'no B before the roll');
    assert.ok(level(440, 2.5) < 0.1 * full && level(1000, 2.5) > 0.8 * full, 'B alone after the roll');
    for (const [t, weight] of [[1.25, 0.25], [1.5, 0.5], [1.75, 0.75]]) {
      assert.ok(Math.abs(level(440, t - 0.02) / full - (1 - weight)) < 0.1, `A's tone at ${t} s: ${level(440, t - 0.02) / full}`);
      assert.ok(Math.abs(level(1000, t - 0.02) / full - weight) < 0.1, `B's tone at ${t} s: ${level(1000, t - 0.02) / full}`);
    }
  }

  await page.fill('#duration', '3');
  await page.dispatchEvent('#duration', 'change');
  await page.waitForFunction(() => /is 2\.00 s long: the roll of 3 s does not fit in it/.test(window.rollfxPage.message));
  await page.fill('#duration', '1');
  await page.dispatchEvent('#duration', 'change');
  await page.waitForFunction(() => window.rollfxPage.message === '');
  await choose('a', join(dir, 'second.png'));
  await choose('b', join(dir, 'first.png'));
  assert.equal(await page.evaluate(() => window.rollfxPage.message), '');
  assert.deepEqual(problems, []);
});

test('5.1 sound folds to stereo as rollfx folds it: the centre at -3 dB, scaled so no sum passes full scale', async () => {
  // A's tone on the centre channel alone; B is silent.
  const a = join(dir, 'surround.mp4'), b = join(dir, 'quiet.webm');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=2',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=2', '-filter_complex', '[1:a]pan=5.1|FC=c0[s]',
    '-map', '0:v', '-map', '[s]', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', a]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'smptebars=size=160x120:rate=25:duration=2',
    '-c:v', 'libvpx', '-b:v', '300k', b]);
  await page.selectOption('#size', 'first');
  await page.fill('#duration', '1');
  await choose('a', a);
  await choose('b', b);
  const sound = decodeSound(await exportAs('webm'), 48000);
  assert.ok(sound, 'the export has sound');
  // ffmpeg's sine has an amplitude of 1/8; the fold gives the centre
  // 0.7071 / 2.4142 of it in each channel.
  const want = 0.125 * Math.SQRT1_2 / (1 + Math.SQRT2);
  const got = toneLevel(sound.samples, 48000, 440, 24000, 1920);
  assert.ok(Math.abs(got / want - 1) < 0.1, `the centre's tone at ${got}, ${want} wanted`);
  await choose('a', join(dir, 'second.png'));
  await choose('b', join(dir, 'first.png'));
  assert.deepEqual(problems, []);
});

test('a file with sound and no picture is named so, and the slot keeps its clip', async () => {
  const a = makeClip('keep-a.webm', 'testsrc2', 440, 'webm'), b = makeClip('keep-b.webm', 'smptebars', 1000, 'webm');
  await choose('a', a);
  await choose('b', b);
  const sound = join(dir, 'only-sound.mp4');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=1', '-c:a', 'aac', sound]);
  await choose('b', sound);
  assert.match(await page.textContent('#message'), /“only-sound\.mp4” has no picture: it holds only sound/);
  assert.equal((await page.evaluate(() => window.rollfxPage.inputs())).b.name, 'keep-b.webm');
  const p = probe(await exportAs('webm'));
  assert.equal(p.frames, 75, 'the export goes on with the clip kept');
  await choose('a', join(dir, 'second.png'));
  assert.equal(await page.evaluate(() => window.rollfxPage.message), '', 'a good file mends the message');
  await choose('b', join(dir, 'first.png'));
  problems.splice(0, problems.length, ...problems.filter((e) => !e.includes('only-sound')));
  assert.deepEqual(problems, []);
});

test('an untagged HD clip is read as BT.709, a small one as BT.601, as rollfx reads them', async () => {
  await page.selectOption('#size', 'first');
  await scrubTo(0);
  for (const [width, height, matrix] of [[1280, 720, 'bt709'], [640, 360, 'bt601']]) {
    const clip = join(dir, `cyan-${width}.webm`);
    // ffmpeg's YUV of cyan, with no colour tags in the file.
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=0x00ffff:size=${width}x${height}:rate=25:duration=1`,
      '-c:v', 'libvpx-vp9', '-b:v', '200k', '-pix_fmt', 'yuv420p', clip]);
    const tags = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=color_space', '-of', 'csv=p=0', clip],
      { encoding: 'utf8' }).trim();
    assert.ok(/^(unknown)?$/.test(tags), `untagged: ${tags}`);
    // The clip's centre as its size's standard reads it.
    const rgb = execFileSync('ffmpeg', ['-v', 'error', '-i', clip, '-frames:v', '1', '-vf',
      `scale=in_color_matrix=${matrix}:in_range=tv,crop=2:2,format=rgb24`, '-f', 'rawvideo', '-'], { maxBuffer: 1 << 20 });
    await choose('a', clip);
    await choose('b', clip);
    // At the clip's own size (converted by WebCodecs) and scaled into
    // another (drawn on a canvas).
    for (const [size, w, h] of [['first', width, height], ['854x480', 854, 480]]) {
      await page.selectOption('#size', size);
      await page.waitForFunction(async (n) => (await window.rollfxPage.canvasBytes()).length === n, w * h * 4);
      const bytes = await canvasBytes();
      const at = ((h >> 1) * w + (w >> 1)) * 4;
      const got = [bytes[at], bytes[at + 1], bytes[at + 2]];
      for (let c = 0; c < 3; ++c)
        assert.ok(Math.abs(got[c] - rgb[c]) <= 3, `${width}x${height} at ${size}: ${got} against ${[...rgb.subarray(0, 3)]}`);
    }
    await page.selectOption('#size', 'first');
  }
  await choose('a', join(dir, 'second.png'));
  await choose('b', join(dir, 'first.png'));
  assert.deepEqual(problems, []);
});

test('a module Worker that imports the package gets the message posted right after it starts', async () => {
  const width = await page.evaluate(async () => {
    const code = `import { roll, ready } from '${location.origin}/rollfx/rollfx.js';
      self.onmessage = async ({ data }) => { await ready; self.postMessage(roll(data, data, 0.5).width); };`;
    const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })), { type: 'module' });
    const reply = new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); });
    worker.postMessage(new ImageData(6, 4));
    const got = await reply;
    worker.terminate();
    return got;
  });
  assert.equal(width, 6);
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
