// With the service stopped the bridge answers with its fallbacks; every screen must
// say so plainly, offer nothing it cannot do, and recover when the service is back.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { open, useProduct, waitText } from './helpers.mjs';

const product = useProduct();

test('every screen shows the offline state and the page recovers', async () => {
  const { page, stack } = product;
  await open(page, stack);
  await waitText(page.getByTestId('state-title'), 'Отключено');

  await stack.stopService();
  const title = page.getByTestId('state-title');
  await waitText(title, 'Служба недоступна');
  assert.ok(await page.getByTestId('connect-button').isDisabled());

  const screens = [
    ['settings', 'settings-unavailable', 'Служба недоступна'],
    ['split', 'split-unavailable', 'Служба недоступна'],
    ['account', 'sub-offline', 'Не удалось получить данные подписки'],
    ['stats', 'sessions', 'Сессий пока нет'],
    // The bridge's built-in server list stands in for the backend's.
    ['locations', 'server-list', 'Нидерланды'],
  ];
  for (const [route, testid, text] of screens) {
    await open(page, stack, route);
    await waitText(page.getByTestId(testid), text);
  }

  await open(page, stack, 'settings');
  const toggles = page.getByTestId('setting-killSwitch').getByRole('switch');
  assert.ok(await toggles.isDisabled(), 'nothing to save to');

  await open(page, stack, 'account');
  await page.getByRole('button', { name: 'Получить код' }).click();
  await waitText(page.getByTestId('link-code-error'), 'Служба недоступна');

  await stack.startService();
  await open(page, stack);
  await waitText(title, 'Отключено');
  assert.ok(!(await page.getByTestId('connect-button').isDisabled()));
});
