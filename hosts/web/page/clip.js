// A clip read as rollfx reads one: demuxed by mediabunny (MP4, MOV, WebM,
// Matroska and the rest it knows) and decoded in order by WebCodecs, its
// frames and its sound on the clip's own clock (0 at its first frame).
import { ALL_FORMATS, AudioBufferSink, BlobSource, Input, VideoSampleSink } from './vendor/mediabunny.mjs';

// rollfx's reading of an untagged clip: high definition (1280 wide or 720
// high and up) as BT.709, smaller as BT.601, in TV range unless the file
// says otherwise.
export function isHdSize(width, height) {
  return width >= 1280 || height >= 720;
}
function untaggedColour(width, height, fullRange) {
  const hd = isHdSize(width, height);
  return { matrix: hd ? 'bt709' : 'smpte170m', primaries: hd ? 'bt709' : 'smpte170m',
    transfer: hd ? 'bt709' : 'smpte170m', fullRange: fullRange ?? false };
}

// A clip's frame rate from its frames' count over their time: a whole
// number or one of the NTSC rates (24000/1001, 30000/1001, 60000/1001)
// when it is that to within a part in a thousand, else as measured.
function frameRate(measured) {
  if (!(measured > 0)) return 25;
  for (const r of [Math.round(measured), 24000 / 1001, 30000 / 1001, 60000 / 1001])
    if (Math.abs(measured - r) / r < 1e-3) return r;
  return measured;
}

// Opens `file` as a clip. Throws an Error whose message is for the page
// when it is none, or holds no picture, or the browser cannot decode it.
export async function openClip(file) {
  const what = `“${file.name}”`;
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    let video = null, audio = null;
    try {
      if (!(await input.canRead())) throw new Error('unknown format');
      video = await input.getPrimaryVideoTrack();
      audio = await input.getPrimaryAudioTrack();
    } catch (_) {
      throw new Error(`${what} is not a picture or clip this browser can read`);
    }
    if (!video) throw new Error(audio ? `${what} has no picture: it holds only sound` : `${what} holds no picture`);
    if (!(await video.canDecode()))
      throw new Error(`${what}: this browser cannot decode its ${video.codec ?? 'unknown'} video`);
    const width = await video.getDisplayWidth(), height = await video.getDisplayHeight();
    const start = await video.getFirstTimestamp();
    const duration = (await video.computeDuration()) - start;
    const tagged = await video.getColorSpace();
    const colour = tagged.matrix ? null : untaggedColour(width, height, tagged.fullRange);
    const sound = audio && (await audio.canDecode()) ? audio : null;
    const rate = frameRate((await video.computePacketStats(200)).averagePacketRate);
    return new Clip(file.name, input, video, sound, { width, height, start, duration, colour, rate });
  } catch (e) {
    input.dispose();
    throw e;
  }
}

function drop(reading) {
  reading?.current?.close();
  reading?.next?.close();
  reading?.samples?.return();
}

class Clip {
  constructor(name, input, video, audio, { width, height, start, duration, colour, rate }) {
    Object.assign(this, { name, width, height, start, duration, rate });
    this.input = input;
    this.audio = audio;
    this._colour = colour;
    this._sink = new VideoSampleSink(video);
    this._samples = null;  // the frames in order from where the last read began
    this._current = null;  // the frame shown at the last time asked for
    this._next = null;     // the one after it, read ahead
    this._queue = Promise.resolve();
    this._spare = null;    // a promise of a reading begun by prefetch()
    this._spareAt = null;
  }

  // The frame shown at `t` seconds (the last one starting then or before),
  // as a VideoFrame of its own, which the caller closes. Times
  // that go on forward decode on from where the last call was; a time
  // behind it, or far ahead, starts again from the key frame before it.
  frameAt(t) {
    const next = this._queue.then(() => this._frameAt(Math.max(0, t) + this.start));
    this._queue = next.catch(() => {});
    return next;
  }

  async _frameAt(t) {
    const eps = 1e-6;
    if (!this._current || t < this._current.timestamp - eps || t > this._current.timestamp + 2) await this._restart(t);
    while (this._next && this._next.timestamp <= t + eps) {
      this._current.close();
      this._current = this._next;
      this._next = (await this._samples.next()).value ?? null;
    }
    if (!this._current) throw new Error(`“${this.name}” has no frame at ${(t - this.start).toFixed(3)} s`);
    return this._colour ? retagged(this._current, this._colour) : this._current.toVideoFrame();
  }

