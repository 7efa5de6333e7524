// What every browser test needs: the running product, a page on its bridge, and waits
// that fail with what was on the screen.

import { after, before } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { openBrowser } from './browser.mjs';
import { startStack } from './stack.mjs';

// Starts the product and a browser once for the file; `ctx.stack` and `ctx.page` are
// set before the first test runs.
export function useProduct(options = {}) {
  const ctx = { stack: null, page: null, browser: null };
  before(async () => {
    ctx.stack = await startStack(options);
    ctx.browser = await openBrowser();
    ctx.page = await ctx.browser.context.newPage();
  });
  after(async () => {
    await ctx.browser?.close();
    await ctx.stack?.stop();
  });
  return ctx;
}

export async function open(page, stack, route = '') {
  await page.goto(`${stack.url}${route ? `#/${route}` : ''}`);
}

// Waits until `check(text)` holds for the locator's text; fails with the last text seen.
export async function waitText(locator, check, ms = 20_000) {
  const test = typeof check === 'string' ? (t) => t.includes(check) : check;
  let last = '<absent>';
  for (const end = Date.now() + ms; Date.now() < end; ) {
    last = (await locator.first().textContent({ timeout: 1000 }).catch(() => null)) ?? '<absent>';
    if (test(last)) return last;
    await sleep(100);
  }
  throw new Error(`waited for ${check} and saw: ${JSON.stringify(last)}`);
}

export async function waitAttr(locator, name, value, ms = 20_000) {
  let last = null;
  for (const end = Date.now() + ms; Date.now() < end; ) {
    last = await locator.getAttribute(name, { timeout: 1000 }).catch(() => null);
    if (last === value) return;
    await sleep(100);
  }
  throw new Error(`waited for ${name}=${value} and saw ${last}`);
}

const units = { Б: 1, КБ: 1024, МБ: 1024 ** 2, ГБ: 1024 ** 3, ТБ: 1024 ** 4 };

// "1,5 МБ" as shown on the page → bytes (to the precision shown).
export function sizeOf(text) {
  const m = text.replace(/\s/g, ' ').match(/([\d\s]+(?:,\d+)?)\s*(Б|КБ|МБ|ГБ|ТБ)/);
  if (!m) throw new Error(`not a size: ${JSON.stringify(text)}`);
  return Number(m[1].replace(/\s/g, '').replace(',', '.')) * units[m[2]];
}

// Waits until no control on the page is still saving.
export async function settled(page, ms = 20_000) {
  for (const end = Date.now() + ms; Date.now() < end; ) {
    if ((await page.locator('[aria-busy="true"]').count()) === 0) return;
    await sleep(100);
  }
  throw new Error('a change was still being saved');
}
