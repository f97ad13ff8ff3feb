// Debian's chromium, headless, driven by playwright-core: no browser
// download, a fresh profile each time, nothing reaching out to the network.
// Pinned to 1.61, the last release that runs on Debian 12's Node 18 as well
// as on Node 20 and later.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // Chromium's sandbox cannot start as root; playwright then passes
    // --no-sandbox itself.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}
