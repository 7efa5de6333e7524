#!/usr/bin/env node
// Photographs every screen at the window's size (460×880), so the layout can be looked
// at without a desktop.
//
//   node scripts/screenshot.mjs [--bin build/dev/bin] [--out shots] [--url URL]
//
// Without --url it starts the real programs from --bin (dev backend, service with the
// engine stand-in, desktop program), records one session, adds a few custom domains,
// connects again and shoots the screens while traffic flows; with --url it shoots the
// bridge already serving there as it is.

import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { openBrowser } from '../e2e/browser.mjs';

const { values: opt } = parseArgs({
  options: {
    bin: { type: 'string', default: resolve(import.meta.dirname, '../../build/dev/bin') },
    out: { type: 'string', default: 'shots' },
    url: { type: 'string' },
  },
});

const screens = [
  ['home', '#/'],
  ['locations', '#/locations'],
  ['split', '#/split'],
  ['stats', '#/stats'],
  ['tools', '#/tools'],
  ['settings', '#/settings'],
  ['account', '#/account'],
];

async function shoot(page, base, outDir) {
  for (const [name, hash] of screens) {
    await page.goto(new URL(hash, base).href);
    await page.waitForLoadState('networkidle').catch(() => {});
    await page.waitForTimeout(800);
    await page.screenshot({ path: `${outDir}/${name}.png` });
    // Long screens: also the part below the fold.
    const more = await page.evaluate(() => {
      const main = document.getElementById('main');
      if (!main || main.scrollHeight <= main.clientHeight + 4) return false;
      main.scrollTo(0, main.scrollHeight);
      return true;
    });
    if (more) {
      await page.waitForTimeout(200);
      await page.screenshot({ path: `${outDir}/${name}-end.png` });
    }
    console.log(`${outDir}/${name}.png`);
  }
}

const outDir = resolve(opt.out);
mkdirSync(outDir, { recursive: true });
const browser = await openBrowser();
let stack = null;
try {
  let base = opt.url;
  if (!base) {
    const { startStack } = await import('../e2e/stack.mjs');
    stack = await startStack({ bin: resolve(opt.bin) });
    base = stack.url;
  }
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  let pushing = null;
  if (stack) {
    const connected = () =>
      page.getByTestId('state-title').filter({ hasText: 'Подключено' }).waitFor({ timeout: 60_000 });
    await page.goto(base);
    await page.getByTestId('connect-button').click();
    await connected();
    await stack.pushTraffic(3 * 1024 * 1024);
    // Sessions under five seconds are not kept.
    await page.waitForTimeout(8000);
    await page.getByTestId('connect-button').click();
    await page.getByTestId('state-title').filter({ hasText: 'Отключено' }).waitFor();

    await page.goto(new URL('#/split', base).href);
    await page.getByTestId('domain-input').fill('https://www.example.org/news\nintranet.example.ru\nbank.example.com');
    await page.getByTestId('domain-add').click();
    await page.getByTestId('domain-list').waitFor();

    await page.goto(base);
    await page.getByTestId('connect-button').click();
    await connected();
    pushing = setInterval(() => stack.pushTraffic(400 * 1024).catch(() => {}), 700);
    await page.waitForTimeout(2500);
  }
  await shoot(page, base, outDir);
  clearInterval(pushing);
} finally {
  await browser.close();
  if (stack) await stack.stop();
}
