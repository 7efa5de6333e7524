// Settings are saved whole: a change made on one screen must not undo one made on
// another, and both must outlive a restart of the service.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { open, settled, useProduct, waitAttr } from './helpers.mjs';

const product = useProduct();

test('choices from two screens survive a service restart together', async () => {
  const { page, stack } = product;

  await open(page, stack, 'locations');
  const mask = page.getByTestId('mask-sber');
  await mask.click();
  await waitAttr(mask, 'aria-checked', 'true');
  await page.getByRole('radio', { name: 'Hysteria2' }).click();
  await waitAttr(page.getByRole('radio', { name: 'Hysteria2' }), 'aria-checked', 'true');

  await open(page, stack, 'settings');
  for (const key of ['killSwitch', 'adBlocker']) {
    const sw = page.getByTestId(`setting-${key}`).getByRole('switch');
    await waitAttr(sw, 'aria-checked', 'false');
    await sw.click();
    await waitAttr(sw, 'aria-checked', 'true');
  }
  await page.getByTestId('setting-tunStack').getByRole('radio', { name: 'gVisor' }).click();
  await settled(page);

  await stack.stopService();
  await stack.startService();

  await page.reload();
  for (const key of ['killSwitch', 'adBlocker']) {
    await waitAttr(page.getByTestId(`setting-${key}`).getByRole('switch'), 'aria-checked', 'true');
  }
  await waitAttr(page.getByTestId('setting-tunStack').getByRole('radio', { name: 'gVisor' }), 'aria-checked', 'true');
  // Switches the user did not touch stay off.
  assert.equal(await page.getByTestId('setting-autoConnect').getByRole('switch').getAttribute('aria-checked'), 'false');

  await open(page, stack, 'locations');
  await waitAttr(page.getByTestId('mask-sber'), 'aria-checked', 'true');
  await waitAttr(page.getByRole('radio', { name: 'Hysteria2' }), 'aria-checked', 'true');
});
