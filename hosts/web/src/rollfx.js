// rollfx: the roll transition on RGBA pictures, in browsers, Web Workers and
// Node. The renderer is the project's C++ one, built to WebAssembly; this
// file checks the arguments and moves pixels in and out of its memory.
import createRollModule from './rollfx_wasm.mjs';
import { colourNames } from './colour_names.js';

// The module is compiled and started while this file is imported (the
// build compiles it synchronously): the factory fills in the object it is
// given before it returns, so nothing here awaits.
const wasm = {};
// Emscripten's factory hands back the module (with its `ready` promise) or,
// in later releases, a promise of it.
const started = createRollModule(wasm);
if (typeof wasm._rollfx_render !== 'function') throw new Error('rollfx: the renderer\'s WebAssembly did not start');

// Resolves once the renderer can paint: at once, as it starts with the
// import. For code (a Worker, a bundle) that waits for a library before its
// first call; init() returns the same promise.
export const ready = Promise.resolve(wasm.ready ?? started).then(() => undefined);
export function init() {
  return ready;
}

// The most bytes the renderer's memory can ever hold.
const heapMax = wasm._rollfx_heap_max();

// The directions, from the renderer's own table, in its order.
export const directions = Object.freeze(
  (() => {
    const names = [];
    for (let i = 0; ; ++i) {
      const p = wasm._rollfx_direction_name(i);
      if (p === 0) return names;
      names.push(wasm.UTF8ToString(p));
    }
  })(),
);

// The instruction-set level the renderer paints with ("simd128").
export const cpuLevel = wasm.UTF8ToString(wasm._rollfx_cpu_level());

const kinds = new Map(directions.map((name) => [name, kindOfName(name)]));

function kindOfName(name) {
  const bytes = new TextEncoder().encode(name + '\0');
  const p = wasm._malloc(bytes.length);
  wasm.HEAPU8.set(bytes, p);
  const kind = wasm._rollfx_kind_named(p);
  wasm._free(p);
  return kind;
}

// A CSS colour as 0xRRGGBB: "#rrggbb", "#rgb" or one of CSS's names, in any
// letter case, with nothing around it, as rollfx and Python read it (the
// names are theirs: colour_names.js is written from hosts/common's table).
// Throws a TypeError naming `what` for anything else.
export function parseColour(text, what = 'colour') {
  if (typeof text !== 'string') throw new TypeError(`${what} must be a CSS colour string, not ${describe(text)}`);
  // Only A-Z folded, as theirs does (toLowerCase() would make the Kelvin
  // sign a k).
  const t = text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  let m = /^#([0-9a-f]{6})$/.exec(t);
  if (m) return parseInt(m[1], 16);
  m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(t);
  if (m) return parseInt(m[1] + m[1] + m[2] + m[2] + m[3] + m[3], 16);
  if (Object.prototype.hasOwnProperty.call(colourNames, t)) return colourNames[t];
  throw new TypeError(`${what} ${JSON.stringify(text)} is not a colour: use #rrggbb, #rgb or a CSS colour name`);
}

// The progress of frame i of a transition of n frames: i / (n - 1), exactly
// 0 at the first and exactly 1 at the last (the renderer's frame rule).
// The renderer counts frames in 32 bits: n up to 2^31 - 1.
const maxFrames = 2 ** 31 - 1;
export function frameProgress(i, n) {
  if (!Number.isInteger(n) || n < 2 || n > maxFrames)
    throw new RangeError(`n must be a whole number of frames from 2 to ${maxFrames}, not ${describe(n)}`);
  if (!Number.isInteger(i) || i < 0 || i >= n) throw new RangeError(`i must be a whole number from 0 to ${n - 1}, not ${describe(i)}`);
  return wasm._rollfx_frame_progress(i, n);
}

function describe(v) {
  if (typeof v === 'string') return JSON.stringify(v);
  if (v === null || v === undefined || typeof v === 'number' || typeof v === 'boolean') return String(v);
  return Array.isArray(v) ? 'an array' : `a ${typeof v === 'object' ? v.constructor?.name ?? 'object' : typeof v}`;
}

