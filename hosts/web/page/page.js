// The page: picks the pictures (files, drops or the demo ones), fits them
// into one frame as rollfx does, and drives the renderer in the worker.
import { directions, frameProgress } from './rollfx/rollfx.js';
import { fitted } from './fit.js';
import { demoBars, demoShapes } from './demo.js';
import { openClip } from './clip.js';
import { mixSound, playRollSound, soundCodecFor } from './sound.js';

const $ = (id) => document.getElementById(id);
const canvas = $('preview');
// The worker takes messages once its modules (and the renderer's
// WebAssembly) have loaded and it says so; until then they wait here.
const worker = new Worker('worker.js', { type: 'module' });
let waiting = [];
const send = (message, transfer = []) => (waiting ? waiting.push([message, transfer]) : worker.postMessage(message, transfer));
worker.onerror = (e) => say(`The renderer could not start: ${e.message ?? 'unknown error'}`, 'renderer');
const offscreen = canvas.transferControlToOffscreen();
send({ type: 'canvas', canvas: offscreen }, [offscreen]);

for (const d of directions) $('direction').add(new Option(d, d));

// The two inputs: a bitmap each, with its own size and name.
const inputs = { a: null, b: null };
// The message shown, and what it is about ('file', 'timeline', 'export',
// 'frame', 'renderer'): a message goes when its cause is mended.
let message = '', messageCause = '';

function say(text, cause) {
  message = text;
  messageCause = text ? cause : '';
  $('message').textContent = text;
  $('message').hidden = !text;
}
function mended(cause) {
  if (messageCause === cause) say('');
}

// A picture file as a bitmap, or a clip (clip.js). Throws an Error whose
// message is for the page.
async function load(file) {
  const what = `“${file.name}”`;
  const media = /^(video|audio)\//.test(file.type);
  if (!media) {
    try {
      const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      return { name: file.name, bitmap, width: bitmap.width, height: bitmap.height };
    } catch (_) {
      if (file.type.startsWith('image/')) throw new Error(`${what} is not a picture or clip this browser can read`);
    }
  }
  const clip = await openClip(file);
  return { name: file.name, clip, duration: clip.duration, width: clip.width, height: clip.height };
}

// The picture of an input at `t` seconds into it, fitted into width x
// height, as {width, height, data}: a picture is the same at any time; a
// clip gives the frame shown then, decoded on in order. (A plain object,
// not an ImageData: posted with its buffer transferred, it is not copied.)
const plain = ({ width, height, data }) => ({ width, height, data });
async function fittedAt(input, t, width, height) {
  if (!input.clip) return plain(fitted(input.bitmap, input.width, input.height, width, height));
  const frame = await input.clip.frameAt(t);
  try {
    // A frame of the output's size as it is: WebCodecs converts it to RGBA
    // itself (by its colour space, as drawing it would), far faster than a
    // canvas draws and reads it back.
    const r = frame.visibleRect;
    if (frame.displayWidth === width && frame.displayHeight === height && r.width === width && r.height === height) {
      const out = { width, height, data: new Uint8ClampedArray(width * height * 4) };
      await frame.copyTo(out.data, { format: 'RGBA', colorSpace: 'srgb' });
      return out;
    }
    return plain(fitted(frame, input.width, input.height, width, height));
  } finally {
    frame.close();
  }
}
const isClip = (input) => Boolean(input?.clip);

// With a clip, where the roll lies, as rollfx render places it: it ends with
// A (starting `offset` seconds into A), while both keep playing, and B goes
// on after it. Null for two pictures.
function timeline() {
  const d = Number($('duration').value) || 1;
  const { a, b } = inputs;
  if (!isClip(a) && !isClip(b)) return null;
  for (const input of [a, b])
    if (isClip(input) && input.duration < d)
      throw new Error(`“${input.name}” is ${input.duration.toFixed(2)} s long: the roll of ${d} s does not fit in it`);
  return { d, offset: isClip(a) ? a.duration - d : 0 };
}