  async _restart(t) {
    this._dropSamples();
    const spare = await this._spare;
    this._spare = this._spareAt = null;
    if (spare && spare.current && spare.current.timestamp <= t + 1e-6 && t < spare.current.timestamp + 2) {
      Object.assign(this, { _samples: spare.samples, _current: spare.current, _next: spare.next });
      return;
    }
    drop(spare);
    Object.assign(this, await this._readFrom(t));
  }

  // The frame shown at t, then every frame in order from it on.
  async _readFrom(t) {
    const shown = await this._sink.getSample(t);
    if (!shown) return { _samples: null, _current: null, _next: null };
    const from = shown.timestamp;
    shown.close();
    const samples = this._sink.samples(from);
    const current = (await samples.next()).value ?? null;
    const next = current ? (await samples.next()).value ?? null : null;
    return { _samples: samples, _current: current, _next: next };
  }

  // Starts decoding from `t` seconds on beside the frames read now, so that
  // a later frameAt(t) (a preview that loops back) goes on from there at
  // once instead of decoding again from the key frame before t.
  prefetch(t) {
    t = Math.max(0, t) + this.start;
    if (this._spareAt === t) return;
    this._spareAt = t;
    const previous = this._spare;
    this._spare = (async () => {
      drop(await previous);
      const r = await this._readFrom(t);
      return { samples: r._samples, current: r._current, next: r._next };
    })().catch(() => null);
  }

  _dropSamples() {
    drop({ samples: this._samples, current: this._current, next: this._next });
    this._current = this._next = null;
    this._samples = null;
  }

  // The sound from `from` to `to` seconds as one AudioBuffer at the
  // track's rate, its first sample at `from`; null for a clip without
  // sound (or one the browser cannot decode).
  // 5.1 is folded to stereo here as rollfx folds it (centre and surrounds
  // at -3 dB, no LFE, scaled so that no sum can pass full scale); mono and
  // stereo stay as they are; of other layouts the first two channels are
  // kept.
  async sound(from, to) {
    if (!this.audio || to <= from) return null;
    const rate = this.audio.sampleRate, inChannels = this.audio.numberOfChannels;
    const channels = Math.min(2, inChannels);
    const length = Math.max(1, Math.round((to - from) * rate));
    const out = new AudioBuffer({ length, numberOfChannels: channels, sampleRate: rate });
    for await (const { buffer, timestamp } of new AudioBufferSink(this.audio).buffers(from + this.start, to + this.start)) {
      let at = Math.round((timestamp - this.start - from) * rate), skip = 0;
      if (at < 0) { skip = -at; at = 0; }
      if (at >= length || skip >= buffer.length) continue;
      const planes = folded(buffer);
      for (let c = 0; c < channels; ++c)
        out.copyToChannel(planes[Math.min(c, planes.length - 1)].subarray(skip, skip + length - at), c, at);
    }
    return out;
  }

  close() {
    this._dropSamples();
    this._spare?.then(drop);
    this._spare = null;
    this.input.dispose();
  }
}

// An AudioBuffer's channels as mono or stereo planes: 5.1 (L, R, C, LFE,
// Ls, Rs) folded, L + C/sqrt(2) + Ls/sqrt(2) over 1 + sqrt(2).
function folded(buffer) {
  const planes = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  if (planes.length !== 6) return planes.slice(0, 2);
  const k = Math.SQRT1_2, scale = 1 / (1 + 2 * k);
  const [l, r, c, , ls, rs] = planes;
  const left = new Float32Array(buffer.length), right = new Float32Array(buffer.length);
  for (let i = 0; i < buffer.length; ++i) {
    left[i] = (l[i] + k * (c[i] + ls[i])) * scale;
    right[i] = (r[i] + k * (c[i] + rs[i])) * scale;
  }
  return [left, right];
}

// A frame of an untagged clip with the colours rollfx reads it in: its
// pixels copied into a new frame that says so, since the browser's own
// guess need not be the size's standard (Chromium's WebCodecs takes BT.709
// at any size, its video element BT.601).
async function retagged(sample, colorSpace) {
  const frame = sample.toVideoFrame();
  try {
    const bytes = new Uint8Array(frame.allocationSize());
    const layout = await frame.copyTo(bytes);
    const r = frame.visibleRect;
    return new VideoFrame(bytes, { format: frame.format, codedWidth: r.width, codedHeight: r.height, layout,
      timestamp: frame.timestamp, displayWidth: frame.displayWidth, displayHeight: frame.displayHeight, colorSpace });
  } finally {
    frame.close();
  }
}
