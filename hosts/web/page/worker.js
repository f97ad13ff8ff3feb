// The page's renderer: keeps the two fitted pictures in the roll's memory,
// paints the preview into the page's canvas (handed over as an
// OffscreenCanvas), and exports, so that the page itself never waits on it.
import { Transition, frameProgress, rollInto } from './rollfx/rollfx.js';
import * as webm from './vendor/webm-muxer.mjs';
import * as mp4 from './vendor/mp4-muxer.mjs';
import { GIFEncoder, applyPalette, quantize } from './vendor/gifenc.esm.js';

let canvas = null, ctx = null;
let transition = null;
let pictures = null;  // the two fitted pictures the transition holds
let look = {};
let cancelled = false;

const post = (message, transfer = []) => self.postMessage(message, transfer);

// The frame at `progress` in an ImageData of the worker's: from the
// Transition of two pictures, or, for clips' frames (new pictures for each
// frame), rolled straight from them.
let frame = null;
function render(progress) {
  const { width, height } = pictures.first;
  if (frame?.width !== width || frame?.height !== height) frame = new ImageData(width, height);
  if (transition) frame.data.set(transition.render(progress));
  else rollInto(frame, pictures.first, pictures.second, progress, look);
  return frame;
}
function show(progress) {
  ctx.putImageData(render(progress), 0, 0);
}

// The codecs this browser's WebCodecs can encode at this size, best first
// for each container.
async function encoderFor(format, width, height, fps, bitsPerPixel) {
  const candidates = format === 'mp4'
    ? [['avc1.640028', 'avc'], ['avc1.4d0028', 'avc'], ['avc1.42e028', 'avc']]
    : [['vp09.00.40.08', 'V_VP9'], ['vp8', 'V_VP8']];
  for (const [codec, muxerCodec] of candidates) {
    // The quality's bits a pixel (0.12 by default), and at least 1 Mbit/s
    // at that quality: small frames need more a pixel to keep fine detail.
    const config = { codec, width, height, framerate: fps,
      bitrate: Math.round(Math.max(1e6 * (bitsPerPixel / 0.12), width * height * fps * bitsPerPixel)) };
    if (codec.startsWith('avc')) config.avc = { format: 'avc' };
    try {
      const { supported } = await VideoEncoder.isConfigSupported(config);
      if (supported) return { config, muxerCodec };
    } catch (_) { /* not this one */ }
  }
  return null;
}

// An animated GIF, as the same kind of export: each frame with a palette of
// its own (the 256 colours that best fit it, so a frame of two pictures and
// a gold cylinder keeps its colours), shown for 1/fps s (in the GIF's
// hundredths), looping. The palette is chosen from the frame's colours
// counted at 4 bits a channel (the clustering's time grows with the colours
// it starts from: at 5 and 6 bits a noisy frame takes seconds), then each
// pixel takes the nearest of its colours at 5 and 6 bits.
function openGif(width, height, fps) {
  const gif = GIFEncoder();
  return {
    async add(view) {
      // gifenc reads the whole buffer under the array it is given: the
      // frame in one of its own (a view into the renderer's memory is not).
      const rgba = new Uint8ClampedArray(view);
      const palette = quantize(rgba, 256, { format: 'rgb444' });
      gif.writeFrame(applyPalette(rgba, palette, 'rgb565'), width, height, { palette, delay: 1000 / fps, repeat: 0 });
      // A frame takes a while here: let a cancel in.
      await new Promise((r) => setTimeout(r, 0));
    },
    async finish() {
      gif.finish();
      return { buffer: gif.bytes().buffer, mime: 'image/gif', codec: 'gif' };
    },
    close() {},
  };
}

