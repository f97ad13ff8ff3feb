// The page: picks the pictures (files, drops or the demo ones), fits them
// into one frame as rollfx does, and drives the renderer in the worker.
import { directions } from './rollfx/rollfx.js';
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

// A picture file as a bitmap; a clip as its frame at `at` seconds (from its
// end when negative). Throws an Error whose message is for the page.
async function load(file, at) {
  const what = `“${file.name}”`;
  if (file.type.startsWith('video/')) {
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    const url = URL.createObjectURL(file);
    try {
      video.src = url;
      await new Promise((resolve, reject) => {
        video.onloadeddata = resolve;
        video.onerror = () => reject(new Error(`${what} is a clip this browser cannot play`));
      });
      const t = at < 0 ? Math.max(0, video.duration + at) : Math.min(at, video.duration);
      if (t > 0) {
        video.currentTime = t;
        await new Promise((resolve) => { video.onseeked = resolve; });
      }
      const bitmap = await createImageBitmap(video);
      return { name: file.name, bitmap, width: video.videoWidth, height: video.videoHeight };
    } finally {
      URL.revokeObjectURL(url);
    }
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (_) {
    throw new Error(`${what} is not a picture or clip this browser can read`);
  }
  return { name: file.name, bitmap, width: bitmap.width, height: bitmap.height };
}

function frameSize() {
  const s = $('size').value;
  if (s === 'first' && inputs.a) return [inputs.a.width, inputs.a.height];
  const [w, h] = (s === 'first' ? '1280x720' : s).split('x').map(Number);
  return [w, h];
}

// Both inputs fitted into the frame, to the worker.
function sendPictures() {
  const [w, h] = frameSize();
  const first = fitted(inputs.a.bitmap, inputs.a.width, inputs.a.height, w, h);
  const second = fitted(inputs.b.bitmap, inputs.b.width, inputs.b.height, w, h);
  send({ type: 'pictures', first, second }, [first.data.buffer, second.data.buffer]);
  want(progress());
}

async function useDemo() {
  const [w, h] = frameSize();
  inputs.a = { name: 'colour bars', bitmap: await createImageBitmap(demoBars(w, h)), width: w, height: h };
  inputs.b = { name: 'shapes', bitmap: await createImageBitmap(demoShapes(w, h)), width: w, height: h };
  sendPictures();
}

async function choose(slot, file) {
  try {
    const seconds = Number($('duration').value) || 1;
    inputs[slot] = await load(file, slot === 'a' ? -seconds : 0);
    say('');
    if (inputs.a && inputs.b) sendPictures();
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
  if (!inFlight) want(p);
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
  const fps = 25;  // rollfx render's default
  const frames = Math.max(2, Math.round((Number($('duration').value) || 1) * fps));
  $('export').disabled = true;
  $('export-progress').hidden = $('cancel').hidden = format === 'png';
  $('export-progress').value = 0;
  $('export-status').textContent = format === 'png' ? '' : 'Exporting…';
  send({ type: 'export', format, frames, fps, progress: progress() });
};
$('cancel').onclick = () => send({ type: 'cancel' });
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
      if (m.what === 'export') exportEnded('', null);
      say(m.what === 'export' ? `Export failed: ${m.message}` : m.message);
      if (m.what === 'frame') {
        inFlight = false;
        sendWanted();
      }
      break;
  }
};

$('scrub').oninput = () => { setProgressText(); want(progress()); };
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
