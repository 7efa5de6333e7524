// Shared page state: the status poller, traffic figures, settings and cached lists.
// One poller for the whole page, one request in flight per kind, nothing persisted.

import { useEffect, useState } from 'preact/hooks';
import {
  api,
  ApiError,
  type Mask,
  type Server,
  type Settings,
  type Status,
  type Traffic,
} from './api';

type Listener<T> = (v: T) => void;

export class Store<T> {
  private listeners = new Set<Listener<T>>();
  constructor(private value: T) {}
  get(): T {
    return this.value;
  }
  set(v: T): void {
    if (Object.is(v, this.value)) return;
    this.value = v;
    for (const l of [...this.listeners]) l(v);
  }
  subscribe(l: Listener<T>): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }
}

export function useStore<T>(s: Store<T>): T {
  const [v, setV] = useState(s.get());
  useEffect(() => {
    setV(s.get());
    return s.subscribe(setV);
  }, [s]);
  return v;
}

function sameJSON(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// ---- status and traffic ----

export const status = new Store<Status | null>(null);
export const traffic = new Store<Traffic | null>(null);

const POLL_MS = 1000;
const HIDDEN_POLL_MS = 5000;

let pollTimer: ReturnType<typeof setTimeout> | undefined;
let polling = false;
let pollAgain = false;
let started = false;

async function pollOnce(): Promise<void> {
  if (polling) {
    // A refresh asked for while a poll runs becomes one more poll right after it.
    pollAgain = true;
    return;
  }
  polling = true;
  clearTimeout(pollTimer);
  try {
    const prev = status.get();
    const next = await api.status();
    if (!sameJSON(prev, next)) status.set(next);
    const wasConnected = prev?.state === 'connected';
    if (next.state === 'connected' || wasConnected || traffic.get() === null) {
      try {
        const t = await api.traffic();
        if (!sameJSON(traffic.get(), t)) traffic.set(t);
      } catch {
        // The figures simply stay as they were.
      }
    }
    afterStatus(prev, next);
  } finally {
    polling = false;
    if (pollAgain) {
      pollAgain = false;
      void pollOnce();
    } else {
      pollTimer = setTimeout(() => void pollOnce(), document.hidden ? HIDDEN_POLL_MS : POLL_MS);
    }
  }
}

export function startPolling(): void {
  if (started) return;
  started = true;
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) void pollOnce();
  });
  void pollOnce();
}

export function refreshStatus(): void {
  if (started) void pollOnce();
}

const stable = (s: Status | null) =>
  s !== null && (s.state === 'connected' || s.state === 'disconnected' || s.state === 'error');

// Things that follow a change of state: the service coming back means fresh settings;
// a settled tunnel means a new public address.
function afterStatus(prev: Status | null, next: Status): void {
  const reachable = (s: Status | null) =>
    s !== null && s.state !== 'unavailable' && s.state !== 'nobridge';
  if (reachable(next) && !reachable(prev)) void loadSettings();
  if (next.state === 'disconnected') appliedChoice.set(null);
  if (next.state === 'connected') noteRunningChoice();
  if (stable(next) && prev !== null && prev.state !== next.state) {
    if (next.state === 'connected' || prev.state === 'connected') publicIP.load(true);
    if (prev.state === 'connected') statsVersion.set(statsVersion.get() + 1);
  }
}

// Bumped when a session ends, so that open statistics refresh.
export const statsVersion = new Store(0);

// ---- settings: read first, change, post the whole object ----

export const settings = new Store<Settings | null>(null);

export async function loadSettings(): Promise<Settings | null> {
  try {
    const s = await api.settings();
    if (s && typeof s === 'object') {
      if (!sameJSON(settings.get(), s)) settings.set(s);
      if (status.get()?.state === 'connected') noteRunningChoice();
      return s;
    }
  } catch {
    // 502 while the service is stopped: keep what we had.
  }
  return null;
}

let saveQueue: Promise<unknown> = Promise.resolve();

// Changes are applied one after the other, each to a fresh copy of what the service
// holds, so two quick toggles never undo each other.
export function saveSettings(patch: Partial<Settings>): Promise<string | null> {
  const run = async (): Promise<string | null> => {
    let current: Settings;
    try {
      current = await api.settings();
    } catch (e) {
      return e instanceof ApiError ? 'Служба недоступна' : 'Нет связи с приложением';
    }
    const next: Settings = { ...current, ...patch };
    let reply;
    try {
      reply = await api.saveSettings(next);
    } catch {
      return 'Нет связи с приложением';
    }
    await loadSettings();
    if (!reply?.ok) return reply?.err === 'service unavailable' ? 'Служба недоступна' : reply?.err || 'Не удалось сохранить';
    return null;
  };
  const p = saveQueue.then(run, run);
  saveQueue = p;
  return p;
}

// ---- connect and disconnect ----

// The protocol and mask the running tunnel was started with, as far as this page knows:
// the status reports the saved choice, which may have changed since.
export const appliedChoice = new Store<{ proto: string; mask: string } | null>(null);