function frameSize() {
  const s = $('size').value;
  if (s === 'first' && inputs.a) return [inputs.a.width, inputs.a.height];
  const [w, h] = (s === 'first' ? '1280x720' : s).split('x').map(Number);
  return [w, h];
}

// Both inputs fitted into the frame, as they are at progress `p` of the
// roll, to the worker.
async function fittedPair(p, line) {
  const [w, h] = frameSize();
  return Promise.all([fittedAt(inputs.a, line ? line.offset + p * line.d : 0, w, h),
    fittedAt(inputs.b, line ? p * line.d : 0, w, h)]);
}
let picturesAt = null;  // the progress the clips' pictures were taken at
async function sendPictures(p = progress()) {
  let line;
  try {
    line = timeline();
  } catch (e) {
    say(e.message, 'timeline');
    return;
  }
  mended('timeline');
  // Pictures of inputs replaced (and closed) meanwhile are dropped, and so
  // is a failure of theirs.
  const { a, b } = inputs;
  const stale = () => inputs.a !== a || inputs.b !== b;
  let first, second;
  try {
    [first, second] = await fittedPair(p, line);
  } catch (e) {
    if (!stale()) say(e.message, 'frame');
    return;
  }
  if (stale()) return;
  picturesAt = line ? p : null;
  ++picturesQueued;
  send({ type: 'pictures', first, second, clip: Boolean(line) }, [first.data.buffer, second.data.buffer]);
  want(p);
}
// Pictures sent that the worker has not taken yet: while playing clips the
// page fits the next frame's as the worker paints, one ahead at most.
let picturesQueued = 0;
// A frame at `p`: with clips, their pictures at that moment first.
let updating = false;
async function show(p) {
  if (!(isClip(inputs.a) || isClip(inputs.b))) return want(p);
  if (updating) return;
  updating = true;
  try {
    await sendPictures(p);
  } finally {
    updating = false;
  }
}

async function useDemo() {
  const [w, h] = frameSize();
  stopSound();
  for (const slot of ['a', 'b']) inputs[slot]?.clip?.close();
  inputs.a = { name: 'colour bars', bitmap: await createImageBitmap(demoBars(w, h)), width: w, height: h };
  inputs.b = { name: 'shapes', bitmap: await createImageBitmap(demoShapes(w, h)), width: w, height: h };
  await sendPictures();
}

// A new input for a slot; one that cannot be read leaves the slot as it was.
let chosen = 0;  // files taken or refused, for tests
async function choose(slot, file) {
  let input;
  try {
    input = await load(file);
  } catch (e) {
    say(e.message, 'file');
    ++chosen;
    return;
  }
  inputs[slot]?.clip?.close();
  inputs[slot] = input;
  mended('file');
  stopSound();
  if (inputs.a && inputs.b) await sendPictures();
  ++chosen;
}

function sendLook() {
  send({ type: 'look', options: {
    direction: $('direction').value, reverse: $('reverse').checked, colour: $('colour').value } });
  want(progress());
}

// Frames asked of the worker: one at a time, the newest wish next.
let inFlight = false, wanted = null, shownCount = 0;
let settledWaiters = [];
function want(p) {
  wanted = p;
  if (!inFlight) sendWanted();
}
function sendWanted() {
  if (wanted === null) {
    for (const w of settledWaiters) w();
    settledWaiters = [];
    return;
  }
  inFlight = true;
  send({ type: 'frame', progress: wanted });
  wanted = null;
}

const progress = () => Number($('scrub').value) / 1000;
function setProgressText() { $('progress-text').textContent = progress().toFixed(3); }

