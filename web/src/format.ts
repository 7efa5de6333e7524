// Numbers, sizes, times and plurals the way Russian text writes them.

const units = ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'];

function decimal(n: number, digits: number): string {
  return n.toLocaleString('ru-RU', { maximumFractionDigits: digits, minimumFractionDigits: 0 });
}

export function bytes(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return '0 Б';
  let i = 0;
  let v = n;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return `${decimal(v, v >= 100 || i === 0 ? 0 : 1)} ${units[i]}`;
}

export function rate(bps: number): string {
  return `${bytes(bps)}/с`;
}

export function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

// A running clock: 05:07 under an hour, 1:05:07 above.
export function clock(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(sec)}` : `${pad2(m)}:${pad2(sec)}`;
}

// A length of time in words: "1 ч 02 мин", "12 мин 5 с", "40 с".
export function duration(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  if (h > 0) return `${h} ч ${pad2(m)} мин`;
  if (m > 0) return sec > 0 ? `${m} мин ${sec} с` : `${m} мин`;
  return `${sec} с`;
}

// plural(5, ['домен', 'домена', 'доменов']) → "доменов".
export function plural(n: number, forms: [string, string, string]): string {
  const a = Math.abs(n) % 100;
  const b = a % 10;
  if (a > 10 && a < 20) return forms[2];
  if (b === 1) return forms[0];
  if (b >= 2 && b <= 4) return forms[1];
  return forms[2];
}

export function count(n: number, forms: [string, string, string]): string {
  return `${n} ${plural(n, forms)}`;
}

// RFC 3339 with up to nine fraction digits; Date takes three at most everywhere.
export function parseTime(text: string): Date | null {
  const trimmed = text.replace(/(\.\d{3})\d+/, '$1');
  const d = new Date(trimmed);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

const shortDate = new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'short' });
const timeOfDay = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit' });
const longDate = new Intl.DateTimeFormat('ru-RU', {
  day: 'numeric',
  month: 'long',
  year: 'numeric',
});

export function sessionWhen(d: Date): string {
  return `${shortDate.format(d).replace('.', '')}, ${timeOfDay.format(d)}`;
}

export function dateLong(text: string | null | undefined): string {
  if (!text) return '';
  const d = parseTime(text);
  return d ? longDate.format(d) : text;
}

export function pingClass(ms: number | undefined): string {
  if (ms === undefined) return 'ping';
  if (ms < 0) return 'ping ping-none';
  if (ms < 100) return 'ping ping-good';
  if (ms < 250) return 'ping ping-fair';
  return 'ping ping-poor';
}

export function pingText(ms: number | undefined): string {
  if (ms === undefined) return '…';
  if (ms < 0) return 'нет ответа';
  return `${ms} мс`;
}
