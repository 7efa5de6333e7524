import { useEffect, useState } from 'preact/hooks';
import type { Settings } from '../api';
import { Banner, Card, Segmented, SettingRow, Spinner, Toggle, toast } from '../components';
import { IconChevron } from '../icons';
import {
  chosenServer,
  loadSettings,
  masks,
  saveSettings,
  servers,
  settings,
  status,
  useResource,
  useStore,
} from '../store';

type BoolKey =
  | 'closeToTray'
  | 'exitOnClose'
  | 'startMinimized'
  | 'runAtStartup'
  | 'autoConnect'
  | 'killSwitch'
  | 'adBlocker'
  | 'natFullCone';

const protocolNames: Record<string, string> = {
  auto: 'Авто',
  rv: 'Reality',
  hq: 'Hysteria2',
  at: 'AnyTLS',
};

const stacks = [
  { value: '', label: 'Авто' },
  { value: 'system', label: 'system' },
  { value: 'gvisor', label: 'gVisor' },
  { value: 'mixed', label: 'mixed' },
];

export function SettingsScreen() {
  const s = useStore(settings);
  const st = useStore(status);
  const [loading, setLoading] = useState(!s);
  // Values shown while their save is on its way.
  const [pending, setPending] = useState<Partial<Settings>>({});
  const serverList = useResource(servers);
  const maskList = useResource(masks);

  useEffect(() => {
    void loadSettings().finally(() => setLoading(false));
  }, []);

  const down =
    st?.state === 'unavailable' || st?.state === 'nobridge' || (!s && !loading);
  const view: Settings | null = s ? { ...s, ...pending } : null;
  // Nothing can be saved while the service is away; the last values stay visible.
  const locked = !view || down;

  async function change(patch: Partial<Settings>) {
    setPending((p) => ({ ...p, ...patch }));
    const err = await saveSettings(patch);
    setPending((p) => {
      const next = { ...p };
      for (const k of Object.keys(patch)) delete next[k];
      return next;
    });
    if (err) toast(`Не сохранено: ${err}`, 'error');
    else toast('Сохранено');
  }

  const bool = (key: BoolKey, title: string, hint?: string, disabled?: boolean) => (
    <SettingRow title={title} hint={hint} testid={`setting-${key}`}>
      <Toggle
        label={title}
        checked={!!view?.[key]}
        busy={key in pending}
        disabled={locked || disabled}
        onChange={(v) => change({ [key]: v })}
      />
    </SettingRow>
  );

  const server = chosenServer(serverList.data, view);
  const mask = maskList.data?.find((m) => m.id === (view?.selectedMaskId || 'auto'));

  return (
    <div class="screen">
      <h1 class="screen-title">Настройки</h1>
      {down && (
        <Banner kind="error" testid="settings-unavailable">
          Служба недоступна — настройки нельзя прочитать или сохранить.
        </Banner>
      )}
      {loading && !s && (
        <div class="muted center">
          <Spinner />
        </div>
      )}

      <Card title="Защита">
        {bool(
          'killSwitch',
          'Kill switch',
          'Блокировать интернет, если VPN-соединение оборвалось',
        )}
        {bool('adBlocker', 'Блокировка рекламы', 'Отсекать рекламу и трекеры на уровне DNS')}
      </Card>

      <Card title="Запуск и окно">
        {bool('autoConnect', 'Подключаться при запуске', 'Включать VPN сразу после старта приложения')}
        {bool('runAtStartup', 'Запускать вместе с системой')}
        {bool('startMinimized', 'Запускать свёрнутым')}
        {bool(
          'closeToTray',
          'Сворачивать в трей',
          view?.exitOnClose
            ? 'Недоступно, пока включён выход при закрытии'
            : 'Кнопка закрытия прячет окно, VPN продолжает работать',
          !!view?.exitOnClose,
        )}
        {bool('exitOnClose', 'Выходить при закрытии окна', 'Закрытие окна отключает VPN и завершает приложение')}
      </Card>

      <Card title="Подключение">
        <a class="setting link-row" href="#/locations" data-testid="setting-location">
          <div class="setting-text">
            <div class="setting-title">Сервер</div>
            <div class="setting-hint">
              {server ? `${server.country}${server.city ? `, ${server.city}` : ''}` : '—'}
              {view?.selectedServerHost ? ` · ${view.selectedServerHost}` : ' · автоматически'}
            </div>
          </div>
          <IconChevron size={18} />
        </a>
        <a class="setting link-row" href="#/locations">
          <div class="setting-text">
            <div class="setting-title">Протокол и маскировка</div>
            <div class="setting-hint">
              {protocolNames[view?.selectedProtocol || 'auto'] ?? view?.selectedProtocol}
              {' · '}
              {mask?.name ?? view?.selectedMaskId ?? 'Авто'}
            </div>
          </div>
          <IconChevron size={18} />
        </a>
      </Card>

      <Card title="Дополнительно">
        <div class="setting column" data-testid="setting-tunStack">
          <div class="setting-text">
            <div class="setting-title">Сетевой стек TUN</div>
            <div class="setting-hint">Меняйте, только если соединение работает нестабильно</div>
          </div>
          <Segmented
            label="Сетевой стек TUN"
            value={stacks.some((x) => x.value === (view?.tunStack ?? '')) ? (view?.tunStack ?? '') : ''}
            options={stacks}
            disabled={locked}
            busy={'tunStack' in pending}
            onChange={(v) => change({ tunStack: v })}
          />
        </div>
        {bool('natFullCone', 'Full-cone NAT', 'Помогает играм и звонкам; применяется при подключении')}
        <SettingRow title="Язык интерфейса">
          <span class="value-text">{view?.locale === 'ru' || !view?.locale ? 'Русский' : view.locale}</span>
        </SettingRow>
      </Card>
      <p class="footnote">Изменения VPN-параметров вступают в силу при следующем подключении.</p>
    </div>
  );
}