// The pixels of an ImageData-like picture, checked.
function picture(p, what) {
  if (p === null || typeof p !== 'object') throw new TypeError(`${what} must be an ImageData or a {width, height, data} object, not ${describe(p)}`);
  const { width, height, data } = p;
  if (!Number.isInteger(width) || width < 1) throw new RangeError(`${what}.width must be a whole number above 0, not ${describe(width)}`);
  if (!Number.isInteger(height) || height < 1) throw new RangeError(`${what}.height must be a whole number above 0, not ${describe(height)}`);
  if (!(data instanceof Uint8ClampedArray || data instanceof Uint8Array))
    throw new TypeError(`${what}.data must be a Uint8ClampedArray or Uint8Array of RGBA bytes, not ${describe(data)}`);
  if (data.length !== width * height * 4)
    throw new RangeError(`${what}.data holds ${data.length} bytes; a ${width}x${height} RGBA picture has ${width * height * 4}`);
  return { width, height, data };
}

function sameSize(a, b, what) {
  if (a.width !== b.width || a.height !== b.height)
    throw new RangeError(`${what} is ${b.width}x${b.height}, first is ${a.width}x${a.height}: the pictures must be the same size`);
}

function checkProgress(progress) {
  if (typeof progress !== 'number' || Number.isNaN(progress))
    throw new TypeError(`progress must be a number from 0 to 1, not ${describe(progress)}`);
  if (progress < 0 || progress > 1) throw new RangeError(`progress must be from 0 to 1, not ${progress}`);
}

// Options, checked, in the renderer's terms.
const optionNames = ['direction', 'reverse', 'colour', 'color', 'region'];
function look(options, width, height) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object') throw new TypeError(`options must be an object, not ${describe(options)}`);
  for (const name of Object.keys(options))
    if (!optionNames.includes(name))
      throw new TypeError(`options.${name} is not an option: use ${optionNames.map((n) => `"${n}"`).join(', ')}`);
  const { direction = 'left', reverse = false, colour = options.color ?? 'white', region } = options;
  const kind = typeof direction === 'string' ? kinds.get(direction.toLowerCase()) : undefined;
  if (kind === undefined)
    throw new RangeError(`options.direction ${describe(direction)} is not a direction: use ${directions.map((d) => `"${d}"`).join(', ')}`);
  if (typeof reverse !== 'boolean') throw new TypeError(`options.reverse must be true or false, not ${describe(reverse)}`);
  const rgb = parseColour(colour, 'options.colour');
  let r = { x: 0, y: 0, width, height };
  if (region !== undefined) {
    if (region === null || typeof region !== 'object') throw new TypeError(`options.region must be {x, y, width, height}, not ${describe(region)}`);
    for (const k of ['x', 'y', 'width', 'height'])
      if (!Number.isInteger(region[k])) throw new TypeError(`options.region.${k} must be a whole number, not ${describe(region[k])}`);
    if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 || region.x + region.width > width || region.y + region.height > height)
      throw new RangeError(`options.region ${region.x},${region.y} ${region.width}x${region.height} does not lie inside the ${width}x${height} picture`);
    r = region;
  }
  return { kind, reverse, rgb, region: r };
}

// The renderer's three frames in its memory, kept between calls and grown
// when a bigger picture comes.
const noArena = { bytes: 0, first: 0, second: 0, output: 0 };
let arena = noArena;

// Room for three frames of `bytes` (the two pictures and the output) in the
// renderer's memory, or a RangeError naming the picture; a size the memory
// can never hold is refused before anything is allocated, and a refusal
// leaves the module as it was for the next call.
function allocate3(bytes, width, height) {
  const need = 3 * bytes;
  if (need > heapMax)
    throw new RangeError(`a ${width}x${height} picture needs ${need} bytes of the renderer's memory for its three frames; ` +
      `that memory holds at most ${heapMax}`);
  const p = wasm._malloc(need);
  if (p === 0)
    throw new RangeError(`a ${width}x${height} picture needs ${need} bytes of the renderer's memory for its three frames, ` +
      'more than it can have now (close() Transitions that are no longer used)');
  return p;
}

function frames3(bytes, width, height) {
  if (bytes > arena.bytes) {
    if (arena.bytes) wasm._free(arena.first);
    arena = noArena;
    const p = allocate3(bytes, width, height);
    arena = { bytes, first: p, second: p + bytes, output: p + 2 * bytes };
  }
  return arena;
}

function paint(a, progress, l, width, height) {
  const r = l.region;
  wasm._rollfx_render(a.first, a.second, a.output, width, height, progress, l.kind, l.reverse ? 1 : 0, l.rgb, r.x, r.y, r.width, r.height);
}

