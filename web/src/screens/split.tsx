import { useEffect, useState } from 'preact/hooks';
import { api, type DomainTunnel } from '../api';
import { Banner, Card, Empty, Spinner, Toggle, toast } from '../components';
import { count } from '../format';
import { IconPlus, IconTrash } from '../icons';

const domainForms: [string, string, string] = ['домен', 'домена', 'доменов'];
const entryForms: [string, string, string] = ['запись', 'записи', 'записей'];

// What the user typed or pasted: one entry per line, comma, semicolon or blank.
export function splitEntries(text: string): string[] {
  return text
    .split(/[\s,;]+/)
    .map((x) => x.trim())
    .filter((x) => x !== '');
}

export function Split() {
  const [view, setView] = useState<DomainTunnel | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [input, setInput] = useState('');
  const [note, setNote] = useState('');

  async function load() {
    setLoading(true);
    try {
      setView(await api.domainTunnel());
    } catch {
      setView(null);
    }
    setLoading(false);
  }
  useEffect(() => {
    void load();
  }, []);

  // The bridge answers a service that is away with empty lists and no groups.
  const down = !loading && (!view || view.groups.length === 0);
  const custom = view?.custom ?? [];
  const enabledIds = (view?.groups ?? []).filter((g) => g.enabled).map((g) => g.id);

  async function save(change: { enabled: string[]; custom?: string[] }): Promise<DomainTunnel | null> {
    setSaving(true);
    try {
      const r = await api.saveDomainTunnel(change);
      if (r && 'groups' in r) {
        setView(r);
        return r;
      }
      toast('Не удалось сохранить: служба недоступна', 'error');
    } catch {
      toast('Нет связи с приложением', 'error');
    } finally {
      setSaving(false);
    }
    return null;
  }

  async function toggleGroup(id: string, on: boolean) {
    const enabled = on ? [...enabledIds, id] : enabledIds.filter((x) => x !== id);
    // Without "custom" the service keeps the stored domains as they are.
    await save({ enabled });
  }

  async function add() {
    const entries = splitEntries(input);
    if (entries.length === 0) return;
    const r = await save({ enabled: enabledIds, custom: [...custom, ...entries] });
    if (!r) return;
    const before = new Set(custom);
    const added = (r.custom ?? []).filter((d) => !before.has(d)).length;
    const skipped = entries.length - added;
    setInput('');
    setNote(
      skipped > 0
        ? `Добавлено: ${added}. Пропущено ${count(skipped, entryForms)} — повторы или не домены.`
        : '',
    );
  }

  async function remove(domain: string) {
    setNote('');
    await save({ enabled: enabledIds, custom: custom.filter((d) => d !== domain) });
  }

  return (
    <div class="screen">
      <h1 class="screen-title">Раздельное туннелирование</h1>
      <p class="lead">
        Сайты из этих списков открываются напрямую, минуя VPN: банки, госуслуги и сервисы,
        которые не работают из-за рубежа.
      </p>
      {down && (
        <Banner kind="error" testid="split-unavailable">
          Служба недоступна — списки нельзя изменить.
        </Banner>
      )}

      <Card title="Готовые списки" testid="domain-groups">
        {loading && !view && (
          <div class="muted center">
            <Spinner />
          </div>
        )}
        {down && <Empty>Списки появятся, когда служба снова будет доступна.</Empty>}
        {(view?.groups ?? []).map((g) => (
          <div class="setting" data-testid={`group-${g.id}`}>
            <span class="badge">{g.badge}</span>
            <div class="setting-text">
              <div class="setting-title">{g.name}</div>
              <div class="setting-hint">{count(g.count, domainForms)}</div>
            </div>
            <Toggle
              label={g.name}
              checked={g.enabled}
              disabled={saving}
              onChange={(on) => toggleGroup(g.id, on)}
            />
          </div>
        ))}
      </Card>

      <Card
        title="Свои домены"
        action={<span class="count-pill">{custom.length}</span>}
        testid="custom-domains"
      >
        <form
          class="add-form"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <textarea
            rows={2}
            value={input}
            disabled={down || saving}
            placeholder="example.ru или ссылка на сайт"
            aria-label="Новые домены"
            data-testid="domain-input"
            onInput={(e) => setInput((e.target as HTMLTextAreaElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                void add();
              }
            }}
          />
          <button
            type="submit"
            class="btn btn-primary"
            disabled={down || saving || input.trim() === ''}
            data-testid="domain-add"
          >
            <IconPlus size={18} /> Добавить
          </button>
        </form>
        <div class="hint" data-testid="domain-note">
          {note || 'Можно вставить сразу несколько адресов — по одному в строке.'}
        </div>
        {custom.length === 0 ? (
          <Empty>Список пуст. Ссылки очищаются до имени сайта.</Empty>
        ) : (
          <ul class="domain-list" data-testid="domain-list">
            {custom.map((d) => (
              <li>
                <span class="domain">{d}</span>
                <button
                  type="button"
                  class="icon-btn small danger"
                  aria-label={`Удалить ${d}`}
                  title="Удалить"
                  disabled={saving}
                  onClick={() => remove(d)}
                >
                  <IconTrash size={16} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}
