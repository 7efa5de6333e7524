// Split tunnelling: what the user types or pastes is cleaned by the service and shown
// as stored; groups and custom domains are kept apart.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { open, useProduct, waitAttr, waitText } from './helpers.mjs';

const product = useProduct();

test('pasted URLs are cleaned to domains, junk is dropped, removal and groups stick', async () => {
  const { page, stack } = product;
  await open(page, stack, 'split');
  await waitText(page.getByTestId('group-ru_sites'), '45 доменов');
  await waitText(page.getByTestId('group-gov_ru'), '32 домена');

  await page.getByTestId('domain-input').fill(
    'https://WWW.Example.ORG/path?q=1\nnot_a_domain\nshop.example.ru:8443/cart\nwww.example.org/',
  );
  await page.getByTestId('domain-add').click();
  const list = page.getByTestId('domain-list').locator('li');
  await waitText(page.getByTestId('domain-list'), 'shop.example.ru');
  assert.deepEqual(await list.allTextContents(), ['www.example.org', 'shop.example.ru']);
  await waitText(page.getByTestId('domain-note'), 'Пропущено 2 записи');

  await page.getByRole('button', { name: 'Удалить shop.example.ru' }).click();
  await waitText(page.getByTestId('domain-list'), (t) => !t.includes('shop.example.ru'));

  const gov = page.getByTestId('group-gov_ru').getByRole('switch');
  await gov.click();
  await waitAttr(gov, 'aria-checked', 'true');

  await page.reload();
  await waitAttr(page.getByTestId('group-gov_ru').getByRole('switch'), 'aria-checked', 'true');
  await waitAttr(page.getByTestId('group-ru_sites').getByRole('switch'), 'aria-checked', 'false');
  await waitText(page.getByTestId('domain-list'), 'www.example.org');
  assert.deepEqual(await list.allTextContents(), ['www.example.org']);
});
