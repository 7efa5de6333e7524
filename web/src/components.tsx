// Building blocks shared by the screens.

import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { IconDown, IconUp, IconWarn } from './icons';
import { Store, useStore } from './store';

export function Card({
  title,
  action,
  children,
  class: cls,
  testid,
}: {
  title?: ComponentChildren;
  action?: ComponentChildren;
  children: ComponentChildren;
  class?: string;
  testid?: string;
}) {
  return (
    <section class={`card ${cls ?? ''}`} data-testid={testid}>
      {(title || action) && (
        <header class="card-head">
          <h2>{title}</h2>
          {action}
        </header>
      )}
      {children}
    </section>
  );
}

export function Toggle({
  checked,
  disabled,
  busy,
  onChange,
  label,
}: {
  checked: boolean;
  disabled?: boolean;
  // Shown while the change is on its way to the service.
  busy?: boolean;
  onChange: (v: boolean) => void;
  label: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-busy={busy ? 'true' : undefined}
      aria-label={label}
      class={`switch ${checked ? 'on' : ''} ${busy ? 'busy' : ''}`}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span class="knob" />
    </button>
  );
}

export function SettingRow({
  title,
  hint,
  children,
  testid,
}: {
  title: string;
  hint?: string;
  children: ComponentChildren;
  testid?: string;
}) {
  return (
    <div class="setting" data-testid={testid}>
      <div class="setting-text">
        <div class="setting-title">{title}</div>
        {hint && <div class="setting-hint">{hint}</div>}
      </div>
      {children}
    </div>
  );
}

export function Spinner({ small }: { small?: boolean }) {
  return <span class={`spinner ${small ? 'spinner-sm' : ''}`} aria-label="Загрузка" />;
}

export function Banner({
  kind = 'warn',
  children,
  testid,
}: {
  kind?: 'warn' | 'error' | 'info';
  children: ComponentChildren;
  testid?: string;
}) {
  return (
    <div class={`banner banner-${kind}`} role="status" data-testid={testid}>
      <IconWarn size={18} />
      <div>{children}</div>
    </div>
  );
}

export function Empty({ children }: { children: ComponentChildren }) {
  return <div class="empty">{children}</div>;
}

export function Segmented<T extends string>({
  value,
  options,
  onChange,
  disabled,
  busy,
  label,
}: {
  value: T;
  options: { value: T; label: string }[];
  onChange: (v: T) => void;
  disabled?: boolean;
  busy?: boolean;
  label: string;
}) {
  return (
    <div class="segmented" role="radiogroup" aria-label={label} aria-busy={busy ? 'true' : undefined}>
      {options.map((o) => (
        <button
          type="button"
          role="radio"
          aria-checked={o.value === value}
          class={o.value === value ? 'active' : ''}
          disabled={disabled}
          onClick={() => o.value !== value && onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

// ---- short messages at the bottom of the window ----

interface Toast {
  id: number;
  text: string;
  kind: 'ok' | 'error';
}

const toasts = new Store<Toast[]>([]);
let toastSeq = 0;

export function toast(text: string, kind: 'ok' | 'error' = 'ok'): void {
  const id = ++toastSeq;
  toasts.set([...toasts.get(), { id, text, kind }].slice(-3));
  setTimeout(() => toasts.set(toasts.get().filter((t) => t.id !== id)), kind === 'error' ? 5000 : 2500);
}

export function Toasts() {
  const list = useStore(toasts);
  return (
    <div class="toasts" aria-live="polite">
      {list.map((t) => (
        <div key={t.id} class={`toast toast-${t.kind}`}>
          {t.text}
        </div>
      ))}
    </div>
  );
}

// Seconds since a Unix time, ticking once a second while shown.
export function useSecondsSince(since: number | undefined): number {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!since) return;
    const t = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, [since]);
  // Read the clock at render time: a remembered "now" would show 00:00 at first.
  return since ? Math.max(0, Date.now() / 1000 - since) : 0;
}

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Older web views refuse the clipboard API; a selected text area still copies.
    const ta = document.createElement('textarea');
    ta.value = text;
    ta.setAttribute('readonly', '');
    ta.style.position = 'fixed';
    ta.style.opacity = '0';
    document.body.appendChild(ta);
    ta.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    ta.remove();
    return ok;
  }
}

// One direction of traffic: its arrow and label, the figure, and whatever goes under it.
export function StatTile({
  dir,
  value,
  testid,
  children,
}: {
  dir: 'down' | 'up';
  value: string;
  testid: string;
  children?: ComponentChildren;
}) {
  return (
    <div class="stat">
      <div class="stat-label">
        <span class={`arrow arrow-${dir}`}>
          {dir === 'down' ? <IconDown size={14} /> : <IconUp size={14} />}
        </span>
        {dir === 'down' ? 'Загрузка' : 'Отдача'}
      </div>
      <div class="stat-value" data-testid={testid}>
        {value}
      </div>
      {children}
    </div>
  );
}
