// Debian's chromium driven by playwright-core, headless, with a throw-away profile and
// nothing that reaches out to the network on its own.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const WINDOW = { width: 460, height: 880 };

export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'ravik-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.RAVIK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: WINDOW,
    locale: 'ru-RU',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