// A tunnel found running (started before this page, or by the program itself) is taken
// to use the choice saved when it is first seen.
function noteRunningChoice(): void {
  const s = settings.get();
  if (appliedChoice.get() !== null || !s) return;
  appliedChoice.set({ proto: s.selectedProtocol || 'auto', mask: s.selectedMaskId || 'auto' });
}

export async function connect(): Promise<string | null> {
  // The choices go with the request and are stored by the service, so they are read
  // fresh: a stale copy would turn the kill switch or ad blocker back.
  const s = (await loadSettings()) ?? settings.get();
  if (!s) return 'Служба недоступна';
  appliedChoice.set({ proto: s.selectedProtocol || 'auto', mask: s.selectedMaskId || 'auto' });
  try {
    const r = await api.connect({
      mode: s.selectedProtocol || 'auto',
      maskId: s.selectedMaskId || 'auto',
      serverHost: s.selectedServerHost || '',
      adBlocker: !!s.adBlocker,
      killSwitch: !!s.killSwitch,
    });
    refreshStatus();
    return r?.ok ? null : commandText(r?.err);
  } catch {
    return 'Нет связи с приложением';
  }
}

export async function disconnect(): Promise<string | null> {
  try {
    const r = await api.disconnect();
    refreshStatus();
    return r?.ok ? null : commandText(r?.err);
  } catch {
    return 'Нет связи с приложением';
  }
}

function commandText(err: string | undefined): string {
  if (!err) return 'Не удалось выполнить команду';
  return err === 'service unavailable' ? 'Служба недоступна' : err;
}

// ---- lists fetched once and kept for the page's life ----

export interface Loadable<T> {
  data?: T;
  loading: boolean;
  failed: boolean;
}

export class Resource<T> extends Store<Loadable<T>> {
  private inFlight: Promise<void> | null = null;
  constructor(private fetcher: () => Promise<T>) {
    super({ loading: false, failed: false });
  }
  load(force = false): Promise<void> {
    const cur = this.get();
    if (this.inFlight) return this.inFlight;
    if (!force && (cur.data !== undefined || cur.loading)) return Promise.resolve();
    this.set({ ...cur, loading: true });
    this.inFlight = this.fetcher()
      .then(
        (data) => this.set({ data, loading: false, failed: false }),
        () => this.set({ data: this.get().data, loading: false, failed: true }),
      )
      .finally(() => {
        this.inFlight = null;
      });
    return this.inFlight;
  }
}

export function useResource<T>(r: Resource<T>, force = false): Loadable<T> {
  useEffect(() => {
    void r.load(force);
  }, [r]);
  return useStore(r);
}

export const servers = new Resource<Server[]>(async () => {
  const list = await api.servers();
  if (!Array.isArray(list)) return [];
  // Recommended first; otherwise the backend's order.
  return list
    .map((s, i) => ({ s, i }))
    .sort((a, b) => Number(!!b.s.isRecommended) - Number(!!a.s.isRecommended) || a.i - b.i)
    .map(({ s }) => s);
});

export const masks = new Resource<Mask[]>(async () => {
  const list = await api.masks();
  return Array.isArray(list) ? list : [];
});

export const latency = new Resource<Record<string, number>>(async () => (await api.latency()) ?? {});

export const publicIP = new Resource(() => api.ip());

// Server pings: one per host, at most two in flight, kept until asked again.
export const pings = new Store<Record<string, number | undefined>>({});
const pingQueue: string[] = [];
let pingRunning = 0;

export function pingServers(hosts: string[], force = false): void {
  const known = pings.get();
  const fresh = hosts.filter((h) => h && (force || !(h in known)) && !pingQueue.includes(h));
  if (fresh.length === 0) return;
  const next = { ...known };
  for (const h of fresh) next[h] = undefined;
  pings.set(next);
  pingQueue.push(...fresh);
  pumpPings();
}

function pumpPings(): void {
  while (pingRunning < 2 && pingQueue.length > 0) {
    const host = pingQueue.shift()!;
    pingRunning++;
    api
      .serverPing(host)
      .then(
        (r) => (typeof r?.ms === 'number' ? r.ms : -1),
        () => -1,
      )
      .then((ms) => {
        pings.set({ ...pings.get(), [host]: ms });
        pingRunning--;
        pumpPings();
      });
  }
}

// The server the user chose, or the recommended one when the choice is the default.
export function chosenServer(list: Server[] | undefined, s: Settings | null): Server | undefined {
  if (!list || list.length === 0) return undefined;
  if (s?.selectedServerId) {
    const byId = list.find((x) => x.id === s.selectedServerId);
    if (byId) return byId;
  }
  if (s?.selectedServerHost) {
    const byHost = list.find((x) => x.host === s.selectedServerHost);
    if (byHost) return byHost;
  }
  return list.find((x) => x.isRecommended) ?? list[0];
}