// An encoder and a muxer for one export: frames go in one by one (each an
// RGBA view, copied at once), and finish() gives the file's bytes. With
// `sound` ({codec, data: planar Float32Arrays at the codec's rate}), the
// sound of each frame's time goes in after it.
async function openExport(format, width, height, fps, quality = 0.12, sound = null) {
  if (format === 'gif') return openGif(width, height, fps);
  const encoder = await encoderFor(format, width, height, fps, quality);
  if (!encoder) throw new Error(`this browser cannot encode ${format === 'mp4' ? 'H.264 for MP4' : 'VP9 or VP8 for WebM'} at ${width}x${height}`);
  const lib = format === 'mp4' ? mp4 : webm;
  const target = new lib.ArrayBufferTarget();
  const rate = sound?.codec.config.sampleRate, channels = sound?.data.length;
  const audioTrack = sound ? { codec: sound.codec.muxerCodec, sampleRate: rate, numberOfChannels: channels } : undefined;
  const muxer = format === 'mp4'
    ? new mp4.Muxer({ target, video: { codec: encoder.muxerCodec, width, height, frameRate: fps }, audio: audioTrack,
      fastStart: 'in-memory' })
    : new webm.Muxer({ target, video: { codec: encoder.muxerCodec, width, height, frameRate: fps }, audio: audioTrack });
  let failure = null;
  const video = new VideoEncoder({ output: (chunk, meta) => muxer.addVideoChunk(chunk, meta), error: (e) => { failure = e; } });
  video.configure(encoder.config);
  let audio = null, soundFed = 0;
  const soundLength = sound ? sound.data[0].length : 0;
  if (sound) {
    audio = new AudioEncoder({ output: (chunk, meta) => muxer.addAudioChunk(chunk, meta), error: (e) => { failure = e; } });
    audio.configure(sound.codec.config);
  }
  // The sound up to `seconds`, in pieces of 20 ms.
  const feedSound = (seconds) => {
    const end = Math.min(soundLength, Math.round(seconds * rate));
    while (soundFed < end) {
      const count = Math.min(end - soundFed, Math.round(rate / 50));
      const planar = new Float32Array(count * channels);
      for (let c = 0; c < channels; ++c) planar.set(sound.data[c].subarray(soundFed, soundFed + count), c * count);
      const data = new AudioData({ format: 'f32-planar', sampleRate: rate, numberOfFrames: count, numberOfChannels: channels,
        timestamp: Math.round((soundFed * 1e6) / rate), data: planar });
      audio.encode(data);
      data.close();
      soundFed += count;
    }
  };
  const microseconds = 1e6 / fps;
  let count = 0;
  return {
    async add(view) {
      if (failure) throw failure;
      const frame = new VideoFrame(view, { format: 'RGBA', codedWidth: width, codedHeight: height,
        timestamp: Math.round(count * microseconds), duration: Math.round(microseconds) });
      video.encode(frame, { keyFrame: count % (2 * fps) === 0 });
      frame.close();
      ++count;
      if (audio) feedSound(count / fps);
      while (video.encodeQueueSize > 2) await new Promise((r) => setTimeout(r, 1));
    },
    async finish() {
      if (audio) {
        feedSound(Infinity);
        await audio.flush();
      }
      await video.flush();
      if (failure) throw failure;
      video.close();
      audio?.close();
      muxer.finalize();
      const codec = encoder.config.codec + (audio ? ` + ${sound.codec.config.codec}` : '');
      return { buffer: target.buffer, mime: format === 'mp4' ? 'video/mp4' : 'video/webm', codec };
    },
    close() {
      if (video.state !== 'closed') video.close();
      if (audio && audio.state !== 'closed') audio.close();
    },
  };
}

// The frame size a format takes: WebM's and MP4's video is 4:2:0, which
// needs whole chroma samples, so an odd last column or row is dropped, as
// rollfx does; a GIF keeps every pixel.
function exportSize(format, width, height) {
  return format === 'gif' ? [width, height] : [width & ~1 || 1, height & ~1 || 1];
}

// The top-left width x height of a picture, as a new ImageData (the
// picture itself when nothing is dropped).
function cropped(picture, width, height) {
  if (picture.width === width && picture.height === height) return picture;
  const out = new ImageData(width, height);
  for (let y = 0; y < height; ++y)
    out.data.set(picture.data.subarray(y * picture.width * 4, (y * picture.width + width) * 4), y * width * 4);
  return out;
}

