import { useEffect, useRef, useState } from 'preact/hooks';
import type { Status } from '../api';
import { Banner, Card, Spinner, StatTile, useSecondsSince } from '../components';
import { Flag } from '../flags';
import { bytes, clock, rate } from '../format';
import { IconBolt, IconChevron, IconMask, IconPower, IconRefresh } from '../icons';
import {
  chosenServer,
  connect,
  disconnect,
  loadSettings,
  masks,
  publicIP,
  servers,
  settings,
  status,
  traffic,
  useResource,
  useStore,
} from '../store';

const protocolNames: Record<string, string> = {
  auto: 'Авто',
  rv: 'Reality',
  hq: 'Hysteria2',
  at: 'AnyTLS',
};

function stateText(s: Status | null): { title: string; tone: string } {
  switch (s?.state) {
    case 'connected':
      return { title: 'Подключено', tone: 'on' };
    case 'connecting':
      return { title: 'Подключение…', tone: 'busy' };
    case 'error':
      return { title: 'Ошибка подключения', tone: 'err' };
    case 'disconnected':
      return { title: 'Отключено', tone: 'off' };
    case 'unavailable':
      return { title: 'Служба недоступна', tone: 'down' };
    case 'nobridge':
      return { title: 'Нет связи с приложением', tone: 'down' };
    default:
      return { title: 'Загрузка…', tone: 'down' };
  }
}

// Connects once per start of the program when the user asked for it.
function useAutoConnect(st: Status | null) {
  const done = useRef(false);
  const s = useStore(settings);
  useEffect(() => {
    if (done.current || !st || !s) return;
    if (st.state === 'unavailable' || st.state === 'nobridge') return;
    done.current = true;
    // One attempt per program start: a reload of the page must not connect again.
    if (sessionStorage.getItem('autoConnectTried')) return;
    sessionStorage.setItem('autoConnectTried', '1');
    if (s.autoConnect && st.state === 'disconnected') void connect();
  }, [st, s]);
}

export function Home() {
  const st = useStore(status);
  const t = useStore(traffic);
  const s = useStore(settings);
  const list = useResource(servers);
  const maskList = useResource(masks);
  const ip = useResource(publicIP);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState('');
  const elapsed = useSecondsSince(st?.state === 'connected' ? st.since : undefined);

  useAutoConnect(st);
  useEffect(() => {
    if (!settings.get()) void loadSettings();
  }, []);

  const state = st?.state;
  // A failed command's message belongs to the state it failed in.
  useEffect(() => setActionError(''), [state]);
  const { title, tone } = stateText(st);
  const down = state === 'unavailable' || state === 'nobridge' || !st;
  const active = state === 'connected' || state === 'connecting';
  const server = chosenServer(list.data, s);
  const protocol = st?.protocol || s?.selectedProtocol || 'auto';
  const maskId = st?.maskId || s?.selectedMaskId || 'auto';
  const maskName =
    st?.maskName || maskList.data?.find((m) => m.id === maskId)?.name || (maskId === 'auto' ? 'Авто' : maskId);

  async function toggle() {
    setBusy(true);
    setActionError('');
    const err = active ? await disconnect() : await connect();
    if (err) setActionError(err);
    setBusy(false);
  }

  let sub = '';
  if (state === 'error') sub = st?.errMsg || 'Не удалось подключиться';
  else if (state === 'disconnected') sub = 'Нажмите, чтобы защитить соединение';
  else if (state === 'connecting') sub = 'Устанавливаем защищённое соединение';
  else if (state === 'unavailable') sub = 'Запустите службу RAVIKNET VPN и попробуйте снова';
  else if (state === 'nobridge') sub = 'Перезапустите приложение';

  const connected = state === 'connected';

  return (
    <div class="screen home">
      {st?.otherVpn && (
        <Banner testid="other-vpn">
          Обнаружен другой активный VPN. Он может мешать работе RAVIKNET — отключите его.
        </Banner>
      )}

      <div class={`hero tone-${tone}`}>
        <button
          type="button"
          class="power"
          data-testid="connect-button"
          aria-label={active ? 'Отключить' : 'Подключить'}
          disabled={down || busy}
          onClick={toggle}
        >
          <span class="power-ring" />
          <span class="power-core">
            <IconPower size={54} />
          </span>
        </button>
        <div class="state-title" data-testid="state-title" role="status">
          {title}
        </div>
        {connected ? (
          <div class="timer" data-testid="timer">
            {clock(elapsed)}
          </div>
        ) : (
          <div class={`state-sub ${state === 'error' ? 'state-err' : ''}`} data-testid="state-sub">
            {sub}
          </div>
        )}
        {actionError && (
          <div class="state-sub state-err" data-testid="action-error">
            {actionError}
          </div>
        )}
      </div>

      <a class="location-card" href="#/locations" data-testid="location-card">
        <Flag code={server?.countryCode} size={32} />
        <div class="location-text">
          <div class="location-name">
            {server ? `${server.country}${server.city ? `, ${server.city}` : ''}` : 'Выбор сервера'}
          </div>
          <div class="location-meta">
            {connected && st?.ip ? (
              <>
                Сервер <span data-testid="server-address">{st.ip}</span>
              </>
            ) : s?.selectedServerHost ? (
              'Выбранный сервер'
            ) : (
              'Оптимальный сервер'
            )}
          </div>
          <div class="chips">
            <span class="chip" title="Протокол">
              <IconBolt size={13} />
              {protocolNames[protocol] ?? protocol}
            </span>
            <span class="chip" title="Маскировка">
              <IconMask size={13} />
              {maskName}
            </span>
          </div>
        </div>
        <IconChevron size={18} />
      </a>

      <div class="stat-pair" data-testid="traffic">
        <StatTile dir="down" testid="down-rate" value={rate(connected ? (t?.downlinkBps ?? 0) : 0)}>
          <div class="stat-total">
            за сеанс <span data-testid="down-total">{bytes(t?.downlinkTotal ?? 0)}</span>
          </div>
        </StatTile>
        <StatTile dir="up" testid="up-rate" value={rate(connected ? (t?.uplinkBps ?? 0) : 0)}>
          <div class="stat-total">
            за сеанс <span data-testid="up-total">{bytes(t?.uplinkTotal ?? 0)}</span>
          </div>
        </StatTile>
      </div>

      <Card
        title="Ваш IP-адрес"
        testid="public-ip"
        action={
          <button
            type="button"
            class="icon-btn small"
            aria-label="Обновить"
            title="Обновить"
            disabled={ip.loading}
            onClick={() => publicIP.load(true)}
          >
            {ip.loading ? <Spinner small /> : <IconRefresh size={18} />}
          </button>
        }
      >
        {ip.data?.ip ? (
          <div class="ip-row">
            <Flag code={ip.data.countryCode} size={28} />
            <div>
              <div class="ip-addr" data-testid="ip-address">
                {ip.data.ip}
              </div>
              <div class="ip-meta" data-testid="ip-country">
                {[ip.data.country, ip.data.city].filter(Boolean).join(', ')}
                {ip.data.isp ? ` · ${ip.data.isp}` : ''}
              </div>
            </div>
          </div>
        ) : ip.loading || (!ip.data && !ip.failed) ? (
          <div class="muted">Определяем…</div>
        ) : (
          <div class="muted" data-testid="ip-unknown">
            Не удалось определить адрес
          </div>
        )}
      </Card>
    </div>
  );
}
