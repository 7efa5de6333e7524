// The bridge's API, as the desktop program serves it on the page's own origin. Every
// call has a time limit so that a stuck request can never pile up behind the pollers.

export type TunnelState = 'disconnected' | 'connecting' | 'connected' | 'error';

// "unavailable": the bridge answers but the service does not.
// "nobridge": the bridge itself does not answer (the program has quit).
export type ViewState = TunnelState | 'unavailable' | 'nobridge';

export interface Status {
  state: ViewState;
  errMsg?: string;
  ip?: string;
  since?: number;
  maskId?: string;
  maskName?: string;
  protocol?: string;
  otherVpn?: boolean;
}

export interface Traffic {
  uplinkBps: number;
  downlinkBps: number;
  uplinkTotal: number;
  downlinkTotal: number;
  connected: boolean;
}

export interface Settings {
  closeToTray: boolean;
  startMinimized: boolean;
  exitOnClose: boolean;
  autoConnect: boolean;
  runAtStartup: boolean;
  selectedMaskId: string;
  selectedProtocol: string;
  selectedServerId: string;
  selectedServerHost: string;
  killSwitch: boolean;
  adBlocker: boolean;
  locale: string;
  tunStack?: string;
  natFullCone?: boolean;
  // Keys this page does not know yet travel back unchanged.
  [other: string]: unknown;
}

export interface Server {
  id: string;
  country: string;
  countryCode: string;
  city: string;
  host: string;
  isRecommended: boolean;
}

export interface Mask {
  id: string;
  name: string;
  countryCode: string;
  sni: string;
  shortId?: string;
}

export interface DomainGroup {
  id: string;
  name: string;
  badge: string;
  count: number;
  enabled: boolean;
}

export interface DomainTunnel {
  custom: string[] | null;
  groups: DomainGroup[];
}

export interface Session {
  startedAt: string;
  duration: number;
  upBytes: number;
  downBytes: number;
}

export interface Stats {
  month?: string;
  monthUpBytes: number;
  monthDownBytes: number;
  sessions: Session[] | null;
}

export interface PublicIP {
  ip: string;
  country?: string;
  countryCode?: string;
  city?: string;
  isp?: string;
}

export interface Subscription {
  tier?: string;
  isActive?: boolean;
  expiresAt?: string | null;
  trialEndsAt?: string | null;
  _offline?: boolean;
}

export interface LinkCode {
  code?: string;
  expiresIn?: number;
  error?: string;
  message?: string;
}

export interface Check {
  Title: string;
  Sub: string;
  Status: 'ok' | 'warn' | 'fail';
  Detail: string;
}

export interface ServiceProbe {
  name: string;
  ok: boolean;
  ms: number;
}

export interface UpdateInfo {
  available: boolean;
  forced?: boolean;
  version?: string;
  url?: string;
  changes?: string;
}

export interface CommandReply {
  ok: boolean;
  err: string;
}

export class ApiError extends Error {
  constructor(
    message: string,
    readonly httpStatus: number,
  ) {
    super(message);
  }
}

interface RequestOptions {
  method?: 'GET' | 'POST';
  body?: unknown;
  timeoutMs?: number;
  // Statuses whose body is still the answer (the bridge's offline replies use 502).
  acceptStatus?: number[];
}

async function request<T>(path: string, opts: RequestOptions = {}): Promise<T> {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), opts.timeoutMs ?? 10_000);
  try {
    const res = await fetch(path, {
      method: opts.method ?? 'GET',
      headers: opts.body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: opts.body === undefined ? undefined : JSON.stringify(opts.body),
      signal: ctl.signal,
      cache: 'no-store',
    });
    if (!res.ok && !(opts.acceptStatus ?? []).includes(res.status)) {
      throw new ApiError(`HTTP ${res.status}`, res.status);
    }
    const text = await res.text();
    return (text.trim() === '' ? null : JSON.parse(text)) as T;
  } finally {
    clearTimeout(timer);
  }
}

function withoutSecret(s: Status & { clashSecret?: unknown }): Status {
  // The bridge already strips it; this page must never hold it even if one slipped through.
  const { clashSecret: _dropped, ...rest } = s;
  return rest;
}

export const api = {
  async status(): Promise<Status> {
    try {
      const s = await request<Status>('/api/status', { timeoutMs: 4000 });
      return s && typeof s.state === 'string' ? withoutSecret(s) : { state: 'unavailable' };
    } catch (e) {
      return { state: e instanceof ApiError ? 'unavailable' : 'nobridge' };
    }
  },
  traffic: () => request<Traffic>('/api/traffic', { timeoutMs: 4000 }),
  connect: (args: {
    mode: string;
    maskId: string;
    serverHost: string;
    adBlocker: boolean;
    killSwitch: boolean;
  }) => request<CommandReply>('/api/connect', { method: 'POST', body: args }),
  disconnect: () => request<CommandReply>('/api/disconnect', { method: 'POST' }),
  switchServer: (serverHost: string) =>
    request<CommandReply>('/api/switch', { method: 'POST', body: { serverHost } }),
  // Throws ApiError(502) while the service is stopped.
  settings: () => request<Settings>('/api/settings'),
  saveSettings: (s: Settings) =>
    request<CommandReply>('/api/settings', { method: 'POST', body: s }),
  masks: () => request<Mask[]>('/api/masks'),
  servers: () => request<Server[]>('/api/servers', { timeoutMs: 20_000 }),
  serverPing: (host: string) =>
    request<{ ms: number }>(`/api/server-ping?host=${encodeURIComponent(host)}`, {
      timeoutMs: 15_000,
    }),
  latency: () => request<Record<string, number>>('/api/latency', { timeoutMs: 15_000 }),
  domainTunnel: () => request<DomainTunnel>('/api/domain-tunnel'),
  // The reply is the stored view, or {"ok": false} when the service refused or is away.
  saveDomainTunnel: (change: { enabled: string[]; custom?: string[] }) =>
    request<DomainTunnel | { ok: false }>('/api/domain-tunnel', { method: 'POST', body: change }),
  stats: () => request<Stats>('/api/stats'),
  log: () => request<{ lines: string[] | null }>('/api/log'),
  ip: () => request<PublicIP>('/api/ip', { timeoutMs: 25_000 }),
  subscription: () =>
    request<Subscription>('/api/subscription', { acceptStatus: [502], timeoutMs: 20_000 }),
  linkCode: () =>
    request<LinkCode>('/api/link-code', { method: 'POST', acceptStatus: [502], timeoutMs: 20_000 }),
  diagnostics: () =>
    request<{ checks: Check[] | null }>('/api/diagnostics', { timeoutMs: 60_000 }),
  servicesCheck: () =>
    request<{ services: ServiceProbe[] | null }>('/api/services-check', { timeoutMs: 20_000 }),
  updates: () => request<UpdateInfo>('/api/updates', { timeoutMs: 20_000 }),
  // The desktop program opens http(s) links in the user's browser and ignores the rest.
  open: (url: string) => request<null>(`/api/open?u=${encodeURIComponent(url)}`),
};
