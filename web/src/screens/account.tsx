import { useEffect, useState } from 'preact/hooks';
import { api, type LinkCode, type Subscription } from '../api';
import { Banner, Card, Spinner, copyText, toast } from '../components';
import { clock, dateLong } from '../format';
import { IconCopy, IconLink, IconRefresh, IconShield } from '../icons';

const tierNames: Record<string, string> = {
  free: 'Бесплатный',
  trial: 'Пробный',
  pro: 'Pro',
  premium: 'Премиум',
};

function tierName(t: string | undefined): string {
  if (!t) return '—';
  return tierNames[t.toLowerCase()] ?? t;
}

// "123456" → "123 456"; longer codes in groups of three or four.
function groupCode(code: string): string {
  const c = code.replace(/\s+/g, '');
  const size = c.length % 3 === 0 ? 3 : 4;
  return c.match(new RegExp(`.{1,${size}}`, 'g'))?.join(' ') ?? c;
}

function SubscriptionCard() {
  const [sub, setSub] = useState<Subscription | null>(null);
  const [loading, setLoading] = useState(true);

  async function load() {
    setLoading(true);
    try {
      setSub(await api.subscription());
    } catch {
      setSub({ _offline: true });
    }
    setLoading(false);
  }
  useEffect(() => {
    void load();
  }, []);

  const offline = !!sub?._offline;
  const active = !!sub?.isActive && !offline;

  return (
    <Card
      title="Подписка"
      testid="subscription"
      action={
        <button
          type="button"
          class="icon-btn small"
          aria-label="Обновить"
          title="Обновить"
          disabled={loading}
          onClick={load}
        >
          {loading ? <Spinner small /> : <IconRefresh size={18} />}
        </button>
      }
    >
      {loading && !sub ? (
        <div class="muted center">
          <Spinner />
        </div>
      ) : (
        <>
          <div class="sub-head">
            <span class={`sub-icon ${active ? 'on' : ''}`}>
              <IconShield size={26} />
            </span>
            <div>
              <div class="sub-tier" data-testid="sub-tier">
                {offline ? 'Нет данных' : `Тариф «${tierName(sub?.tier)}»`}
              </div>
              <div class={`sub-state ${active ? 'ok' : ''}`} data-testid="sub-state">
                {offline ? 'Нет связи с сервером' : active ? 'Подписка активна' : 'Подписка не активна'}
              </div>
            </div>
          </div>
          {offline ? (
            <Banner kind="warn" testid="sub-offline">
              Не удалось получить данные подписки. Проверьте подключение к интернету и работу
              службы, затем обновите.
            </Banner>
          ) : (
            <dl class="facts">
              {sub?.expiresAt && (
                <>
                  <dt>Действует до</dt>
                  <dd>{dateLong(sub.expiresAt)}</dd>
                </>
              )}
              {sub?.trialEndsAt && (
                <>
                  <dt>Пробный период до</dt>
                  <dd>{dateLong(sub.trialEndsAt)}</dd>
                </>
              )}
            </dl>
          )}
        </>
      )}
    </Card>
  );
}

function LinkCodeCard() {
  const [code, setCode] = useState<LinkCode | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [expires, setExpires] = useState(0);
  const [now, setNow] = useState(Date.now());

  useEffect(() => {
    if (!expires) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [expires]);

  async function generate() {
    setBusy(true);
    setError('');
    try {
      const r = await api.linkCode();
      if (r?.code) {
        setCode(r);
        setExpires(r.expiresIn ? Date.now() + r.expiresIn * 1000 : 0);
        setNow(Date.now());
      } else {
        setCode(null);
        setError(
          r?.error === 'service unavailable' || !r
            ? 'Служба недоступна — код не получен'
            : `Код не получен: ${r.message || r.error || 'ошибка сервера'}`,
        );
      }
    } catch {
      setError('Нет связи с приложением');
    }
    setBusy(false);
  }

  const left = expires ? Math.max(0, (expires - now) / 1000) : 0;
  const expired = !!expires && left <= 0;

  return (
    <Card title="Привязка устройства" testid="link-code">
      <p class="hint first">
        Получите код и введите его в личном кабинете или в приложении на другом устройстве,
        чтобы привязать этот компьютер к аккаунту.
      </p>
      {code?.code && !expired && (
        <div class="code-box">
          <div class="code" data-testid="link-code-value">
            {groupCode(code.code)}
          </div>
          <button
            type="button"
            class="icon-btn"
            aria-label="Копировать код"
            title="Копировать"
            onClick={async () => toast((await copyText(code.code!)) ? 'Код скопирован' : 'Не удалось скопировать', 'ok')}
          >
            <IconCopy />
          </button>
        </div>
      )}
      {code?.code && expires > 0 && (
        <div class="hint center" data-testid="link-code-expiry">
          {expired ? 'Срок действия кода истёк' : `Действует ещё ${clock(left)}`}
        </div>
      )}
      {error && (
        <div class="error-text" data-testid="link-code-error">
          {error}
        </div>
      )}
      <button type="button" class="btn btn-primary wide" disabled={busy} onClick={generate}>
        {busy ? <Spinner small /> : <IconLink size={18} />}
        {code?.code ? 'Получить новый код' : 'Получить код'}
      </button>
    </Card>
  );
}

export function Account() {
  return (
    <div class="screen">
      <h1 class="screen-title">Аккаунт</h1>
      <SubscriptionCard />
      <LinkCodeCard />
    </div>
  );
}