// The transition between the two pictures: n frames by the frame rule.
async function exportVideo({ format, frames: n, fps, quality }) {
  const [width, height] = exportSize(format, transition.width, transition.height);
  const own = width === transition.width && height === transition.height ? null
    : new Transition(cropped(pictures.first, width, height), cropped(pictures.second, width, height), look);
  const roll = own ?? transition;
  try {
    const out = await openExport(format, width, height, fps, quality);
    try {
      for (let i = 0; i < n; ++i) {
        if (cancelled) return null;
        await out.add(roll.render(frameProgress(i, n)));
        post({ type: 'export-progress', done: i + 1, total: n });
      }
      return await out.finish();
    } finally {
      out.close();
    }
  } finally {
    own?.close();
  }
}

// A clip export: the page sends each output frame's two fitted pictures
// and progress, in order; the roll's look is the preview's.
let clipExport = null;
let clipFrame = null;

async function exportPng(progress) {
  const c = new OffscreenCanvas(pictures.first.width, pictures.first.height);
  c.getContext('2d').putImageData(render(progress), 0, 0);
  const blob = await c.convertToBlob({ type: 'image/png' });
  return { buffer: await blob.arrayBuffer(), mime: 'image/png', codec: 'png' };
}

self.onmessage = async ({ data: m }) => {
  try {
    switch (m.type) {
      case 'canvas':
        canvas = m.canvas;
        ctx = canvas.getContext('2d', { willReadFrequently: true });
        break;
      case 'pictures':
        if (transition) transition.close();
        transition = null;
        // (Setting a canvas' size clears it and its context: only when it changes.)
        if (canvas.width !== m.first.width || canvas.height !== m.first.height) {
          canvas.width = m.first.width;
          canvas.height = m.first.height;
        }
        pictures = { first: m.first, second: m.second };
        post({ type: 'taken' });
        if (!m.clip) transition = new Transition(m.first, m.second, look);
        break;
      case 'look':
        look = m.options;
        if (transition) transition.setOptions(look);
        break;
      case 'frame':
        if (pictures) show(m.progress);
        post({ type: 'shown', id: m.id });
        break;
      case 'read': {
        const bytes = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
        post({ type: 'bytes', id: m.id, data: bytes }, [bytes.buffer]);
        break;
      }
      case 'export': {
        cancelled = false;
        const started = performance.now();
        const out = m.format === 'png' ? await exportPng(m.progress) : await exportVideo(m);
        if (out === null) post({ type: 'export-cancelled' });
        else post({ type: 'exported', ...out, format: m.format, milliseconds: performance.now() - started }, [out.buffer]);
        break;
      }
      case 'cancel':
        cancelled = true;
        if (clipExport) {
          clipExport.close();
          clipExport = null;
          post({ type: 'export-cancelled' });
        }
        break;
      case 'clip-export-begin': {
        cancelled = false;
        const [width, height] = exportSize(m.format, m.width, m.height);
        clipExport = await openExport(m.format, width, height, m.fps, m.quality, m.sound);
        clipExport.started = performance.now();
        clipExport.size = [width, height];
        clipExport.soundNote = m.soundNote;
        clipFrame = new Uint8ClampedArray(width * height * 4);
        post({ type: 'clip-export-ready' });
        break;
      }
      case 'clip-export-frame': {
        if (!clipExport) break;
        const [width, height] = clipExport.size;
        const first = cropped(m.first, width, height);
        rollInto(clipFrame, first, m.first === m.second ? first : cropped(m.second, width, height), m.progress, look);
        await clipExport.add(clipFrame);
        post({ type: 'export-progress', done: m.index + 1, total: m.total });
        break;
      }
      case 'clip-export-end': {
        if (!clipExport) break;
        const session = clipExport;
        clipExport = null;
        const out = await session.finish();
        post({ type: 'exported', ...out, format: m.format, soundNote: session.soundNote,
          milliseconds: performance.now() - session.started }, [out.buffer]);
        break;
      }
    }
  } catch (e) {
    if (m.type.startsWith('clip-export')) {
      clipExport?.close();
      clipExport = null;
    }
    post({ type: 'error', what: m.type.startsWith('clip-export') ? 'export' : m.type, message: String(e && e.message ? e.message : e) });
  }
};
post({ type: 'ready' });
