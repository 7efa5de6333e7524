// The home screen against the real tunnel: connect, live traffic, disconnect, the
// session in the statistics, and a failed start with the service's own message.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { open, sizeOf, useProduct, waitText } from './helpers.mjs';

const product = useProduct();

// "01:05" → 65.
const seconds = (clock) => clock.split(':').reduce((acc, part) => acc * 60 + Number(part), 0);

test('connect shows the server and rising totals; disconnect records the session', async () => {
  const { page, stack } = product;
  await open(page, stack);
  const title = page.getByTestId('state-title');
  await waitText(title, 'Отключено');
  await waitText(page.getByTestId('ip-address'), '198.51.100.23');
  await waitText(page.getByTestId('ip-country'), 'Netherlands, Amsterdam');

  await page.getByTestId('connect-button').click();
  await waitText(title, 'Подключено', 60_000);
  // The clock counts from the start of connecting; the session began by the time the
  // page said "Подключено", at this reading or earlier.
  const clock = page.getByTestId('timer');
  const atConnect = seconds(await waitText(clock, (t) => /^\d{2}:\d{2}$/.test(t)));
  await waitText(page.getByTestId('server-address'), '127.0.0.1');

  // Every push goes through the engine; the page's totals follow each one.
  const upTotal = page.getByTestId('up-total');
  let last = sizeOf(await upTotal.textContent());
  for (const size of [300_000, 600_000]) {
    await stack.pushTraffic(size);
    const seen = await waitText(upTotal, (t) => sizeOf(t) >= last + size * 0.9);
    last = sizeOf(seen);
  }
  assert.ok(sizeOf(await page.getByTestId('down-total').textContent()) > 0, 'answers count as download');

  // Sessions shorter than five seconds are not kept.
  await waitText(clock, (t) => seconds(t) >= atConnect + 7, 60_000);
  await page.getByTestId('connect-button').click();
  await waitText(title, 'Отключено');
  assert.equal(await page.getByTestId('server-address').count(), 0);

  await open(page, stack, 'stats');
  const sessions = page.getByTestId('sessions').locator('li');
  await waitText(sessions, 'КБ');
  assert.equal(await sessions.count(), 1);
  assert.ok(sizeOf(await page.getByTestId('month-up').textContent()) >= 800_000);
});

test('a start that fails shows the service message, and the log viewer shows why', async () => {
  const { page, stack } = product;
  stack.setSimMode('exit-early');
  await open(page, stack);
  await waitText(page.getByTestId('state-title'), 'Отключено');
  await page.getByTestId('connect-button').click();
  await waitText(page.getByTestId('state-title'), 'Ошибка подключения', 60_000);
  await waitText(page.getByTestId('state-sub'), 'Не удалось запустить VPN.');

  await open(page, stack, 'tools');
  await waitText(page.getByTestId('log-lines'), 'sim mode exit-early');
});