// The preview's sound: the clips' sound under the roll, crossfaded as the
// export's, from where the roll is, each time it starts again.
let audioContext = null, stopRollSound = null, rollSoundKey = '', rollSound = null;
function stopSound() {
  stopRollSound?.();
  stopRollSound = null;
}
async function startSound(p) {
  stopSound();
  const { a, b } = inputs;
  if (!(a.clip?.audio || b.clip?.audio)) return;
  let line;
  try { line = timeline(); } catch (_) { return; }
  const key = `${a.name}|${b.name}|${line.d}`;
  if (key !== rollSoundKey) {
    rollSoundKey = key;
    rollSound = Promise.all([a.clip?.sound(line.offset, line.offset + line.d) ?? null, b.clip?.sound(0, line.d) ?? null]);
  }
  const [sa, sb] = await rollSound;
  if (!playing) return;
  audioContext ??= new AudioContext();
  await audioContext.resume();
  stopRollSound = playRollSound(audioContext, { a: sa, b: sb, roll: line.d, p });
}

// Playing: the roll over the chosen duration, again and again.
let playing = false, startedAt = 0, startProgress = 0, fpsFrames = 0, fpsSince = 0, lastP = 0;
function tick(now) {
  if (!playing) return;
  const seconds = Number($('duration').value) || 1;
  const p = (startProgress + (now - startedAt) / 1000 / seconds) % 1;
  if (p < lastP) startSound(p);
  // Past halfway, the clips start decoding the roll's start again beside
  // it, for the next time round.
  if (p >= 0.5 && lastP < 0.5) {
    try {
      const line = timeline();
      if (line) {
        inputs.a.clip?.prefetch(line.offset);
        inputs.b.clip?.prefetch(0);
      }
    } catch (_) { /* the message is up already */ }
  }
  lastP = p;
  $('scrub').value = String(Math.round(p * 1000));
  setProgressText();
  if (isClip(inputs.a) || isClip(inputs.b) ? !updating && picturesQueued <= 1 : !inFlight) show(p);
  if (now - fpsSince >= 1000) {
    page.fps = (fpsFrames * 1000) / (now - fpsSince);
    $('fps').textContent = `${page.fps.toFixed(0)} fps`;
    fpsFrames = 0;
    fpsSince = now;
  }
  requestAnimationFrame(tick);
}
$('play').onclick = () => {
  playing = !playing;
  $('play').textContent = playing ? 'Pause' : 'Play';
  if (playing) {
    startedAt = fpsSince = performance.now();
    startProgress = lastP = progress();
    fpsFrames = 0;
    startSound(startProgress);
    requestAnimationFrame(tick);
  } else stopSound();
};

// The export's frame rate: the one chosen, else as rollfx render takes it
// (A's, else B's, else 25).
function exportRate() {
  return Number($('rate').value) || inputs.a.clip?.rate || inputs.b.clip?.rate || 25;
}

// Export, in the worker, with a progress bar and a way to stop it.
let exportWaiters = [];
$('export').onclick = () => {
  const format = $('format').value;
  mended('export');
  if (format !== 'png' && (isClip(inputs.a) || isClip(inputs.b)))
    return exportClips(format).catch((e) => {
      clipCancelled = true;
      send({ type: 'cancel' });
      exportEnded('', null);
      say(`Export failed: ${e.message}`, 'export');
    });
  const fps = exportRate();
  const frames = Math.max(2, Math.round((Number($('duration').value) || 1) * fps));
  $('export').disabled = true;
  $('export-progress').hidden = $('cancel').hidden = format === 'png';
  $('export-progress').value = 0;
  $('export-status').textContent = format === 'png' ? '' : 'Exporting…';
  send({ type: 'export', format, frames, fps, quality: Number($('quality').value), progress: progress() });
};
$('cancel').onclick = () => { clipCancelled = true; clipDoneWaiter?.(); send({ type: 'cancel' }); };

