#!/usr/bin/python3
"""Plays a video file to its end in Debian's chromium, headless, and prints
what the page saw, as JSON: the <video>'s duration, the frames its
requestVideoFrameCallback was called for and the media time of the last,
the frames decoded and dropped (getVideoPlaybackQuality), and any error.

    chromium_play.py FILE.mp4

Chromium is driven over --remote-debugging-pipe (the DevTools protocol as
NUL-separated JSON on file descriptors 3 and 4), so nothing but the
standard library is needed and nothing listens on the network.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PAGE = """<!doctype html><html><body><pre id="r">pending</pre>
<video id="v" muted playsinline preload="auto"></video>
<script>
const v = document.getElementById('v'), r = document.getElementById('r');
let frames = 0, lastMediaTime = -1;
const report = (error) => {
  const q = v.getVideoPlaybackQuality();
  r.textContent = 'ended ' + JSON.stringify({frames, lastMediaTime, decoded: q.totalVideoFrames,
    dropped: q.droppedVideoFrames, duration: v.duration, currentTime: v.currentTime, error});
};
const count = (now, meta) => { frames++; lastMediaTime = meta.mediaTime; v.requestVideoFrameCallback(count); };
v.requestVideoFrameCallback(count);
v.onerror = () => report('media error ' + (v.error ? v.error.code + ' ' + v.error.message : ''));
// The last frame's callback comes just after 'ended': give it a moment.
v.onended = () => setTimeout(() => report(''), 300);
v.src = %s;
v.play().catch(e => report(String(e)));
</script></body></html>"""


class Browser:
    def __init__(self, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        # Chromium reads commands from fd 3 and writes answers to fd 4.
        def child_fds():
            # Copied above 4 first: a pipe may itself be fd 3 or 4.
            read_end, write_end = os.dup(to_chrome_r), os.dup(from_chrome_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)
        self.proc = subprocess.Popen(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--autoplay-policy=no-user-gesture-required', '--allow-file-access-from-files',
             '--remote-debugging-pipe', '--user-data-dir=' + profile, 'about:blank'],
            preexec_fn=child_fds, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=None if os.environ.get("ROLLFX_CHROMIUM_LOG") else subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b''
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.to_chrome, json.dumps(message).encode() + b'\0')
        while True:
            while b'\0' not in self.buffer:
                chunk = os.read(self.from_chrome, 65536)
                if not chunk:
                    raise RuntimeError('chromium closed its pipe')
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b'\0', 1)
            answer = json.loads(raw)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise RuntimeError(method + ': ' + json.dumps(answer['error']))
                return answer['result']

    def close(self):
        self.proc.kill()
        self.proc.wait()


def main():
    video = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix='rollfx-chromium-')
    try:
        page = os.path.join(work, 'play.html')
        shutil.copy(video, os.path.join(work, 'video.mp4'))
        with open(page, 'w') as f:
            f.write(PAGE % json.dumps('video.mp4'))
        browser = Browser(os.path.join(work, 'profile'))
        try:
            targets = browser.call('Target.getTargets')['targetInfos']
            page_target = next(t for t in targets if t['type'] == 'page')
            session = browser.call('Target.attachToTarget',
                                   {'targetId': page_target['targetId'], 'flatten': True})['sessionId']
            browser.call('Page.navigate', {'url': 'file://' + page}, session)
            deadline = time.time() + 120
            text = 'pending'
            while time.time() < deadline:
                time.sleep(0.5)
                result = browser.call('Runtime.evaluate', {
                    'expression': "document.getElementById('r') ? document.getElementById('r').textContent : ''",
                    'returnByValue': True}, session)
                text = result['result'].get('value', '')
                if text.startswith('ended '):
                    break
            print(text[len('ended '):] if text.startswith('ended ') else json.dumps({'error': 'timed out: ' + text}))
        finally:
            browser.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
