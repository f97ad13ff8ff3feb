// The page: picks the pictures (files, drops or the demo ones), fits them
// into one frame as rollfx does, and drives the renderer in the worker.
import { directions, frameProgress } from './rollfx/rollfx.js';
import { fitted } from './fit.js';
import { demoBars, demoShapes } from './demo.js';

const $ = (id) => document.getElementById(id);
const canvas = $('preview');
// The worker takes messages once its modules (and the renderer's
// WebAssembly) have loaded and it says so; until then they wait here.
const worker = new Worker('worker.js', { type: 'module' });
let waiting = [];
const send = (message, transfer = []) => (waiting ? waiting.push([message, transfer]) : worker.postMessage(message, transfer));
worker.onerror = (e) => say(`The renderer could not start: ${e.message ?? 'unknown error'}`);
const offscreen = canvas.transferControlToOffscreen();
send({ type: 'canvas', canvas: offscreen }, [offscreen]);

for (const d of directions) $('direction').add(new Option(d, d));

// The two inputs: a bitmap each, with its own size and name.
const inputs = { a: null, b: null };
let message = '';

function say(text) {
  message = text;
  $('message').textContent = text;
  $('message').hidden = !text;
}

// A picture file as a bitmap, or a clip as a video element to take frames
// from. Throws an Error whose message is for the page.
async function load(file) {
  const what = `“${file.name}”`;
  if (file.type.startsWith('video/')) {
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    video.src = URL.createObjectURL(file);
    try {
      await new Promise((resolve, reject) => {
        video.onloadeddata = resolve;
        video.onerror = () => reject(new Error(`${what} is a clip this browser cannot play`));
      });
    } catch (e) {
      URL.revokeObjectURL(video.src);
      throw e;
    }
    return { name: file.name, video, duration: video.duration, width: video.videoWidth, height: video.videoHeight };
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (_) {
    throw new Error(`${what} is not a picture or clip this browser can read`);
  }
  return { name: file.name, bitmap, width: bitmap.width, height: bitmap.height };
}

// The picture of an input at `t` seconds into it: a picture is the same at
// any time; a clip is sought to the frame shown then. One seek at a time.
let seeking = Promise.resolve();
function frameOf(input, t) {
  if (!input.video) return Promise.resolve(input.bitmap);
  const video = input.video;
  const next = seeking.then(async () => {
    const to = Math.min(Math.max(0, t), Math.max(0, video.duration - 0.02));
    if (Math.abs(video.currentTime - to) > 1e-4) {
      const done = new Promise((resolve) => { video.onseeked = resolve; });
      video.currentTime = to;
      await done;
    }
    return createImageBitmap(video);
  });
  seeking = next.catch(() => {});
  return next;
}

// With a clip, where the roll lies, as rollfx render places it: it ends with
// A (starting `offset` seconds into A), while both keep playing, and B goes
// on after it. Null for two pictures.
function timeline() {
  const d = Number($('duration').value) || 1;
  const { a, b } = inputs;
  if (!a.video && !b.video) return null;
  for (const input of [a, b])
    if (input.video && input.duration < d)
      throw new Error(`“${input.name}” is ${input.duration.toFixed(2)} s long: the roll of ${d} s does not fit in it`);
  return { d, offset: a.video ? a.duration - d : 0 };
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
  const [ba, bb] = await Promise.all([frameOf(inputs.a, line ? line.offset + p * line.d : 0),
    frameOf(inputs.b, line ? p * line.d : 0)]);
  return [fitted(ba, inputs.a.width, inputs.a.height, w, h), fitted(bb, inputs.b.width, inputs.b.height, w, h)];
}
let picturesAt = null;  // the progress the clips' pictures were taken at
async function sendPictures(p = progress()) {
  let line;
  try {
    line = timeline();
  } catch (e) {
    say(e.message);
    return;
  }
  const [first, second] = await fittedPair(p, line);
  picturesAt = line ? p : null;
  send({ type: 'pictures', first, second }, [first.data.buffer, second.data.buffer]);
  want(p);
}
// A frame at `p`: with clips, their pictures at that moment first.
let updating = false;
async function show(p) {
  if (!(inputs.a.video || inputs.b.video)) return want(p);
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
  inputs.a = { name: 'colour bars', bitmap: await createImageBitmap(demoBars(w, h)), width: w, height: h };
  inputs.b = { name: 'shapes', bitmap: await createImageBitmap(demoShapes(w, h)), width: w, height: h };
  await sendPictures();
}

async function choose(slot, file) {
  try {
    const input = await load(file);
    if (inputs[slot]?.video) URL.revokeObjectURL(inputs[slot].video.src);
    inputs[slot] = input;
    say('');
    if (inputs.a && inputs.b) await sendPictures();
  } catch (e) {
    say(e.message);
  }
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

// Playing: the roll over the chosen duration, again and again.
let playing = false, startedAt = 0, startProgress = 0, fpsFrames = 0, fpsSince = 0;
function tick(now) {
  if (!playing) return;
  const seconds = Number($('duration').value) || 1;
  const p = (startProgress + (now - startedAt) / 1000 / seconds) % 1;
  $('scrub').value = String(Math.round(p * 1000));
  setProgressText();
  if (!inFlight) show(p);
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
    startProgress = progress();
    fpsFrames = 0;
    requestAnimationFrame(tick);
  }
};

// Export, in the worker, with a progress bar and a way to stop it.
let exportWaiters = [];
$('export').onclick = () => {
  const format = $('format').value;
  if (format !== 'png' && (inputs.a.video || inputs.b.video)) return exportClips(format);
  const fps = 25;  // rollfx render's default
  const frames = Math.max(2, Math.round((Number($('duration').value) || 1) * fps));
  $('export').disabled = true;
  $('export-progress').hidden = $('cancel').hidden = format === 'png';
  $('export-progress').value = 0;
  $('export-status').textContent = format === 'png' ? '' : 'Exporting…';
  send({ type: 'export', format, frames, fps, progress: progress() });
};
$('cancel').onclick = () => { clipCancelled = true; send({ type: 'cancel' }); };

// With clips, as rollfx render does: A up to the roll, the roll while both
// play, then the rest of B (a picture stands still where it plays), at 25
// frames per second. The page takes each frame from the clips and the worker
// rolls and encodes it.
let clipCancelled = false, clipReady = null;
async function exportClips(format) {
  let line;
  try {
    line = timeline();
  } catch (e) {
    say(e.message);
    return;
  }
  const fps = 25;
  const [w, h] = frameSize();
  const n = Math.max(2, Math.round(line.d * fps));
  const before = inputs.a.video ? Math.round(line.offset * fps) : 0;
  const after = inputs.b.video ? Math.round((inputs.b.duration - line.d) * fps) : 0;
  const total = before + n + after;
  clipCancelled = false;
  $('export').disabled = true;
  $('export-progress').hidden = $('cancel').hidden = false;
  $('export-progress').value = 0;
  $('export-status').textContent = 'Exporting…';
  const ready = new Promise((resolve) => { clipReady = resolve; });
  send({ type: 'clip-export-begin', format, width: w, height: h, fps });
  if (!(await ready)) return;
  // Half a frame in, so that each time falls inside its frame.
  const at = (k) => (k + 0.5) / fps;
  for (let k = 0; k < total && !clipCancelled; ++k) {
    let first, second, p;
    if (k < before) {
      first = second = fitted(await frameOf(inputs.a, at(k)), inputs.a.width, inputs.a.height, w, h);
      p = 0;
    } else if (k < before + n) {
      const i = k - before;
      p = frameProgress(i, n);
      const [ba, bb] = await Promise.all([frameOf(inputs.a, line.offset + at(i)), frameOf(inputs.b, at(i))]);
      first = fitted(ba, inputs.a.width, inputs.a.height, w, h);
      second = fitted(bb, inputs.b.width, inputs.b.height, w, h);
    } else {
      const bb = await frameOf(inputs.b, line.d + at(k - before - n));
      first = second = fitted(bb, inputs.b.width, inputs.b.height, w, h);
      p = 1;
    }
    const transfer = first === second ? [first.data.buffer] : [first.data.buffer, second.data.buffer];
    // The frames go as fast as the clips give them; the worker keeps up.
    send({ type: 'clip-export-frame', first, second, progress: p, index: k, total }, transfer);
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
    case 'shown':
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
      exportEnded(`${name}: ${m.codec}, ${(m.buffer.byteLength / 1e6).toFixed(2)} MB in ${(m.milliseconds / 1000).toFixed(2)} s`,
        { name, codec: m.codec, milliseconds: m.milliseconds });
      break;
    }
    case 'export-cancelled':
      exportEnded('Export cancelled', null);
      break;
    case 'error':
      if (m.what === 'export') {
        clipCancelled = true;
        if (clipReady) clipReady(false);
        exportEnded('', null);
      }
      say(m.what === 'export' ? `Export failed: ${m.message}` : m.message);
      if (m.what === 'frame') {
        inFlight = false;
        sendWanted();
      }
      break;
  }
};

$('scrub').oninput = () => { setProgressText(); show(progress()); };
$('duration').onchange = () => (inputs.a.video || inputs.b.video) && sendPictures();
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
