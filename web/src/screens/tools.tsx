import { useEffect, useRef, useState } from 'preact/hooks';
import { api, type Check, type ServiceProbe, type UpdateInfo } from '../api';
import { Banner, Card, Empty, Spinner, copyText, toast } from '../components';
import { IconCheck, IconCopy, IconCross, IconRefresh, IconWarn } from '../icons';

const APP_VERSION = '6.0';

function StatusIcon({ s }: { s: string }) {
  if (s === 'ok') return <span class="st st-ok"><IconCheck size={16} /></span>;
  if (s === 'warn') return <span class="st st-warn"><IconWarn size={16} /></span>;
  return <span class="st st-fail"><IconCross size={16} /></span>;
}

// Runs a slow check once per press; a second press while it runs does nothing.
function useRun<T>(fn: () => Promise<T>) {
  const [data, setData] = useState<T | null>(null);
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);
  async function run() {
    if (running) return;
    setRunning(true);
    setFailed(false);
    try {
      setData(await fn());
    } catch {
      setFailed(true);
    }
    setRunning(false);
  }
  return { data, running, failed, run };
}

function Diagnostics() {
  const d = useRun(api.diagnostics);
  const checks: Check[] = d.data?.checks ?? [];
  return (
    <Card title="Диагностика" testid="diagnostics">
      <p class="hint first">Проверяет интернет, DNS, выход через VPN и доступность сервера.</p>
      {checks.length > 0 && (
        <ul class="checks">
          {checks.map((c) => (
            <li>
              <StatusIcon s={c.Status} />
              <div class="check-text">
                <div class="check-title">{c.Title}</div>
                <div class="check-sub">{c.Sub}</div>
              </div>
              {c.Detail && <span class="check-detail">{c.Detail}</span>}
            </li>
          ))}
        </ul>
      )}
      {d.failed && <div class="error-text">Нет связи с приложением</div>}
      <button type="button" class="btn btn-primary wide" disabled={d.running} onClick={d.run}>
        {d.running ? (
          <>
            <Spinner small /> Проверяем…
          </>
        ) : checks.length ? (
          'Проверить снова'
        ) : (
          'Запустить диагностику'
        )}
      </button>
    </Card>
  );
}

function ServicesCheck() {
  const r = useRun(api.servicesCheck);
  const list: ServiceProbe[] = r.data?.services ?? [];
  return (
    <Card title="Доступность сервисов" testid="services">
      <p class="hint first">Открываются ли популярные сервисы из вашей сети прямо сейчас.</p>
      {list.length > 0 && (
        <ul class="services">
          {list.map((s) => (
            <li>
              <StatusIcon s={s.ok ? 'ok' : 'fail'} />
              <span class="svc-name">{s.name}</span>
              <span class={`svc-ms ${s.ok ? '' : 'bad'}`}>{s.ok ? `${s.ms} мс` : 'недоступен'}</span>
            </li>
          ))}
        </ul>
      )}
      {r.failed && <div class="error-text">Нет связи с приложением</div>}
      <button type="button" class="btn btn-ghost wide" disabled={r.running} onClick={r.run}>
        {r.running ? (
          <>
            <Spinner small /> Проверяем…
          </>
        ) : (
          'Проверить сервисы'
        )}
      </button>
    </Card>
  );
}

function LogViewer() {
  const [lines, setLines] = useState<string[] | null>(null);
  const [loading, setLoading] = useState(false);
  const box = useRef<HTMLPreElement>(null);

  async function load() {
    setLoading(true);
    try {
      const r = await api.log();
      setLines(r?.lines ?? []);
    } catch {
      setLines([]);
    }
    setLoading(false);
  }
  useEffect(() => {
    void load();
  }, []);
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines]);

  async function copy() {
    const ok = await copyText((lines ?? []).join('\n'));
    toast(ok ? 'Журнал скопирован' : 'Не удалось скопировать', ok ? 'ok' : 'error');
  }

  return (
    <Card
      title="Журнал"
      testid="log"
      action={
        <div class="actions">
          <button
            type="button"
            class="icon-btn small"
            aria-label="Копировать журнал"
            title="Копировать"
            disabled={!lines || lines.length === 0}
            onClick={copy}
          >
            <IconCopy size={18} />
          </button>
          <button
            type="button"
            class="icon-btn small"
            aria-label="Обновить журнал"
            title="Обновить"
            disabled={loading}
            onClick={load}
          >
            {loading ? <Spinner small /> : <IconRefresh size={18} />}
          </button>
        </div>
      }
    >
      {lines && lines.length === 0 ? (
        <Empty>Журнал пуст или служба недоступна.</Empty>
      ) : (
        <pre class="log" ref={box} data-testid="log-lines">
          {(lines ?? []).join('\n')}
        </pre>
      )}
    </Card>
  );
}

function Updates() {
  const u = useRun(api.updates);
  const info: UpdateInfo | null = u.data;
  const url = info?.url ?? '';
  return (
    <Card title="Обновления" testid="updates">
      <div class="setting">
        <div class="setting-text">
          <div class="setting-title">RAVIKNET VPN {APP_VERSION}</div>
          <div class="setting-hint" data-testid="update-state">
            {u.running
              ? 'Проверяем…'
              : u.failed
                ? 'Нет связи с приложением'
                : !info
                  ? 'Проверьте, не вышла ли новая версия'
                  : info.available
                    ? `Доступна версия ${info.version ?? ''}`
                    : 'Новых версий не найдено'}
          </div>
        </div>
        <button type="button" class="btn btn-ghost" disabled={u.running} onClick={u.run}>
          {u.running ? <Spinner small /> : 'Проверить'}
        </button>
      </div>
      {info?.available && (
        <>
          {info.forced && (
            <Banner kind="error">Эта версия больше не поддерживается — обновите приложение.</Banner>
          )}
          {info.changes && <p class="changes">{info.changes}</p>}
          {/^https?:\/\//i.test(url) && (
            <button type="button" class="btn btn-primary wide" onClick={() => void api.open(url)}>
              Скачать версию {info.version}
            </button>
          )}
        </>
      )}
    </Card>
  );
}

export function Tools() {
  return (
    <div class="screen">
      <h1 class="screen-title">Инструменты</h1>
      <Diagnostics />
      <ServicesCheck />
      <LogViewer />
      <Updates />
    </div>
  );
}
