// Debian's Chromium driven by playwright-core, with its own HOME and TMPDIR.
import { chromium } from 'playwright-core';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { join } from 'node:path';

export async function launch(runDir) {
  mkdirSync(runDir, { recursive: true });
  const home = mkdtempSync(join(runDir, 'chromium-'));
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run', '--disable-sync', '--disable-quic'],
    env: { ...process.env, HOME: home, TMPDIR: home },
    headless: true,
  });
}
