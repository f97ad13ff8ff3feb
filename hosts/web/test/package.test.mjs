// The npm package in Node: every frame it paints against the reference
// renderer's (tests/reference_rgba_frame.cpp), its other forms against
// roll(), and bad input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const rollfx = await import(join(process.env.ROLLFX_PACKAGE, 'rollfx.js'));
const { roll, rollInto, frames, frameProgress, parseColour, directions, ready, init, Transition } = rollfx;

// Pictures of noise, seeded, with alpha noise too.
function noise(width, height, seed) {
  const data = new Uint8ClampedArray(width * height * 4);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < data.length; ++i) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    data[i] = x & 255;
  }
  return { width, height, data };
}

const dir = mkdtempSync(join(tmpdir(), 'rollfx-web-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

function reference(first, second, progress, { direction = 'left', reverse = false, colour = 0xffffff, region } = {}) {
  const a = join(dir, 'a.rgba'), b = join(dir, 'b.rgba'), o = join(dir, 'o.rgba');
  writeFileSync(a, first.data);
  writeFileSync(b, second.data);
  const r = region ? [region.x, region.y, region.width, region.height].map(String) : [];
  execFileSync(process.env.ROLLFX_REFERENCE, [a, b, o, String(first.width), String(first.height), String(progress),
    direction, reverse ? '1' : '0', colour.toString(16).padStart(6, '0'), ...r]);
  return new Uint8ClampedArray(readFileSync(o));
}

test('the directions are the renderer table\'s', () => {
  assert.deepEqual([...directions].sort(), ['down', 'left', 'right', 'up']);
});

test('frames equal the reference renderer\'s for each direction, reverse, colour, region and progress', () => {
  const sizes = [[1, 1], [7, 5], [33, 17], [64, 48]];
  const colours = [['gold', 0xffd700], ['#336699', 0x336699], ['#AbC', 0xaabbcc]];
  const progresses = [0, 0.0625, 0.25, 0.5, 0.8125, 0.96875, 1];
  let n = 0;
  for (const [w, h] of sizes) {
    const first = noise(w, h, 11 + w), second = noise(w, h, 23 + h);
    for (const direction of directions) {
      for (const reverse of [false, true]) {
        const [name, rgb] = colours[n % colours.length];
        const progress = progresses[n % progresses.length];
        const region = w > 8 && n % 2 ? { x: 3, y: 2, width: w - 5, height: h - 4 } : undefined;
        ++n;
        const got = roll(first, second, progress, { direction, reverse, colour: name, region });
        assert.equal(got.width, w);
        assert.equal(got.height, h);
        const want = reference(first, second, progress, { direction, reverse, colour: rgb, region });
        assert.ok(Buffer.from(got.data).equals(Buffer.from(want)),
          `${w}x${h} ${direction} reverse ${reverse} ${name} progress ${progress} region ${JSON.stringify(region)}`);
      }
    }
  }
  // Every progress value at one size, both directions of an axis.
  const first = noise(40, 30, 5), second = noise(40, 30, 6);
  for (const progress of progresses)
    for (const direction of ['right', 'down']) {
      const want = reference(first, second, progress, { direction, colour: 0x102030 });
      assert.ok(Buffer.from(roll(first, second, progress, { direction, colour: '#102030' }).data).equals(Buffer.from(want)),
        `${direction} at ${progress}`);
    }
});

test('rollInto, Transition and frames paint what roll paints, within their arrays', () => {
  const first = noise(50, 20, 1), second = noise(50, 20, 2);
  const options = { direction: 'up', colour: 'tomato', reverse: true };
  const want = roll(first, second, 0.3, options).data;

  // An output inside a bigger buffer: the bytes around it stay as they were.
  const backing = new Uint8ClampedArray(want.length + 64).fill(77);
  const view = backing.subarray(32, 32 + want.length);
  assert.equal(rollInto(view, first, second, 0.3, options), view);
  assert.ok(Buffer.from(view).equals(Buffer.from(want)));
  assert.ok(backing.subarray(0, 32).every((v) => v === 77) && backing.subarray(32 + want.length).every((v) => v === 77));

  const out = { width: 50, height: 20, data: new Uint8Array(want.length) };
  rollInto(out, first, second, 0.3, options);
  assert.ok(Buffer.from(out.data).equals(Buffer.from(want)));

  const t = new Transition(first, second, options);
  assert.ok(Buffer.from(t.render(0.3)).equals(Buffer.from(want)));
  t.setOptions({ direction: 'left' });
  assert.ok(Buffer.from(t.render(0.7)).equals(Buffer.from(roll(first, second, 0.7).data)));
  t.close();
  assert.throws(() => t.render(0.5), TypeError);

  const all = frames(first, second, 5, options);
  assert.equal(all.length, 5);
  assert.ok(Buffer.from(all[0].data).equals(Buffer.from(first.data)), 'the first frame is the first picture');
  assert.ok(Buffer.from(all[4].data).equals(Buffer.from(second.data)), 'the last frame is the second picture');
  for (let i = 0; i < 5; ++i)
    assert.ok(Buffer.from(all[i].data).equals(Buffer.from(roll(first, second, frameProgress(i, 5), options).data)), `frame ${i}`);
  assert.equal(frameProgress(1, 3), 0.5);
  assert.equal(frameProgress(1, 4), Math.fround(1 / 3));
});

test('CSS colours, read as rollfx and Python read them', () => {
  const cases = [['gold', 0xffd700], ['GoldenRod', 0xdaa520], ['rebeccapurple', 0x663399], ['grey', 0x808080],
    ['WHITE', 0xffffff], ['#336699', 0x336699], ['#AbCdEf', 0xabcdef], ['#abc', 0xaabbcc]];
  for (const [text, rgb] of cases) assert.equal(parseColour(text), rgb, text);
  // Nothing around the colour, and only A-Z taken as capitals (the Kelvin
  // sign is no K).
  for (const bad of ['goldish', '#12345', '#ggg', '', 'random', ' white ', 'white\n', '\twhite', 'white\0', '#abc ',
    '\u212ahaki', 'constructor', 0x123, null])
    assert.throws(() => parseColour(bad), (e) => e instanceof TypeError && /is not a colour|must be a CSS colour string/.test(e.message),
      JSON.stringify(bad));
});

test('bad input throws TypeError or RangeError naming the argument', () => {
  const a = noise(4, 3, 1), b = noise(4, 3, 2);
  const cases = [
    [() => roll(null, b, 0.5), TypeError, /^first must be/],
    [() => roll(a, noise(3, 4, 2), 0.5), RangeError, /second is 3x4, first is 4x3/],
    [() => roll(a, { width: 4, height: 3, data: new Uint8ClampedArray(47) }, 0.5), RangeError, /second\.data holds 47 bytes/],
    [() => roll(a, { width: 4, height: 3, data: [1, 2, 3] }, 0.5), TypeError, /second\.data must be/],
    [() => roll({ width: 0, height: 3, data: new Uint8ClampedArray(0) }, b, 0.5), RangeError, /first\.width/],
    [() => roll({ width: 2.5, height: 3, data: new Uint8ClampedArray(30) }, b, 0.5), RangeError, /first\.width/],
    [() => roll(a, b, NaN), TypeError, /progress must be a number/],
    [() => roll(a, b, '0.5'), TypeError, /progress must be a number/],
    [() => roll(a, b, 1.5), RangeError, /progress must be from 0 to 1/],
    [() => roll(a, b, -0.25), RangeError, /progress must be from 0 to 1/],
    [() => roll(a, b, 0.5, { direction: 'sideways' }), RangeError, /options\.direction "sideways" is not a direction/],
    [() => roll(a, b, 0.5, { colour: 'blurple' }), TypeError, /options\.colour "blurple" is not a colour/],
    [() => roll(a, b, 0.5, { reverse: 'yes' }), TypeError, /options\.reverse/],
    [() => roll(a, b, 0.5, { region: { x: 2, y: 0, width: 3, height: 3 } }), RangeError, /options\.region .* does not lie inside/],
    [() => roll(a, b, 0.5, { region: { x: 0, y: 0, width: 0, height: 3 } }), RangeError, /options\.region/],
    [() => roll(a, b, 0.5, { region: { x: 0.5, y: 0, width: 1, height: 1 } }), TypeError, /options\.region\.x/],
    [() => roll(a, b, 0.5, 'left'), TypeError, /options must be an object/],
    [() => rollInto(new Uint8ClampedArray(10), a, b, 0.5), RangeError, /output holds 10 bytes/],
    [() => rollInto({ width: 3, height: 4, data: new Uint8ClampedArray(48) }, a, b, 0.5), RangeError, /output is 3x4/],
    [() => frames(a, b, 1), RangeError, /count must be a whole number of frames, at least 2/],
    [() => frameProgress(3, 3), RangeError, /^i must be/],
    [() => frameProgress(0, 2 ** 31), RangeError, /^n must be a whole number of frames from 2 to 2147483647/],
    [() => frameProgress(2 ** 31, 2 ** 32), RangeError, /^n must be/],
    [() => roll(a, b, 0.5, { direcion: 'up' }), TypeError, /options\.direcion is not an option/],
    [() => new Transition(a, b, { colours: 'red' }), TypeError, /options\.colours is not an option/],
    [() => new Transition(a, noise(2, 2, 1)), RangeError, /second is 2x2/],
  ];
  for (const [call, type, message] of cases) assert.throws(call, (e) => e instanceof type && message.test(e.message), String(call));
});

test('the renderer is ready at import, and ready and init() say so', async () => {
  assert.equal(await ready, undefined);
  assert.equal(init(), ready);
});

test('a picture past the renderer\'s memory is refused before anything is allocated, and the next call works', () => {
  // 16384x16384: 1 GiB a frame, 3 GiB for the three, past the module's
  // 2 GiB. The same array twice: only 1 GiB of (untouched) JavaScript memory.
  const huge = { width: 16384, height: 16384, data: new Uint8ClampedArray(16384 * 16384 * 4) };
  const small = noise(20, 10, 3), other = noise(20, 10, 4);
  const want = roll(small, other, 0.4).data;
  for (const call of [() => roll(huge, huge, 0.5), () => new Transition(huge, huge), () => rollInto(huge, huge, huge, 0.5)])
    assert.throws(call, (e) => e instanceof RangeError && /a 16384x16384 picture needs 3221225472 bytes .* at most 2147483648/.test(e.message));
  assert.ok(Buffer.from(roll(small, other, 0.4).data).equals(Buffer.from(want)));
  const t = new Transition(small, other);
  assert.ok(Buffer.from(t.render(0.4)).equals(Buffer.from(want)));
  t.close();
});

test('Transitions that are never closed give their memory back when collected', () => {
  // 640x360: 2.7 MB a Transition; 2000 of them are 5.5 GB, past the
  // module's memory unless the dropped ones are given back.
  const script = `
    const { Transition } = await import(${JSON.stringify(join(process.env.ROLLFX_PACKAGE, 'rollfx.js'))});
    const p = { width: 640, height: 360, data: new Uint8ClampedArray(640 * 360 * 4) };
    for (let i = 0; i < 2000; ++i) {
      new Transition(p, p).render(0.5);
      if (i % 100 === 99) { gc(); await new Promise((r) => setTimeout(r, 0)); }
    }
    console.log('made 2000');`;
  const out = execFileSync(process.execPath, ['--expose-gc', '--input-type=module', '-e', script], { encoding: 'utf8' });
  assert.equal(out.trim(), 'made 2000');
});