// With clips, as rollfx render does: A up to the roll, the roll while both
// play, then the rest of B (a picture stands still where it plays), at A's
// frame rate (else B's), with their sound. The page takes each frame from
// the clips, decoded in order, and the worker rolls and encodes it.
let clipCancelled = false, clipReady = null, clipDone = 0, clipDoneWaiter = null;
async function exportClips(format) {
  let line;
  try {
    line = timeline();
  } catch (e) {
    say(e.message, 'timeline');
    return;
  }
  const { a, b } = inputs;
  const fps = exportRate();
  const [w, h] = frameSize();
  const n = Math.max(2, Math.round(line.d * fps));
  const before = isClip(a) ? Math.round(line.offset * fps) : 0;
  const after = isClip(b) ? Math.max(0, Math.round(b.duration * fps) - n) : 0;
  const total = before + n + after;
  clipCancelled = false;
  clipDone = 0;
  $('export').disabled = true;
  $('export-progress').hidden = $('cancel').hidden = false;
  $('export-progress').value = 0;
  $('export-status').textContent = 'Exporting…';

  // The sound, mixed whole here (Web Audio resamples each clip's to the
  // encoder's rate) and encoded by the worker as the frames go.
  let sound = null, soundNote = '';
  const sa = a.clip?.audio, sb = b.clip?.audio;
  if (format !== 'gif' && (sa || sb)) {
    const channels = Math.min(2, Math.max(sa?.numberOfChannels ?? 1, sb?.numberOfChannels ?? 1));
    const codec = await soundCodecFor(format, (sa ?? sb).sampleRate, channels);
    if (codec) {
      const rollStart = before / fps, seconds = total / fps;
      const [pa, pb] = await Promise.all([a.clip?.sound(0, (before + n) / fps) ?? null, b.clip?.sound(0, seconds - rollStart) ?? null]);
      const data = await mixSound({ a: pa, b: pb, rollStart, roll: n / fps, seconds, rate: codec.config.sampleRate, channels });
      sound = { codec, data };
      if (format === 'mp4' && codec.config.codec === 'opus') soundNote = 'Opus sound: this browser has no AAC encoder';
    } else soundNote = `no sound: this browser cannot encode sound for ${format.toUpperCase()}`;
  }
  const ready = new Promise((resolve) => { clipReady = resolve; });
  send({ type: 'clip-export-begin', format, width: w, height: h, fps, quality: Number($('quality').value), sound, soundNote },
    sound ? sound.data.map((c) => c.buffer) : []);
  if (!(await ready)) return;
  // Each output frame shows the clips' frames of its middle.
  const at = (k) => (k + 0.5) / fps;
  for (let k = 0; k < total && !clipCancelled; ++k) {
    let first, second, p;
    if (k < before) {
      first = second = await fittedAt(a, at(k), w, h);
      p = 0;
    } else if (k < before + n) {
      p = frameProgress(k - before, n);
      [first, second] = await Promise.all([fittedAt(a, at(k), w, h), fittedAt(b, at(k - before), w, h)]);
    } else {
      first = second = await fittedAt(b, at(k - before), w, h);
      p = 1;
    }
    const transfer = first === second ? [first.data.buffer] : [first.data.buffer, second.data.buffer];
    send({ type: 'clip-export-frame', first, second, progress: p, index: k, total }, transfer);
    // A few frames ahead of the encoder at most.
    while (k - clipDone > 4 && !clipCancelled) await new Promise((r) => { clipDoneWaiter = r; });
  }
  if (!clipCancelled) send({ type: 'clip-export-end', format });
}
function exportEnded(status, result) {
  $('export').disabled = false;
  $('export-progress').hidden = $('cancel').hidden = true;
  $('export-status').textContent = status;
  for (const w of exportWaiters) w(result);
  exportWaiters = [];
}

