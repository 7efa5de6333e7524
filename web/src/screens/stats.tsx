import { useEffect, useState } from 'preact/hooks';
import { api, type Session, type Stats } from '../api';
import { Card, Empty, Spinner, StatTile } from '../components';
import { bytes, dayKey, duration, parseTime, sessionWhen } from '../format';
import { IconDown, IconUp } from '../icons';
import { statsVersion, useStore } from '../store';

const DAYS = 14;
const SHOWN = 20;

interface Day {
  date: Date;
  up: number;
  down: number;
}

// Traffic per calendar day (local time) of the sessions that began on it.
export function perDay(sessions: Session[], today: Date, days = DAYS): Day[] {
  const out: Day[] = [];
  const index = new Map<string, Day>();
  for (let i = days - 1; i >= 0; i--) {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
    const day = { date: d, up: 0, down: 0 };
    out.push(day);
    index.set(dayKey(d), day);
  }
  for (const s of sessions) {
    const t = parseTime(s.startedAt);
    const day = t && index.get(dayKey(t));
    if (day) {
      day.up += s.upBytes || 0;
      day.down += s.downBytes || 0;
    }
  }
  return out;
}


function Chart({ days }: { days: Day[] }) {
  const peak = Math.max(0, ...days.map((d) => d.up + d.down));
  const max = Math.max(1, peak);
  const W = 392;
  const H = 132;
  const top = 8;
  const bottom = 22;
  const slot = W / days.length;
  const bar = Math.min(16, slot * 0.56);
  const scale = (v: number) => (v / max) * (H - top - bottom);
  return (
    <figure class="chart" data-testid="chart">
      <svg viewBox={`0 0 ${W} ${H}`} width="100%" role="img" aria-label="Трафик по дням">
        <line x1="0" x2={W} y1={H - bottom + 0.5} y2={H - bottom + 0.5} class="axis" />
        {days.map((d, i) => {
          const x = i * slot + (slot - bar) / 2;
          const hd = scale(d.down);
          const hu = scale(d.up);
          const base = H - bottom;
          const isToday = i === days.length - 1;
          return (
            <g>
              <title>
                {`${d.date.toLocaleDateString('ru-RU')}: загрузка ${bytes(d.down)}, отдача ${bytes(d.up)}`}
              </title>
              <rect x={i * slot} y={0} width={slot} height={H} fill="transparent" />
              {d.up + d.down === 0 ? (
                <rect x={x} y={base - 2} width={bar} height={2} rx="1" class="bar-empty" />
              ) : (
                <>
                  <rect x={x} y={base - hd} width={bar} height={Math.max(hd, 0)} rx="2" class="bar-down" />
                  <rect
                    x={x}
                    y={base - hd - hu}
                    width={bar}
                    height={Math.max(hu, 0)}
                    rx="2"
                    class="bar-up"
                  />
                </>
              )}
              {(i % 2 === 1 || isToday) && (
                <text x={i * slot + slot / 2} y={H - 6} class={`tick ${isToday ? 'today' : ''}`}>
                  {d.date.getDate()}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      <figcaption class="legend">
        <span>
          <i class="sw sw-down" /> загрузка
        </span>
        <span>
          <i class="sw sw-up" /> отдача
        </span>
        <span class="muted">
          {peak > 0 ? `за ${DAYS} дней, пик ${bytes(peak)} в день` : `за ${DAYS} дней трафика не было`}
        </span>
      </figcaption>
    </figure>
  );
}

export function StatsScreen() {
  const [stats, setStats] = useState<Stats | null>(null);
  const [loading, setLoading] = useState(true);
  const [shown, setShown] = useState(SHOWN);
  const version = useStore(statsVersion);

  useEffect(() => {
    let live = true;
    api
      .stats()
      .then(
        (s) => live && setStats(s),
        () => live && setStats(null),
      )
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [version]);

  const sessions = stats?.sessions ?? [];
  const days = perDay(sessions, new Date());
  // The bridge's stand-in reply for a stopped service has no month name.
  const offline = !loading && (!stats || stats.month === undefined);

  return (
    <div class="screen">
      <h1 class="screen-title">Статистика</h1>

      <Card title={stats?.month ? `Трафик · ${stats.month}` : 'Трафик за месяц'} testid="month">
        {loading && !stats ? (
          <div class="muted center">
            <Spinner />
          </div>
        ) : (
          <div class="stat-pair flat">
            <StatTile dir="down" testid="month-down" value={bytes(stats?.monthDownBytes ?? 0)} />
            <StatTile dir="up" testid="month-up" value={bytes(stats?.monthUpBytes ?? 0)} />
          </div>
        )}
        {offline && <div class="hint">Служба недоступна — показаны пустые данные.</div>}
      </Card>

      <Card title="По дням">
        <Chart days={days} />
      </Card>

      <Card title="Сессии" testid="sessions">
        {sessions.length === 0 ? (
          <Empty>Сессий пока нет. Они появятся здесь после первого подключения.</Empty>
        ) : (
          <>
            <ul class="sessions">
              {sessions.slice(0, shown).map((s) => {
                const t = parseTime(s.startedAt);
                return (
                  <li>
                    <div>
                      <div class="session-when">{t ? sessionWhen(t) : s.startedAt}</div>
                      <div class="session-len">{duration(s.duration)}</div>
                    </div>
                    <div class="session-bytes">
                      <span>
                        <IconDown size={12} /> {bytes(s.downBytes)}
                      </span>
                      <span>
                        <IconUp size={12} /> {bytes(s.upBytes)}
                      </span>
                    </div>
                  </li>
                );
              })}
            </ul>
            {sessions.length > shown && (
              <button type="button" class="btn btn-ghost wide" onClick={() => setShown(shown + SHOWN)}>
                Показать ещё
              </button>
            )}
          </>
        )}
      </Card>
    </div>
  );
}