// Writes the frame at `progress` (0 to 1) of the roll from `first` to
// `second` into `output`: an ImageData, a {width, height, data} object, or a
// Uint8ClampedArray/Uint8Array of the pictures' size. Allocates nothing once
// the renderer has seen a picture this big.
export function rollInto(output, first, second, progress, options) {
  const a = picture(first, 'first');
  const b = picture(second, 'second');
  sameSize(a, b, 'second');
  let out;
  if (output instanceof Uint8ClampedArray || output instanceof Uint8Array) {
    if (output.length !== a.data.length)
      throw new RangeError(`output holds ${output.length} bytes; a ${a.width}x${a.height} RGBA picture has ${a.data.length}`);
    out = output;
  } else {
    const o = picture(output, 'output');
    sameSize(a, o, 'output');
    out = o.data;
  }
  checkProgress(progress);
  const l = look(options, a.width, a.height);
  const m = frames3(a.data.length, a.width, a.height);
  const heap = wasm.HEAPU8;
  heap.set(a.data, m.first);
  heap.set(b.data, m.second);
  paint(m, progress, l, a.width, a.height);
  out.set(wasm.HEAPU8.subarray(m.output, m.output + a.data.length));
  return output;
}

function newPicture(width, height) {
  if (typeof ImageData === 'function') return new ImageData(width, height);
  return { width, height, data: new Uint8ClampedArray(width * height * 4) };
}

// The frame at `progress` as a new picture (an ImageData where there is one).
export function roll(first, second, progress, options) {
  const a = picture(first, 'first');
  return rollInto(newPicture(a.width, a.height), first, second, progress, options);
}

// The `count` frames of the whole transition, frame i at progress
// i / (count - 1).
export function frames(first, second, count, options) {
  if (!Number.isInteger(count) || count < 2) throw new RangeError(`count must be a whole number of frames, at least 2, not ${describe(count)}`);
  const a = picture(first, 'first');
  const out = [];
  for (let i = 0; i < count; ++i) out.push(rollInto(newPicture(a.width, a.height), first, second, frameProgress(i, count), options));
  return out;
}

// A Transition's memory, given back when one that was never closed is
// collected.
const unclosed = new FinalizationRegistry((p) => wasm._free(p));

// A transition between two pictures that stay the same, for playing it: the
// pictures go into the renderer's memory once, and each frame costs the
// roll and one copy out. Its own memory is given back by close(), or when
// the Transition is collected.
export class Transition {
  constructor(first, second, options) {
    const a = picture(first, 'first');
    const b = picture(second, 'second');
    sameSize(a, b, 'second');
    this.width = a.width;
    this.height = a.height;
    this._look = look(options, a.width, a.height);
    const bytes = a.data.length;
    const p = allocate3(bytes, a.width, a.height);
    this._m = { bytes, first: p, second: p + bytes, output: p + 2 * bytes };
    unclosed.register(this, p, this);
    wasm.HEAPU8.set(a.data, p);
    wasm.HEAPU8.set(b.data, p + bytes);
  }

  // The look, changed without giving the pictures again.
  setOptions(options) {
    this._alive();
    this._look = look(options, this.width, this.height);
  }

  // Renders the frame at `progress` into `output` (an ImageData-like
  // picture or a byte array of the pictures' size); without one, returns a
  // view of the renderer's own memory, good until the next call.
  render(progress, output) {
    this._alive();
    checkProgress(progress);
    let out = null;
    if (output !== undefined) {
      out = output instanceof Uint8ClampedArray || output instanceof Uint8Array ? output : picture(output, 'output').data;
      if (out.length !== this._m.bytes)
        throw new RangeError(`output holds ${out.length} bytes; a ${this.width}x${this.height} RGBA picture has ${this._m.bytes}`);
    }
    paint(this._m, progress, this._look, this.width, this.height);
    const view = new Uint8ClampedArray(wasm.HEAPU8.buffer, this._m.output, this._m.bytes);
    if (out === null) return view;
    out.set(view);
    return output;
  }

  close() {
    if (this._m) {
      unclosed.unregister(this);
      wasm._free(this._m.first);
    }
    this._m = null;
  }

  _alive() {
    if (!this._m) throw new TypeError('this Transition is closed');
  }
}