worker.onmessage = ({ data: m }) => {
  switch (m.type) {
    case 'ready':
      for (const [message, transfer] of waiting) worker.postMessage(message, transfer);
      waiting = null;
      break;
    case 'taken':
      --picturesQueued;
      break;
    case 'shown':
      mended('frame');
      inFlight = false;
      ++shownCount;
      if (playing) ++fpsFrames;
      sendWanted();
      break;
    case 'bytes':
      readWaiters.shift()(m.data);
      break;
    case 'clip-export-ready':
      clipReady(true);
      break;
    case 'export-progress':
      $('export-progress').value = m.done / m.total;
      clipDone = m.done;
      clipDoneWaiter?.();
      clipDoneWaiter = null;
      break;
    case 'exported': {
      const ext = m.format;
      const name = `rollfx-${$('direction').value}.${ext}`;
      const url = URL.createObjectURL(new Blob([m.buffer], { type: m.mime }));
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      exportEnded(`${name}: ${m.codec}, ${(m.buffer.byteLength / 1e6).toFixed(2)} MB in ${(m.milliseconds / 1000).toFixed(2)} s` +
        (m.soundNote ? ` (${m.soundNote})` : ''), { name, codec: m.codec, milliseconds: m.milliseconds, frames: m.frames });
      break;
    }
    case 'export-cancelled':
      clipDoneWaiter?.();
      exportEnded('Export cancelled', null);
      break;
    case 'error':
      if (m.what === 'export') {
        clipCancelled = true;
        if (clipReady) clipReady(false);
        clipDoneWaiter?.();
        exportEnded('', null);
      }
      say(m.what === 'export' ? `Export failed: ${m.message}` : m.message, m.what === 'export' ? 'export' : 'frame');
      if (m.what === 'frame') {
        inFlight = false;
        sendWanted();
      }
      break;
  }
};

$('scrub').oninput = () => { setProgressText(); show(progress()); };
$('duration').onchange = () => (isClip(inputs.a) || isClip(inputs.b)) && sendPictures();
for (const id of ['direction', 'reverse', 'colour']) $(id).oninput = sendLook;
$('direction').onchange = sendLook;
$('size').onchange = () => (inputs.a && inputs.b ? sendPictures() : useDemo());
$('demo').onclick = useDemo;
$('file-a').onchange = (e) => e.target.files[0] && choose('a', e.target.files[0]);
$('file-b').onchange = (e) => e.target.files[0] && choose('b', e.target.files[0]);

// Drops: two files are the first and the second; one file fills the first
// slot that is empty or demo, else the second.
const stage = $('stage');
stage.ondragover = (e) => { e.preventDefault(); stage.classList.add('dropping'); };
stage.ondragleave = () => stage.classList.remove('dropping');
stage.ondrop = async (e) => {
  e.preventDefault();
  stage.classList.remove('dropping');
  const files = [...e.dataTransfer.files];
  if (files.length >= 2) { await choose('a', files[0]); await choose('b', files[1]); } else if (files.length === 1) await choose('b', files[0]);
};

// For tests and for the curious: the canvas' bytes, and waits.
const readWaiters = [];
const page = {
  fps: 0,
  get shown() { return shownCount; },
  get message() { return message; },
  get chosen() { return chosen; },
  get sounding() { return stopRollSound !== null; },
  inputs: () => Object.fromEntries(Object.entries(inputs).map(([k, v]) => [k, v && { name: v.name, width: v.width,
    height: v.height, clip: Boolean(v.clip), duration: v.duration, rate: v.clip?.rate, sound: Boolean(v.clip?.audio) }])),
  settled: () => new Promise((resolve) => { if (!inFlight && wanted === null) resolve(); else settledWaiters.push(resolve); }),
  canvasBytes: async () => {
    await page.settled();
    return new Promise((resolve) => { readWaiters.push(resolve); send({ type: 'read' }); });
  },
  exported: () => new Promise((resolve) => exportWaiters.push(resolve)),
};
window.rollfxPage = page;

sendLook();
setProgressText();
await useDemo();
await page.settled();
document.body.dataset.ready = 'yes';
