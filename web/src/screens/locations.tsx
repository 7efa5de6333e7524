import { useEffect } from 'preact/hooks';
import { api, type Server } from '../api';
import { Banner, Card, Segmented, Spinner, toast } from '../components';
import { Flag } from '../flags';
import { pingClass, pingText } from '../format';
import { IconCheck, IconRefresh } from '../icons';
import {
  appliedChoice,
  chosenServer,
  connect,
  latency,
  loadSettings,
  masks,
  pingServers,
  pings,
  refreshStatus,
  saveSettings,
  servers,
  settings,
  status,
  useResource,
  useStore,
} from '../store';

type Proto = 'auto' | 'rv' | 'hq' | 'at';

const protocols: { value: Proto; label: string }[] = [
  { value: 'auto', label: 'Авто' },
  { value: 'rv', label: 'Reality' },
  { value: 'hq', label: 'Hysteria2' },
  { value: 'at', label: 'AnyTLS' },
];

const protocolHints: Record<Proto, string> = {
  auto: 'Приложение само выберет протокол, который работает в вашей сети.',
  rv: 'VLESS с маскировкой Reality: трафик выглядит как обращение к обычному сайту.',
  hq: 'Hysteria2 поверх QUIC: быстрый на нестабильных и мобильных сетях.',
  at: 'AnyTLS: запасной вариант, когда другие протоколы блокируются.',
};

function Ping({ host }: { host: string }) {
  const all = useStore(pings);
  if (!host) return <span class="ping ping-none">—</span>;
  const ms = all[host];
  return <span class={pingClass(ms)}>{ms === undefined ? <Spinner small /> : pingText(ms)}</span>;
}

export function Locations() {
  const st = useStore(status);
  const s = useStore(settings);
  const list = useResource(servers);
  const maskList = useResource(masks);
  const lat = useResource(latency);
  const applied = useStore(appliedChoice);
  // Choices are saved by the service; without it there is nothing to choose with.
  const down = !s || st?.state === 'unavailable' || st?.state === 'nobridge';

  useEffect(() => {
    if (!settings.get()) void loadSettings();
  }, []);
  useEffect(() => {
    if (list.data) pingServers(list.data.map((x) => x.host));
  }, [list.data]);

  const current = chosenServer(list.data, s);
  const connected = st?.state === 'connected';
  const proto = (s?.selectedProtocol || 'auto') as Proto;
  const maskId = s?.selectedMaskId || 'auto';

  // The tunnel keeps its protocol and mask until it is set up again.
  const stale = connected && applied !== null && (proto !== applied.proto || maskId !== applied.mask);

  async function pickServer(srv: Server) {
    const err = await saveSettings({ selectedServerId: srv.id, selectedServerHost: srv.host });
    if (err) return toast(err, 'error');
    if (connected && srv.host && srv.host !== st?.ip) {
      try {
        const r = await api.switchServer(srv.host);
        if (!r?.ok) toast(r?.err || 'Не удалось сменить сервер', 'error');
      } catch {
        toast('Нет связи с приложением', 'error');
      }
      refreshStatus();
    }
  }

  async function save(patch: { selectedProtocol?: string; selectedMaskId?: string }) {
    const err = await saveSettings(patch);
    if (err) toast(err, 'error');
  }

  async function reconnect() {
    const err = await connect();
    if (err) toast(err, 'error');
  }

  return (
    <div class="screen">
      <h1 class="screen-title">Локации</h1>
      {down && <Banner kind="error">Служба недоступна — выбор нельзя сохранить.</Banner>}

      <Card
        title="Серверы"
        action={
          <button
            type="button"
            class="icon-btn small"
            aria-label="Проверить пинг"
            title="Проверить пинг"
            onClick={() => list.data && pingServers(list.data.map((x) => x.host), true)}
          >
            <IconRefresh size={18} />
          </button>
        }
      >
        {list.loading && !list.data && (
          <div class="muted center">
            <Spinner /> Загружаем список…
          </div>
        )}
        <div class="list" role="radiogroup" aria-label="Сервер" data-testid="server-list">
          {(list.data ?? []).map((srv) => {
            const selected = current?.id === srv.id;
            return (
              <button
                type="button"
                role="radio"
                aria-checked={selected}
                class={`row ${selected ? 'selected' : ''}`}
                disabled={down}
                onClick={() => !selected && pickServer(srv)}
                data-testid={`server-${srv.id}`}
              >
                <Flag code={srv.countryCode} size={28} />
                <span class="row-text">
                  <span class="row-title">
                    {srv.country}
                    {srv.isRecommended && <span class="tag">Рекомендуем</span>}
                  </span>
                  <span class="row-sub">{srv.city}</span>
                </span>
                <Ping host={srv.host} />
                <span class="radio">{selected && <IconCheck size={14} />}</span>
              </button>
            );
          })}
        </div>
      </Card>

      <Card title="Протокол">
        <Segmented
          label="Протокол"
          value={proto}
          options={protocols}
          disabled={down}
          onChange={(v) => save({ selectedProtocol: v })}
        />
        <p class="hint">{protocolHints[proto] ?? ''}</p>
      </Card>

      {stale && (
        <Banner kind="info" testid="reconnect-hint">
          Изменения начнут действовать после переподключения.{" "}
          <button type="button" class="link-btn" onClick={reconnect}>
            Переподключить
          </button>
        </Banner>
      )}

      <Card
        title="Маскировка"
        action={
          <button
            type="button"
            class="icon-btn small"
            aria-label="Измерить задержку"
            title="Измерить задержку"
            disabled={lat.loading}
            onClick={() => latency.load(true)}
          >
            {lat.loading ? <Spinner small /> : <IconRefresh size={18} />}
          </button>
        }
      >
        <p class="hint first">
          Под какой сайт маскируется соединение. Выбирайте сайт с наименьшей задержкой.
        </p>
        <div class="list" role="radiogroup" aria-label="Маскировка" data-testid="mask-list">
          {(maskList.data ?? []).map((m) => {
            const selected = m.id === maskId;
            const ms = lat.data?.[m.id];
            return (
              <button
                type="button"
                role="radio"
                aria-checked={selected}
                class={`row ${selected ? 'selected' : ''}`}
                disabled={down}
                onClick={() => !selected && save({ selectedMaskId: m.id })}
                data-testid={`mask-${m.id}`}
              >
                {m.id === 'auto' ? (
                  <span class="flag flag-auto" aria-hidden="true">
                    A
                  </span>
                ) : (
                  <Flag code={m.countryCode} size={28} />
                )}
                <span class="row-text">
                  <span class="row-title">{m.name}</span>
                  <span class="row-sub">{m.sni || 'Лучшая маска для вашей сети'}</span>
                </span>
                {m.sni && (
                  <span class={pingClass(lat.loading && ms === undefined ? undefined : (ms ?? -1))}>
                    {lat.loading && ms === undefined ? <Spinner small /> : pingText(ms ?? -1)}
                  </span>
                )}
                <span class="radio">{selected && <IconCheck size={14} />}</span>
              </button>
            );
          })}
        </div>
      </Card>
    </div>
  );
}
